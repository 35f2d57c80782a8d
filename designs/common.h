// Report shapes that several designs share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "designs/design.h"
#include "stats/numbers.h"
#include "stats/report.h"

namespace orvane {

// "ANOVA DATA" after `indent` blanks and an empty line, written before the file is opened.
void DataHeading(Report& report, std::size_t indent = 10);

// Reads rows x columns numbers row by row, echoing each complete row as one
// line and an empty line after every `group` rows (0: never).
Table ReadEchoedRows(DataFile& file, Report& report, std::int32_t rows, std::int32_t columns, std::int32_t group);

// The rows of a means table: "      x<i>", 20 blanks, the mean, 18 blanks, the variance.
void MeansRows(Report& report, std::int32_t k, const std::vector<float>& mean, const std::vector<float>& variance);

}  // namespace orvane
