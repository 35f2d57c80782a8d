// The Latin square: n treatments laid out in n rows and n columns, each
// treatment once in every row and every column. The rows, columns and
// treatments are orthogonal, so each sum of squares is the between-levels
// sum of its classification and the error is what remains of every plot
// after its row, column and treatment effects: R's aov(y ~ row + column +
// treatment).
#include "model/runs/field_designs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "designs/common.h"
#include "model/outputs/field_report.h"
#include "model/internal.h"
#include "model/fits/layout_shape.h"
#include "stats/data_file.h"
#include "stats/text.h"

namespace orvane::model {

// Checks a square of treatment codes and splits the variation of its plots into rows, columns,
// treatments and error. The run reads n*n codes and then n*n observations, row by row, refuses a
// faulty layout before it echoes anything, and hands both halves to the model as one span of
// doubles. The analysis checks the layout again, because it uses each code as an array index, then
// builds the table, the treatment means and the residual checks in that order. Data with a NaN
// leave for the lost-value analysis before any of this arithmetic.
AccurateAnalysis AnalyseLatinSquare(const ModelInputs& in);

// Walks the square row by row and returns a message for the first fault met, or nothing when the
// layout holds. The span must have at least n*n codes. For n = 3 and rows 1 2 3 and 2 1 3, the
// second 3 finds row 0 stored for column 2, and the message names column 3, rows 1 and 2.
std::optional<std::string> LatinSquareFault(std::span<const double> codes, std::int64_t n)
{
    // The row each treatment was last met in, and the row it stands in each column.
    std::vector<std::int32_t> seenInColumn(static_cast<std::size_t>(n * n), -1);
    // Holds a row number and not a flag, so it needs no clearing between rows: an entry left from
    // an earlier row differs from the current one.
    std::vector<std::int32_t> seenInRow(static_cast<std::size_t>(n), -1);
    for (std::int64_t row = 0; row < n; ++row) {
        for (std::int64_t column = 0; column < n; ++column) {
            const double code = codes[static_cast<std::size_t>(row * n + column)];
            // Written as a negated range so that a NaN, which fails every comparison, is refused
            // too. This must come before the cast below, whose result becomes an index.
            if (!(code >= 1 && code <= static_cast<double>(n) && code == std::floor(code)))
                return "not a Latin square: the layout's row " + std::to_string(row + 1) + ", column " +
                       std::to_string(column + 1) + " holds " + detail::NumberText(code) +
                       ", which is not a treatment number 1.." + std::to_string(n);
            const std::int64_t t = static_cast<std::int64_t>(code) - 1;
            if (seenInRow[static_cast<std::size_t>(t)] == row)
                return "not a Latin square: treatment " + std::to_string(t + 1) + " is twice in row " +
                       std::to_string(row + 1) + " (again at column " + std::to_string(column + 1) + ")";
            seenInRow[static_cast<std::size_t>(t)] = static_cast<std::int32_t>(row);
            // Indexed by column and then treatment, and taken by reference so that the test and
            // the later store use the same entry.
            std::int32_t& inColumn = seenInColumn[static_cast<std::size_t>(column * n + t)];
            if (inColumn >= 0)
                return "not a Latin square: treatment " + std::to_string(t + 1) + " is twice in column " +
                       std::to_string(column + 1) + " (rows " + std::to_string(inColumn + 1) + " and " +
                       std::to_string(row + 1) + ")";
            inColumn = static_cast<std::int32_t>(row);
        }
    }
    // Each row and column has n places and no treatment came twice in one, so each of the n
    // treatments stands there exactly once.
    return std::nullopt;
}

AccurateAnalysis AnalyseLatinSquare(const ModelInputs& in)
{
    if (in.sizes.size() != 1 || in.sizes[0] < 1)
        throw ModelError("the latin-square design needs its size n, at least 1");
    // Held in 64 bits so that n * n does not overflow for a large square.
    const std::int64_t n = in.sizes[0], cells = n * n;
    if (static_cast<std::int64_t>(in.values.size()) != 2 * cells)
        throw ModelError("the latin-square design of these sizes reads " + std::to_string(2 * cells) +
                         " numbers, but " + std::to_string(in.values.size()) + " were given");
    // Must precede the layout check and the sums: the check would refuse a NaN code, and one NaN
    // observation would turn every sum into NaN.
    if (std::any_of(in.values.begin(), in.values.end(), [](double value) { return std::isnan(value); }))
        return detail::AnalyseLostLatinSquare(in, n);
    const std::span<const double> codes = in.values.first(static_cast<std::size_t>(cells));
    const std::span<const double> y = in.values.subspan(static_cast<std::size_t>(cells));
    if (const std::optional<std::string> fault = LatinSquareFault(codes, n))
        throw ModelError(*fault);
    // Turns a plot's code into a zero-based treatment. It relies on the check above, which leaves
    // only whole codes 1..n.
    auto treatment = [&](std::int64_t plot) { return static_cast<std::int64_t>(codes[plot]) - 1; };

    // Deviations about a shift summed in extended precision, as the
    // balanced layouts have them (decomposition.h).
    long double sum = 0;
    for (const float value : y)
        sum += value;
    const double shift = static_cast<double>(sum / cells);
    std::vector<double> row(static_cast<std::size_t>(n), 0.0), column(row), treat(row);
    double grand = 0;
    // Plots run along the rows, so plot / n is the row and plot % n the column. With n = 3, plot 5
    // stands in row 1, column 2.
    for (std::int64_t plot = 0; plot < cells; ++plot) {
        const double deviation = static_cast<double>(y[plot]) - shift;
        row[plot / n] += deviation;
        column[plot % n] += deviation;
        treat[treatment(plot)] += deviation;
        grand += deviation;
    }
    // The mean of the deviations, which is what the shift missed of the true mean. Taking it off
    // each level mean below keeps the sums of squares independent of the shift.
    grand /= static_cast<double>(cells);
    double ssRows = 0, ssColumns = 0, ssTreatments = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        row[i] /= static_cast<double>(n);
        column[i] /= static_cast<double>(n);
        treat[i] /= static_cast<double>(n);
        // Summed over levels here; the factor n, for the n plots behind each mean, is applied when
        // the table is made.
        ssRows += (row[i] - grand) * (row[i] - grand);
        ssColumns += (column[i] - grand) * (column[i] - grand);
        ssTreatments += (treat[i] - grand) * (treat[i] - grand);
    }
    std::vector<double> residuals(static_cast<std::size_t>(cells));
    double total = 0, error = 0, squares = 0;
    for (std::int64_t plot = 0; plot < cells; ++plot) {
        const double deviation = static_cast<double>(y[plot]) - shift;
        total += (deviation - grand) * (deviation - grand);
        // Each of the three means contains the grand mean, so subtracting them takes it off three
        // times where once is due; adding it back twice corrects that.
        residuals[plot] = deviation - row[plot / n] - column[plot % n] - treat[treatment(plot)] + 2 * grand;
        // The error is summed from the residuals and not found by subtraction from the total, so
        // it cannot come out negative.
        error += residuals[plot] * residuals[plot];
        // The raw sum of squares, about zero and not the mean. It goes to the table and to the
        // noise level of the assumption checks.
        squares += static_cast<double>(y[plot]) * y[plot];
    }

