/*
 * Runs an analysis of variance and writes its results as fixed-width text tables into a Report.
 * RequireAtLeast and ValuesRead check sizes and input by throwing, and FieldModel turns
 * ModelInputs into an AccurateAnalysis or throws. The table functions then append lines to the
 * Report, with numbers formatted by its Rounded. Both the variance table and the pair tables get
 * their stars from MarkLevel, so one p-value rule covers them.
 */
#include "model/outputs/field_report.h"

#include <algorithm>
#include <numeric>

#include "designs/common.h"
#include "model/internal.h"
#include "stats/text.h"

namespace orvane::model::detail {
namespace {

// The eight's marks: "**" at p <= alpha/10, "*" at p <= alpha.
int MarkLevel(double p, double alpha)
{
    // Both bounds are inclusive: with alpha 0.05, p = 0.05 gives 1, p = 0.005 gives 2 and p =
    // 0.051 gives 0.
    return p > alpha ? 0 : p <= alpha / 10 ? 2 : 1;
}

// Indexed by MarkLevel's result, so the order must stay none, one star, two stars.
constexpr std::string_view kRowMarks[] = {"", "*", "**"};

// Returns a reference into analysis.table, valid only while the analysis lives and its table is
// unchanged. An unmatched name throws instead of yielding an empty row.
const SourceLine& Row(const AccurateAnalysis& analysis, std::string_view source)
{
    for (const SourceLine& line : analysis.table) {
        if (line.source == source)
            return line;
    }
    throw ModelError("the model has no row " + std::string(source));
}

// The label column as the eight have it: a blank, the label, blanks to 22.
std::string RowLabel(const std::string& source)
{
    std::string label = " " + source;
    // Only pads: a label already longer than the column is kept whole, not cut.
    if (label.size() < 23)
        label.resize(23, ' ');
    return label;
}

void PairTable(Report& report, const std::string& rule, std::string_view title, const FactorAnalysis& factor,
               const std::vector<Comparison>& pairs, double alpha, float shownAlpha)
{
    const std::size_t k = factor.levels.size();
    // Largest mean first; equal means keep their level order.
    std::vector<std::size_t> order(k);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return factor.levels[a].mean > factor.levels[b].mean; });
    // Pair (a, b), a < b, 0-based, is entry a·k - a(a+1)/2 + (b - a - 1), as ComparePairs lists them.
    auto pair = [&](std::size_t a, std::size_t b) -> const Comparison& {
        // Sorting by mean can put the higher-numbered level first, while the list holds each pair
        // once with the lower index first.
        if (a > b)
            std::swap(a, b);
        // With k = 4 the list runs 01, 02, 03, 12, 13, 23; pair (1, 3) gives 4 - 1 + 1 = 4, which
        // is the entry 13.
        return pairs[a * k - a * (a + 1) / 2 + (b - a - 1)];
    };

    report.AddBlank();
    report.Add(std::string(title));
    report.Add(rule);
    std::string header(5, ' ');
    // Columns run from the smallest mean up to the second largest; the largest appears only as a
    // row. The inner loop below must walk the same order to stay under these heads.
    for (std::size_t q = 1; q <= k - 1; ++q)
        header.append(23, ' ').append("x").append(std::to_string(order[k - q] + 1)).append("  ");
    report.Add(std::move(header));
    report.Add(rule);
    for (std::size_t i = 0; i + 1 < k; ++i) {
        std::string line = "       x" + std::to_string(order[i] + 1) + std::string(6, ' ');
        // Stopping above i leaves a triangle, so each pair appears once, and the descending sort
        // keeps every difference from being negative.
        for (std::size_t j = k - 1; j > i; --j) {
            const double difference = factor.levels[order[i]].mean - factor.levels[order[j]].mean;
            line += std::string(15, ' ') + report.Rounded(difference);
            line += kLsdCellMarks[MarkLevel(pair(order[i], order[j]).p, alpha)];
        }
        report.Add(std::move(line));
    }
    report.Add(rule);
    report.Add(PLegendLine(shownAlpha, true, report.DecimalSeparator()));
    report.AddBlank();
}

}  // namespace

