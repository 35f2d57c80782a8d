#include "ui/run_progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "ui/analysis_run.h"
#include "ui/further_run.h"

namespace orvane::ui {
namespace {

constexpr int kProgressMilliseconds = 100;
constexpr int kProgressDelayMilliseconds = 500;  // a shorter run shows no progress

}  // namespace

RunProgress::RunProgress(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RunProgress"));
    hide();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("ProgressBar"));
    lines_ = new QLabel(this);
    lines_->setObjectName(QStringLiteral("ProgressLines"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("CancelButton"));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (run_ != nullptr)
            run_->Cancel();
        if (further_ != nullptr)
            further_->Cancel();
    });
    row->addWidget(bar_, 1);
    row->addWidget(lines_);
    row->addWidget(cancel_);

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("ProgressTimer"));
    timer_->setInterval(kProgressMilliseconds);
    connect(timer_, &QTimer::timeout, this, &RunProgress::Update);
}

void RunProgress::Follow(AnalysisRun* run)
{
    run_ = run;
    further_ = nullptr;
    if (run != nullptr) {
        timer_->start();
        return;
    }
    Stop();
}

void RunProgress::FollowFurther(FurtherRun* run)
{
    further_ = run;
    run_ = nullptr;
    if (run != nullptr) {
        furtherClock_.start();
        timer_->start();
        return;
    }
    Stop();
}

void RunProgress::Stop()
{
    timer_->stop();
    if (!isHidden()) {
        hide();
        emit Showing(false);
    }
}

void RunProgress::Update()
{
    if (further_ != nullptr && furtherClock_.elapsed() >= kProgressDelayMilliseconds) {
        if (isHidden()) {
            show();
            emit Showing(true);
        }
        bar_->setRange(0, 0);
        lines_->setText(QStringLiteral("the further analyses"));
        lines_->show();
        return;
    }
    if (run_ == nullptr || run_->Elapsed() < kProgressDelayMilliseconds)
        return;
    if (isHidden()) {
        show();
        emit Showing(true);
    }
    const std::int64_t values = run_->ValuesRead();
    const std::int64_t toRead = run_->ValuesToRead();
    if (values < toRead) {
        // The run's limits keep the count within an int.
        bar_->setRange(0, static_cast<int>(toRead));
        bar_->setValue(static_cast<int>(values));
        bar_->setFormat(QStringLiteral("%L1 of %L2 values read").arg(values).arg(toRead));
        lines_->hide();
    } else {
        bar_->setRange(0, 0);
        const QString lines = QStringLiteral("%L1 lines").arg(run_->LinesAdded());
        lines_->setText(run_->ReportComplete() ? lines + QStringLiteral(", then their checks") : lines);
        lines_->show();
    }
}

}  // namespace orvane::ui
