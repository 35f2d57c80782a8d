#include "stats/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "stats/fault_ahead.h"
#include "stats/pairwise_stats.h"
#include "stats/probability.h"

namespace orvane {

const char* const kOneFactorCohenLegend =
    "L: Large treatment effect; I: Intermediate treatment effect; S: Small treatment effect; "
    "N: No treatment effect. Effect size measure: Cohen's d.";
const char* const kTwoFactorCohenLegend =
    "L: Large effect; I: Intermediate effect; S: Small effect; N: No effect. Effect size measure: Cohen's d.";

std::string DashRule(std::int64_t count)
{
    return count > 0 ? std::string(static_cast<std::size_t>(count), '-') : std::string();
}

void AppendEchoLine(std::string& line, std::span<const float> values, std::string_view decimalSeparator)
{
    // Each value adds two blanks at the front and "value  " at the end; the
    // front is written once at the start so that a long row stays linear.
    TextCursor cursor(line, values.size() * (kMaxNumberText + decimalSeparator.size() + 4));
    cursor.Blanks(2 * values.size());
    for (const float v : values) {
        cursor.Float(v, decimalSeparator);
        cursor.Blanks(2);
    }
}

std::string EchoLine(std::span<const float> values, std::string_view decimalSeparator)
{
    std::string line;
    AppendEchoLine(line, values, decimalSeparator);
    return line;
}

namespace {

// No mark, "*" or "**", by the level SignificanceLevel gives.
constexpr std::string_view kMarks[] = {"", "*", "**"};

int SignificanceLevel(float p, float alpha)
{
    if (p > alpha)
        return 0;
    return p <= static_cast<ext>(alpha) / 10.0L ? 2 : 1;
}

}  // namespace

std::string SignificanceMark(float p, float alpha)
{
    return std::string(kMarks[SignificanceLevel(p, alpha)]);
}

std::string_view LsdCellMark(float p, float alpha)
{
    return kLsdCellMarks[SignificanceLevel(p, alpha)];
}

std::string PLegendLine(float alpha, bool closesLsdTable, std::string_view decimalSeparator)
{
    std::string line = "**: p=" + FormatRounded(static_cast<ext>(alpha) / 10.0L, 100000.0L, decimalSeparator) +
                       "; *: p=" + FormatRounded(alpha, 100000.0L, decimalSeparator);
    if (closesLsdTable)
        line += '.';
    return line;
}

EffectClass EtaSquaredClass(float eta2)
{
    if (eta2 < 0.1L)
        return EffectClass::None;
    if (eta2 < 0.3L)
        return EffectClass::Small;
    if (eta2 < 0.5L)
        return EffectClass::Intermediate;
    return EffectClass::Large;
}

std::string_view CohenDClass(float d)
{
    if (d < 0.2L)
        return "(N)        ";
    if (d < 0.5L)
        return "(S)        ";
    if (d < 0.8L)
        return "(I)        ";
    return "(L)        ";
}

void VarianceRow(Report& report, std::string_view label, float ss, std::int32_t df, float ms,
                 std::optional<FCell> test)
{
    report.Add(std::string(label));
    std::string values = std::string(31, ' ') + report.Rounded(ss) + std::string(6, ' ') + std::to_string(df) +
                         std::string(9, ' ') + report.Rounded(ms);
    if (test)
        values += std::string(test->gap, ' ') + report.Rounded(test->f) + SignificanceMark(test->p, test->alpha);
    report.Add(std::move(values));
    report.Printed({std::string(label), ss, df, ms, test ? std::optional<ext>(test->f) : std::nullopt,
                    test ? std::optional<float>(test->p) : std::nullopt});
}

void TotalRow(Report& report, std::string_view label, float ss, std::int32_t df)
{
    report.Add(std::string(label));
    report.Add(std::string(31, ' ') + report.Rounded(ss) + std::string(6, ' ') + std::to_string(df));
    report.Printed({std::string(label), ss, df, std::nullopt, std::nullopt, std::nullopt});
}

namespace {

// The widest cells without the separator: a figure and its mark.
constexpr std::size_t kCohenCellWidth = kMaxNumberText + 11;
constexpr std::size_t kLsdCellWidth = 15 + kMaxNumberText + 4;

// Rows of a pairwise table made at a time: about 2^14 cells, so that their
// text stays small enough to be reused from block to block.
std::int64_t RowsPerBlock(std::int32_t k)
{
    return std::max<std::int64_t>(1, (std::int64_t{1} << 14) / k);
}

std::vector<float> SquareTable(std::int32_t k)
{
    try {
        const std::size_t side = static_cast<std::size_t>(k) + 1;
        return std::vector<float>(side * side, 0.0f);
    } catch (const std::bad_alloc&) {
        throw SizeError("not enough memory for the pairwise table of " + std::to_string(k) + " levels");
    } catch (const std::length_error&) {
        throw SizeError("not enough memory for the pairwise table of " + std::to_string(k) + " levels");
    }
}

}  // namespace

void CohenDMatrix(Report& report, std::int32_t k, const std::vector<float>& mean, const std::vector<float>& variance,
                  const std::string& dataRule, std::string_view legend)
{
    const std::size_t side = static_cast<std::size_t>(k) + 1;
    const std::string_view separator = report.DecimalSeparator();
    // Every d is computed before the first line, so that a fault leaves no
    // part of the table; when none can fault, each row computes its own.
    const bool rowsCompute = k < 2 || NoCohenDFaults(k, mean, variance);
    std::vector<float> d;
    if (!rowsCompute) {
        d = SquareTable(k);
        for (std::int32_t i = 1; i <= k; ++i) {
            for (std::int32_t j = i + 1; j <= k; ++j)
                d[i * side + j] = CohenD(mean[i], mean[j], variance[i], variance[j]);
        }
    }

    std::string header;
    for (std::int32_t q = 1; q <= k - 1; ++q)
        header.append(22, ' ').append("x").append(std::to_string(k - q + 1));
    report.Add(std::move(header));
    report.Add(dataRule);
    report.Cores().MakeInOrder(
        1, k - 1, RowsPerBlock(k),
        [&](std::int64_t i, std::string& row, int) {
            TextCursor cursor(row, 32 + (kCohenCellWidth + separator.size()) * static_cast<std::size_t>(k - i));
            cursor.Text("       x");
            cursor.Text(std::to_string(i));
            cursor.Blanks(9);
            const std::vector<float> own =
                rowsCompute ? CohenDRow(static_cast<std::int32_t>(i), k, mean, variance) : std::vector<float>();
            for (std::int64_t j = k; j >= i + 1; --j) {
                const float value = rowsCompute ? own[static_cast<std::size_t>(k - j)] : d[i * side + j];
                if (std::isinf(value))
                    cursor.Text("Inf");
                else
                    cursor.Rounded(value, 10000.0L, separator);
                cursor.Text(CohenDClass(value));
            }
        },
        [&](std::int64_t, const std::string& row) { report.AddCopyOf(row); });
    report.Add(dataRule);
    report.Add(std::string(legend));
}

void LsdMatrix(Report& report, std::int32_t k, std::vector<float>& mean, float errorMeanSquare, std::int32_t count,
               std::int32_t errorDf, float alpha, const std::string& dataRule)
{
    std::vector<std::int32_t> label(static_cast<std::size_t>(k) + 1, 0);
    for (std::int32_t i = 1; i <= k; ++i)
        label[i] = i;
    // The exchange sort as the report has always used it: not stable, and
    // equal means are never swapped with each other.
    for (std::int32_t i = 1; i <= k - 1; ++i) {
        for (std::int32_t j = i + 1; j <= k; ++j) {
            if (!(mean[i] >= mean[j])) {
                std::swap(mean[i], mean[j]);
                std::swap(label[i], label[j]);
            }
        }
    }

    report.Add(dataRule);
    std::string header(5, ' ');
    for (std::int32_t q = 1; q <= k - 1; ++q)
        header.append(23, ' ').append("x").append(std::to_string(label[k - q + 1])).append("  ");
    report.Add(std::move(header));
    report.Add(dataRule);

    const std::string_view separator = report.DecimalSeparator();
    // The standard error of a difference is the same in every cell; a fault in
    // it still ends the table at its first cell.
    ext standardError = 0;
    FaultAhead standardErrorFault;
    standardErrorFault.Run(1, 1, [&](std::int64_t) { standardError = Sqrt(Div(2.0L * errorMeanSquare, count)); });

    // As with Cohen's d, the ratios go through double precision when none of
    // them can fault: the widest difference over the error within range.
    bool rowsThroughDouble = false;
    if (k >= 2 && !standardErrorFault.Faulted() && standardError > 0) {
        const auto [lowest, highest] = std::minmax_element(mean.begin() + 1, mean.begin() + k + 1);
        rowsThroughDouble = Div(static_cast<ext>(*highest) - *lowest, standardError) <
                            std::numeric_limits<float>::max() / 2;
    }

    const LsdMarks marks(errorDf, alpha);
    report.Cores().MakeInOrder(
        1, k - 1, RowsPerBlock(k),
        [&](std::int64_t i, std::string& row, int) {
            standardErrorFault.Raise();
            TextCursor cursor(row, 32 + (kLsdCellWidth + separator.size()) * static_cast<std::size_t>(k - i));
            cursor.Text("       x");
            cursor.Text(std::to_string(label[i]));
            cursor.Blanks(6);
            const std::vector<float> ratio = rowsThroughDouble
                                                 ? LsdRatioRow(static_cast<std::int32_t>(i), k, mean, standardError)
                                                 : std::vector<float>();
            for (std::int64_t j = k; j >= i + 1; --j) {
                const std::string_view mark = marks(rowsThroughDouble ? ratio[static_cast<std::size_t>(k - j)]
                                                                      : LsdRatio(mean[i], mean[j], standardError));
                cursor.Blanks(15);
                cursor.RoundedDifference(mean[i], mean[j], 10000.0L, separator);
                cursor.Text(mark);
            }
        },
        [&](std::int64_t, const std::string& row) { report.AddCopyOf(row); });
    report.Add(dataRule);
    report.Add(PLegendLine(alpha, true, report.DecimalSeparator()));
}

}  // namespace orvane

namespace orvane {

std::string EffectClassSentence(EffectClass effectClass, std::string_view effect)
{
    const std::string tail = std::string(effect) + " effect.";
    switch (effectClass) {
    case EffectClass::None:
        return "No " + tail;
    case EffectClass::Small:
        return "There is a small " + tail;
    case EffectClass::Intermediate:
        return "There is an intermediate " + tail;
    case EffectClass::Large:
        break;
    }
    return "There is a large " + tail;
}

}  // namespace orvane
