// The further analyses of a run whose report is shown: made on a thread of
// their own once the report stands, so that the report never waits for
// them, and made again when the transformation changes, with no new read.
#pragma once

#include <QObject>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/model.h"

namespace orvane::ui {

// What a run read, kept for its further analyses.
struct FurtherSource {
    std::string_view design;  // a catalogue id, which outlives the source
    std::vector<std::int32_t> sizes;
    std::shared_ptr<const std::vector<double>> values;  // from their digits, in reading order
    double alpha = 0.05;                               // as the checked model took it
    std::vector<model::LevelLabels> labels;
    // The checks of the report (lost digits, p values across alpha, a
    // stopped report), which the further analyses carry as their own.
    std::vector<std::string> warnings;
    std::string response;  // a table's response column, for the charts' axis
};

class FurtherRun : public QObject {
    Q_OBJECT

public:
    struct Outcome {
        std::optional<model::AccurateAnalysis> analysis;
        std::string error;  // why none could be made; empty when cancelled or made
    };

    FurtherRun(FurtherSource source, model::FurtherOptions options, QObject* parent = nullptr);
    // Cancelled and waited for: within a fraction of a second (the model's checkpoints).
    ~FurtherRun() override;
    FurtherRun(const FurtherRun&) = delete;
    FurtherRun& operator=(const FurtherRun&) = delete;

    // Once Ended is connected.
    void Start();
    void Cancel() { cancel_ = true; }
    // Once Ended has been signalled; once only.
    Outcome Take();

signals:
    // From the worker, as its last act: connect it queued.
    void Ended();

private:
    FurtherSource source_;
    model::FurtherOptions options_;
    std::atomic<bool> cancel_{false};
    Outcome outcome_;
    std::thread worker_;
};

}  // namespace orvane::ui