    AccurateAnalysis analysis{std::string(in.design), in.sizes, in.alpha, {}, total, {}, {}, {}, {}, {}, {}, {}};
    const double nd = static_cast<double>(n);
    // The order of these rows matters: the error is read back below as table[3], the position that
    // the first three rows also give. For n = 3 the degrees of freedom are 2, 2, 2 and 2, which
    // make the total's 8.
    detail::FinishTable(analysis,
                        {{"ROWS", ssRows * nd, n - 1, 3},
                         {"COLUMNS", ssColumns * nd, n - 1, 3},
                         {"TREATMENTS", ssTreatments * nd, n - 1, 3},
                         {"ERROR", error, (n - 1) * (n - 2)},
                         {"TOTAL", total, cells - 1, -1, true}},
                        squares);
    if (in.checkpoint)
        in.checkpoint();
    // A caller that wants only the table gets no factors, assumptions or residuals.
    if (in.tableOnly)
        return analysis;

    // A reference into the table, so the table must not grow while it is in use.
    const SourceLine& errorLine = analysis.table[3];
    const std::vector<std::string> labels = detail::Labels(in, "treatments", n);
    FactorAnalysis factor{"treatments", errorLine.source, errorLine.ms.value_or(0), errorLine.df,
                          static_cast<std::int32_t>(n), {}, {}, {}, {}, {}};
    // Gathers the observations by treatment in one array: group t runs from start[t] up to, but
    // not including, start[t + 1]. The layout gives each treatment n plots, so for n = 3 the
    // starts are 0, 3, 6 and 9.
    detail::Groups groups;
    groups.values.resize(static_cast<std::size_t>(cells));
    groups.start.resize(static_cast<std::size_t>(n) + 1);
    for (std::int64_t t = 0; t <= n; ++t)
        groups.start[t] = t * n;
    // A write position for each treatment, moved on as its plots are met, so plots keep their
    // layout order within a group.
    std::vector<std::int64_t> next(groups.start.begin(), groups.start.end() - 1);
    for (std::int64_t plot = 0; plot < cells; ++plot)
        groups.values[next[treatment(plot)]++] = y[plot];
    for (std::int64_t t = 0; t < n; ++t) {
        // The treatment means were taken about the shift, which is added back here.
        const double mean = shift + treat[t];
        double within = 0;
        for (std::int64_t i = groups.start[t]; i < groups.start[t + 1]; ++i)
            within += (groups.values[i] - mean) * (groups.values[i] - mean);
        // The spread of the treatment's own plots, row and column effects included, unlike the
        // error mean square. One plot has no spread, hence NaN for n = 1.
        const double sd = n > 1 ? std::sqrt(within / (nd - 1)) : std::numeric_limits<double>::quiet_NaN();
        factor.levels.push_back({static_cast<std::int32_t>(t + 1), labels[t], mean, sd, sd / std::sqrt(nd),
                                 static_cast<std::int32_t>(n)});
    }
    // Comparisons divide by the error, so they are left out when its mean square is missing or
    // zero.
    if (errorLine.ms && *errorLine.ms > 0 && !in.summaryOnly)
        detail::ComparePairs(factor, in.options, in.checkpoint);
    analysis.factors.push_back(std::move(factor));
    if (in.summaryOnly)
        return analysis;

