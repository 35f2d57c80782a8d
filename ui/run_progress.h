// A long run's progress: the values read while the data file is read, then
// the lines of the report, then its further analyses, with the button that
// cancels the run.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace orvane::ui {

class AnalysisRun;

class RunProgress : public QWidget {
    Q_OBJECT

public:
    explicit RunProgress(QWidget* parent = nullptr);

    // Shows the run's progress once it has lasted half a second, so that a
    // short run shows none; nothing for a null run.
    void Follow(AnalysisRun* run);

signals:
    // Shown, or hidden when the run is let go.
    void Showing(bool shown);

private:
    void Update();

    QPointer<AnalysisRun> run_;
    QProgressBar* bar_ = nullptr;
    QLabel* lines_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace orvane::ui
