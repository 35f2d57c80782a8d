// A long run's progress: the values read while the data file is read, then
// the lines of the report and its checks, with the button that cancels the
// run; then, the report shown, the further analyses made behind it.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace orvane::ui {

class AnalysisRun;
class FurtherRun;

class RunProgress : public QWidget {
    Q_OBJECT

public:
    explicit RunProgress(QWidget* parent = nullptr);

    // Shows the run's progress once it has lasted half a second, so that a
    // short run shows none; nothing for a null run.
    void Follow(AnalysisRun* run);
    // The same for the further analyses, once the run has ended.
    void FollowFurther(FurtherRun* run);

signals:
    // Shown, or hidden when the run is let go.
    void Showing(bool shown);

private:
    void Update();

    void Stop();

    QPointer<AnalysisRun> run_;
    QPointer<FurtherRun> further_;
    QElapsedTimer furtherClock_;
    QProgressBar* bar_ = nullptr;
    QLabel* lines_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace orvane::ui