void RequireAtLeast(std::int32_t size, std::int32_t least, char letter, std::string_view noun, std::string_view why)
{
    if (size < least)
        throw SizeError("the size " + std::string(1, letter) + " is " + std::to_string(size) + ": at least " +
                        std::to_string(least) + " " + std::string(noun) + " are needed, " + std::string(why));
}

// Returns a view, not a copy, so the tally behind the inputs must outlive the span. A missing
// tally and a wrong count raise the same error.
std::span<const double> ValuesRead(const RunInputs& in, std::int64_t count)
{
    if (in.tally == nullptr || static_cast<std::int64_t>(in.tally->values.size()) != count)
        throw AnalysisError("the model lost the numbers read: " + std::to_string(count) + " expected");
    return in.tally->values;
}

// Callers see a failed fit as AnalysisError, because ModelError from Analyse is translated here
// with its text kept.
AccurateAnalysis FieldModel(const ModelInputs& inputs)
{
    AccurateAnalysis analysis;
    try {
        analysis = Analyse(inputs);
    } catch (const ModelError& error) {
        throw AnalysisError(error.what());
    }
    for (const SourceLine& line : analysis.table) {
        // A row that names an error term but has no F could not be divided by that term's mean
        // square. Rows with no error term, such as a residual, may lack F and pass.
        if (!line.error.empty() && !line.F)
            throw ZeroDivisorError("the " + line.error + " mean square is 0: the plots vary in no way that the "
                                   "rows above it do not account for, so there is nothing to test " +
                                   line.source + " against");
    }
    return analysis;
}

void FieldMeansTable(Report& report, const std::string& rule, std::string_view heading,
                     const FactorAnalysis& factor)
{
    report.Add("  " + std::string(heading) + "      MEAN");
    report.Add(rule);
    for (const LevelSummary& level : factor.levels)
        report.Add("      x" + std::to_string(level.level) + std::string(28, ' ') + report.Rounded(level.mean));
    report.Add(rule);
}

// The stars are decided by analysis.alpha; the float alpha goes only into the legend, so the two
// must agree.
void FieldVarianceTable(Report& report, const AccurateAnalysis& analysis, float alpha)
{
    const std::string rule = DashRule(120);
    VarianceTableTitle(report);
    VarianceTableHeads(report, "    SOURCE                    SS            DF            MS           F", rule);
    for (const SourceLine& line : analysis.table) {
        report.Add(RowLabel(line.source));
        std::string values = std::string(31, ' ') + report.Rounded(line.ss) + std::string(6, ' ') +
                             std::to_string(line.df);
        if (line.ms)
            values += std::string(9, ' ') + report.Rounded(*line.ms);
        // p is read without its own check, so a row that carries F must carry p as well.
        if (line.F)
            values += std::string(6, ' ') + report.Rounded(*line.F) +
                      std::string(kRowMarks[MarkLevel(*line.p, analysis.alpha)]);
        report.Add(std::move(values));
    }
    report.Add(rule);
    report.Add(PLegendLine(alpha, false, report.DecimalSeparator()));
    report.AddBlank(2);
}

// A row without a p-value counts as not significant, while an unknown source throws from Row. The
// bound is inclusive, matching the single star in the table.
bool Significant(const AccurateAnalysis& analysis, std::string_view source)
{
    const SourceLine& line = Row(analysis, source);
    return line.p && *line.p <= analysis.alpha;
}

void FieldPairTables(Report& report, const std::string& rule, std::string_view title, FactorAnalysis& factor,
                     double alpha, float shownAlpha)
{
    // The tables show LSD's and Tukey's p alone.
    if (factor.lsd.empty())
        ComparePairs(factor, FurtherOptions{.methods = PairMethods::Tables});
    PairTable(report, rule, "            LSD TESTS FOR " + std::string(title), factor, factor.lsd, alpha, shownAlpha);
    PairTable(report, rule, "            TUKEY TESTS FOR " + std::string(title), factor, factor.tukey, alpha,
              shownAlpha);
}

}  // namespace orvane::model::detail
