// The sink an analysis appends its report lines to.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stats/cores.h"
#include "stats/number_text.h"

namespace orvane {

// Takes a report's lines as they are made, for an output that need not hold
// the whole report at once.
class LineWriter {
public:
    virtual ~LineWriter() = default;
    virtual void Write(std::string_view line) = 0;
};

// A row of the table of variance analysis as the report printed it, kept
// for the checks made beside the report.
struct PrintedRow {
    std::string label;
    float ss;
    std::int32_t df;
    std::optional<float> ms;  // none on the total row
    std::optional<ext> F;     // tested rows only
    std::optional<float> p;
};

// Lets another thread follow a run as it reads and reports, and stop it.
struct RunMonitor {
    std::atomic<std::int64_t> valuesRead{0};
    std::atomic<std::int64_t> linesAdded{0};
    // Set once the report is complete: what follows adds no lines.
    std::atomic<bool> reportComplete{false};
    std::atomic<bool> cancel{false};
};

// Ends a run whose monitor asked it to stop.
class Cancelled : public AnalysisError {
public:
    Cancelled() : AnalysisError("cancelled") {}
};

class Report {
public:
    // Keeps the lines, or passes each one on to `writer` and keeps none.
    explicit Report(std::string decimalSeparator, LineWriter* writer = nullptr)
        : separator_(std::move(decimalSeparator)), writer_(writer)
    {
    }

    // The run then counts its values and lines there, and stops with
    // Cancelled at the next of either once `cancel` is set.
    void Follow(RunMonitor* monitor) { monitor_ = monitor; }

    void Add(std::string line)
    {
        Counted();
        if (writer_ != nullptr)
            writer_->Write(line);
        else
            lines_.push_back(std::move(line));
    }
    // A line the caller goes on using: copied only when the report keeps its lines.
    void AddCopyOf(std::string_view line)
    {
        Counted();
        if (writer_ != nullptr)
            writer_->Write(line);
        else
            lines_.emplace_back(line);
    }
    void AddBlank(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            Add(std::string());
    }

    // Report figures: rounded to 4 decimals, and the unrounded echo of a datum.
    std::string Rounded(ext value) const { return FormatRounded(value, 10000.0L, separator_); }
    std::string Float(ext value) const { return FloatText(value, separator_); }
    const std::string& DecimalSeparator() const { return separator_; }

    const std::vector<std::string>& Lines() const { return lines_; }
    std::vector<std::string> TakeLines() { return std::exchange(lines_, {}); }

    // The values read from the data file so far.
    void ValuesRead(std::int64_t count)
    {
        if (monitor_ == nullptr)
            return;
        StopIfCancelled();
        monitor_->valuesRead.store(count, std::memory_order_relaxed);
    }

    // The report is complete; checks and further analyses may follow.
    void Completed()
    {
        if (monitor_ != nullptr)
            monitor_->reportComplete.store(true, std::memory_order_relaxed);
    }

    // Remarks about the data that are not part of the report text.
    void Warn(std::string warning) { warnings_.push_back(std::move(warning)); }
    const std::vector<std::string>& Warnings() const { return warnings_; }

    // The cores the run makes its lines and sums on, started at their first
    // use and kept until the report goes.
    orvane::Cores& Cores()
    {
        if (!cores_)
            cores_ = std::make_unique<orvane::Cores>();
        return *cores_;
    }

    void Printed(PrintedRow row) { printed_.push_back(std::move(row)); }
    const std::vector<PrintedRow>& PrintedTable() const { return printed_; }

    // Throws Cancelled once the monitor asks the run to stop: for work that
    // adds no line for a while.
    void StopIfCancelled() const
    {
        if (monitor_ != nullptr && monitor_->cancel.load(std::memory_order_relaxed))
            throw Cancelled();
    }

private:
    void Counted()
    {
        if (monitor_ == nullptr)
            return;
        StopIfCancelled();
        monitor_->linesAdded.store(++lineCount_, std::memory_order_relaxed);
    }

    std::string separator_;
    LineWriter* writer_;
    RunMonitor* monitor_ = nullptr;
    std::int64_t lineCount_ = 0;
    std::vector<std::string> lines_;
    std::vector<std::string> warnings_;
    std::vector<PrintedRow> printed_;
    std::unique_ptr<orvane::Cores> cores_;
};

}  // namespace orvane