    // Has to come before the residuals are moved into the analysis below.
    analysis.assumptions = detail::CheckAssumptions(groups, residuals, cells, detail::NoiseLevel(squares), in.checkpoint);
    // A larger square still gets its table and checks, but not the values plot by plot.
    if (static_cast<std::size_t>(cells) <= in.residualLimit) {
        analysis.observed.assign(y.begin(), y.end());
        analysis.fitted.resize(residuals.size());
        for (std::size_t i = 0; i < residuals.size(); ++i)
            analysis.fitted[i] = analysis.observed[i] - residuals[i];
        analysis.residuals = std::move(residuals);
    }
    return analysis;
}

AccurateAnalysis RunLatinSquareDesign(const RunInputs& in, Report& report, std::vector<LevelLabels> labels,
                                      double alpha, bool further)
{
    const std::int32_t n = in.sizes.at(0);
    // With n = 2 the error would have 1 * 0 = 0 degrees of freedom.
    detail::RequireAtLeast(n, 3, 'n', "treatments", "or the error, (n-1)(n-2), has no degrees of freedom");

    // The layout is checked before the report's first line, so the whole
    // file is read before anything is echoed.
    const std::int64_t cells = static_cast<std::int64_t>(n) * n;
    // Floats kept for the echo; the layout check and the model use the doubles obtained below.
    std::vector<float> values;
    AllocateValues(2 * cells, [&] { values.resize(static_cast<std::size_t>(2 * cells)); });
    {
        DataFile file(in.dataFile, in.dataText, in.tally);
        for (std::int64_t i = 0; i < 2 * cells; ++i) {
            values[static_cast<std::size_t>(i)] = Store(file.ReadNumber());
            // Reports progress once for each row of n numbers.
            if ((i + 1) % n == 0)
                report.ValuesRead(i + 1);
        }
    }
    const std::span<const float> all(values);
    const std::span<const double> read = detail::ValuesRead(in, 2 * cells);
    // A bad layout is an error of the input here, while the analysis throws the same message as a
    // model error.
    if (const std::optional<std::string> fault = LatinSquareFault(read.first(static_cast<std::size_t>(cells)), n))
        throw InputError(*fault);

    // The layout's rows, an empty line, the observations' rows.
    DataHeading(report);
    // Runs over 2n rows, codes and then observations, so the blank line falls after row n and
    // again after row 2n.
    for (std::int64_t row = 0; row < 2LL * n; ++row) {
        report.Add(EchoLine(all.subspan(static_cast<std::size_t>(row * n), static_cast<std::size_t>(n)),
                            report.DecimalSeparator()));
        if ((row + 1) % n == 0)
            report.AddBlank();
    }
    const std::string Q = DashRule(80);
    report.Add(Q);
    report.Add("There are " + std::to_string(n) + " treatments in " + std::to_string(n) + " rows and " +
               std::to_string(n) + " columns.");
    report.Add(Q);
    report.AddBlank();

    AccurateAnalysis model = detail::FieldModel({.design = "latin-square",
                                                 .sizes = in.sizes,
                                                 .values = read,
                                                 .alpha = alpha,
                                                 .labels = std::move(labels),
                                                 .summaryOnly = !further,
                                                 .checkpoint = [&report] { report.StopIfCancelled(); }});
    detail::FieldMeansTable(report, Q, "TREATMENT", model.factors.at(0));

    SignificanceHeading(report, Q, 1);
    detail::FieldVarianceTable(report, model, in.alpha);
    if (detail::Significant(model, "TREATMENTS"))
        detail::FieldPairTables(report, Q, "TREATMENTS", model.factors.at(0), alpha, in.alpha);
    else
        report.Add("Significance testing indicates that treatment effect is not significant. No need for further "
                   "analysis.");
    return model;
}

// Ties the design's id to its run; the run gives the model the same id.
const FieldDesign kLatinSquareRun{"latin-square", &RunLatinSquareDesign};

}  // namespace orvane::model
