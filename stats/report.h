// The sink an analysis appends its report lines to.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "stats/numbers.h"

namespace orvane {

class Report {
public:
    explicit Report(std::string decimalSeparator) : separator_(std::move(decimalSeparator)) {}

    void Add(std::string line) { lines_.push_back(std::move(line)); }
    void AddBlank(int count = 1) { lines_.insert(lines_.end(), count, std::string()); }

    // Report figures: rounded to 4 decimals, and the unrounded echo of a datum.
    std::string Rounded(ext value) const { return FormatRounded(value, 10000.0L, separator_); }
    std::string Float(ext value) const { return FloatText(value, separator_); }
    const std::string& DecimalSeparator() const { return separator_; }

    const std::vector<std::string>& Lines() const { return lines_; }
    std::vector<std::string> TakeLines() { return std::exchange(lines_, {}); }

    // Remarks about the data that are not part of the report text.
    void Warn(std::string warning) { warnings_.push_back(std::move(warning)); }
    const std::vector<std::string>& Warnings() const { return warnings_; }

private:
    std::string separator_;
    std::vector<std::string> lines_;
    std::vector<std::string> warnings_;
};

}  // namespace orvane
