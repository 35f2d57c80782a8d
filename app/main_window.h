// TForm1, the main window: the eight designs in three groups.
#pragma once

#include <QWidget>
#include <vector>

namespace orvane::app {

class TForm1 : public QWidget {
    Q_OBJECT

public:
    TForm1();

    // Button1 to Button8 show these windows, in order; a window already shown
    // keeps its place in the stacking order.
    void Offer(const std::vector<QWidget*>& designWindows);

signals:
    // Closing the main window ends the program.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace orvane::app
