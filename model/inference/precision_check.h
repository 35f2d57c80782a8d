// The report's single-precision table against the accurate one: lost digits
// and p values that fall on the other side of alpha.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/model.h"
#include "stats/report.h"

namespace orvane::model {

// The rows of the table as the report printed them.
using PrintedRow = orvane::PrintedRow;

// A warning naming the worst figure when an SS, MS or F of the report
// differs from its accurate value by more than 0.1 %, or when an F test's
// mark would change had the report's own p been formed from the accurate F.
// A figure whose sum of squares is below 1 % of the total sum of squares is
// judged against that 1 % instead of against itself (differences are
// measured as sums of squares: an MS times its df, an F times its df and
// the accurate error MS), so that rounding noise in a sum of squares of
// almost nothing does not warn.
std::optional<std::string> LostDigits(const AccurateAnalysis& analysis, const std::vector<PrintedRow>& printed,
                                      float alpha);

// One warning for each F test whose report's mark (none, "*" or "**", from
// its approximate p) the exact p would not give, naming the row and both
// classes.
std::vector<std::string> PValueDisagreements(const AccurateAnalysis& analysis,
                                             const std::vector<PrintedRow>& printed, float alpha);

// A row label as the accurate table writes it: trimmed, inner runs of blanks as one.
std::string SourceName(std::string_view label);

}  // namespace orvane::model
