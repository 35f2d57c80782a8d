// One analysis run by a window: started on a thread of its own so that the
// window stays responsive, followed while it lasts, cancelled, and what it
// left taken once it has ended. It ends with the report and its checks; the
// further analyses follow without holding the report back (FurtherRun).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "designs/catalogue.h"
#include "import/data_grid.h"
#include "model/model.h"
#include "stats/report.h"

namespace orvane::ui {

class AnalysisRun : public QObject {
    Q_OBJECT

public:
    // What an ended run leaves.
    struct Outcome {
        std::vector<std::string> lines;
        std::vector<std::string> warnings;
        std::exception_ptr error;  // how the run stopped; none when it completed
        // The model the report was checked against: its table and level
        // summaries, not yet the further analyses (FurtherRun makes them).
        std::optional<model::AccurateAnalysis> analysis;
        import::ReadData data;  // the numbers read, for the data view, with a table's labels and text
        std::shared_ptr<const std::vector<double>> values;  // from their digits, for the further analyses
        std::vector<model::LevelLabels> labels;
    };

    // The design must outlive the run.
    AnalysisRun(const DesignInfo& design, RunInputs inputs, std::string decimalSeparator,
                std::vector<import::FactorLabels> labels = {},
                std::shared_ptr<const std::string> tableText = nullptr, QObject* parent = nullptr);
    // A run still going is cancelled and waited for.
    ~AnalysisRun() override;
    AnalysisRun(const AnalysisRun&) = delete;
    AnalysisRun& operator=(const AnalysisRun&) = delete;

    // Once Ended is connected: a run that fails at once may end before
    // this returns.
    void Start();
    // The run stops at its next check, within a fraction of a second.
    void Cancel();

    qint64 Elapsed() const { return clock_.elapsed(); }
    // 0 when the design does not say beforehand.
    std::int64_t ValuesToRead() const { return valuesToRead_; }
    std::int64_t ValuesRead() const { return monitor_.valuesRead.load(std::memory_order_relaxed); }
    std::int64_t LinesAdded() const { return monitor_.linesAdded.load(std::memory_order_relaxed); }
    // The report is written; its figures are being checked.
    bool ReportComplete() const { return monitor_.reportComplete.load(std::memory_order_relaxed); }

    // Once Ended has been signalled; once only.
    Outcome Take();

signals:
    // From the run's thread, as its last act: connect it queued, so that the
    // receiver may take the outcome and delete the run.
    void Ended();

private:
    const DesignInfo& design_;
    RunInputs inputs_;
    RunMonitor monitor_;
    Report report_;
    DataTally tally_;
    std::vector<std::int32_t> sizes_;
    std::vector<import::FactorLabels> labels_;
    std::shared_ptr<const std::string> tableText_;
    std::int64_t valuesToRead_ = 0;
    std::exception_ptr error_;
    std::optional<model::AccurateAnalysis> analysis_;
    QElapsedTimer clock_;
    std::thread worker_;
};

}  // namespace orvane::ui
