// TForm1, the main window: the eight designs in three groups, and a menu of every design.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QMenu;
class QMenuBar;

namespace orvane::app {

class TForm1 : public QWidget {
    Q_OBJECT

public:
    TForm1();

    // The area below the menu bar that holds the controls.
    QWidget* ClientArea() const { return client_; }

    // The About box's text: the version, the methods and the libraries' licences.
    static QString AboutText();

    // Button1 to Button8 show the first eight of these windows, in order, and
    // the Designs menu every one of them; a window already shown keeps its
    // place in the stacking order.
    void Offer(const std::vector<QWidget*>& designWindows);

signals:
    // Closing the main window ends the program.
    void Closed();
    // The manual's link or the Help menu's Manual.
    void ManualWanted();
    // The Plan menu's Plan an Experiment.
    void PlanWanted();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus(QMenuBar* bar);

    QWidget* client_ = nullptr;
    QMenu* designs_ = nullptr;
};

}  // namespace orvane::app
