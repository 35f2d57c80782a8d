/*
 * Compares the analysis table as printed with an accurately computed one, matching rows by
 * normalised source name and passing over a printed row with no accurate counterpart. LostDigits
 * turns each difference into a sum of squares, keeps the relatively largest along with the first
 * significance mark the accurate F would change, and returns nothing when it finds neither.
 * PValueDisagreements instead holds the accurate p against the class implied by the report's mark,
 * and can return several warnings.
 */
#include "model/inference/precision_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "stats/checked.h"
#include "stats/probability.h"
#include "stats/text.h"

namespace orvane::model {
namespace {

constexpr double kTolerance = 0.001;
constexpr double kNearZero = 0.01;  // of the total sum of squares

std::string Figure(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.5g", value);
    return buffer;
}

std::string MarkText(const std::string& mark)
{
    return mark.empty() ? "no mark" : "\"" + mark + "\"";
}

// The match is exact, so printed labels go through SourceName first. The pointer leads into
// analysis.table and holds only while that table is unchanged.
const SourceLine* Find(const AccurateAnalysis& analysis, const std::string& source)
{
    for (const SourceLine& line : analysis.table) {
        if (line.source == source)
            return &line;
    }
    return nullptr;
}

// The report's mark for an F, through the report's own approximation.
std::optional<std::string> ReportMark(std::int32_t df1, std::int32_t df2, double F, float alpha)
{
    if (F <= 0)
        return SignificanceMark(1.0f, alpha);
    // When ftest throws an AnalysisError the empty result makes LostDigits skip the comparison of
    // marks for that row, not the whole check.
    try {
        return SignificanceMark(ftest(df1, df2, static_cast<float>(F)), alpha);
    } catch (const AnalysisError&) {
        return std::nullopt;
    }
}

}  // namespace

std::string SourceName(std::string_view label)
{
    std::string name;
    for (const char c : label) {
        if (c == ' ' || c == '\t') {
            // A blank is added only after a non-blank, so leading blanks vanish and a run leaves
            // one space: "  A \t x " becomes "A x " here.
            if (!name.empty() && name.back() != ' ')
                name += ' ';
        } else {
            name += c;
        }
    }
    // The loop leaves at most one trailing space, so a single pop is enough.
    if (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

std::optional<std::string> LostDigits(const AccurateAnalysis& analysis, const std::vector<PrintedRow>& printed,
                                      float alpha)
{
    const double floor = kNearZero * analysis.totalSs;
    // Starts at the tolerance and rises with each figure recorded, so one test serves both as
    // threshold and as search for the maximum.
    double worst = kTolerance;
    std::string worstText, markText;
    auto judge = [&](const std::string& what, const std::string& source, double report, double accurate,
                     double toSs, double ss) {
        // With a total of 1000 the floor is 10: an SS of 2 printed as 2.005 is off by 0.005 / 10 =
        // 0.0005 and passes, though against itself it would be 0.0025.
        const double scale = std::max(std::abs(ss), floor);
        const double difference = std::abs(report - accurate) * toSs;
        // Written as a negation so that a NaN difference is passed over too. Once worst is
        // HUGE_VAL no later figure can replace it.
        if (!(difference > worst * scale))
            return;
        worst = scale > 0 ? difference / scale : HUGE_VAL;
        worstText = what + " of " + source + " is " + Figure(report) + " in the report, " + Figure(accurate) +
                    " computed accurately";
    };
    for (const PrintedRow& row : printed) {
        const std::string source = SourceName(row.label);
        const SourceLine* line = Find(analysis, source);
        if (line == nullptr)
            continue;
        judge("SS", source, row.ss, line->ss, 1, line->ss);
        if (row.ms && line->ms)
            judge("MS", source, *row.ms, *line->ms, line->df, line->ss);
        if (!row.F)
            continue;
        const SourceLine* error = Find(analysis, line->error);
        if (line->F && error != nullptr && error->ms) {
            // With 2 df and an error mean square of 5, an F of 4 stands for a sum of squares of
            // 40; a printed 4.1 is then off by 1, or 2.5 % of it.
            judge("F", source, static_cast<double>(*row.F), *line->F, line->df * *error->ms, line->ss);
            // Both marks come from a p of the report's kind, so a change points to the F and not
            // to the approximation. Only the first changed mark is kept.
            const std::optional<std::string> accurateMark = ReportMark(line->df, error->df, *line->F, alpha);
            if (row.p && accurateMark && markText.empty()) {
                const std::string reportMark = SignificanceMark(*row.p, alpha);
                if (reportMark != *accurateMark)
                    markText = "the F test of " + source + " has " + MarkText(reportMark) +
                               " in the report and would have " + MarkText(*accurateMark) + " with the accurate F";
            }
        } else if (worstText.empty() && error != nullptr && error->ms && *error->ms == 0) {
            // Reached when the accurate table has no F because its error mean square is 0. No
            // ratio can be formed, so the case is ranked above every later figure.
            worstText = "F of " + source + " is " + Figure(static_cast<double>(*row.F)) +
                        " in the report, but the accurate mean square of " + error->source +
                        " is 0, which leaves nothing to test against";
            worst = HUGE_VAL;
        }
    }
    if (worstText.empty() && markText.empty())
        return std::nullopt;
    std::string text = "single precision lost digits: ";
    if (!worstText.empty())
        text += worstText + (markText.empty() ? "" : "; " + markText);
    else
        text += markText;
    return text;
}

namespace {

// The report's classes of p: no mark above alpha, "*" up to alpha, "**" up
// to a tenth of it; the exact p's class by the same bounds.
int ExactClass(double p, float alpha)
{
    // Alpha is widened, not rounded: 0.05f becomes about 0.0500000007, so an exact p of 0.05 still
    // falls in class 1 and one of 0.005 in class 2.
    const double a = static_cast<double>(alpha);
    return p > a ? 0 : p <= a / 10 ? 2 : 1;
}

std::string ClassText(int level, float alpha)
{
    return level == 0 ? "p > " + Figure(alpha)
                      : "p <= " + Figure(level == 2 ? static_cast<double>(alpha) / 10 : static_cast<double>(alpha));
}

}  // namespace

std::vector<std::string> PValueDisagreements(const AccurateAnalysis& analysis,
                                             const std::vector<PrintedRow>& printed, float alpha)
{
    std::vector<std::string> warnings;
    for (const PrintedRow& row : printed) {
        const std::string source = SourceName(row.label);
        const SourceLine* line = Find(analysis, source);
        if (line == nullptr || !line->p || !row.p)
            continue;
        const std::string mark = SignificanceMark(*row.p, alpha);
        // Both sides become levels 0, 1 or 2, so a p that differs but stays within its class gives
        // no warning.
        const int report = mark == "**" ? 2 : mark == "*" ? 1 : 0, exact = ExactClass(*line->p, alpha);
        if (exact == report)
            continue;
        const std::string exactMark = exact == 2 ? "**" : exact == 1 ? "*" : "";
        warnings.push_back((report == 0 ? "the report leaves " + source + " unmarked"
                                        : "the report marks " + source + " with " + mark) +
                           " (" + ClassText(report, alpha) + "); its exact p is " + Figure(*line->p) + ", " +
                           ClassText(exact, alpha) + (exact == 0 ? ", no mark" : ", " + exactMark));
    }
    return warnings;
}

}  // namespace orvane::model
