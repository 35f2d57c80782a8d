// Orthogonal design: n treatments, the rows of an orthogonal layout whose m
// columns hold level codes 1..q (the first w columns carry the factors, the
// others are free), each treatment observed in r replications taken as blocks.
#include "designs/analyses.h"

#include <algorithm>
#include <string>
#include <vector>

#include "designs/common.h"
#include "speed/reading.h"
#include "stats/fault_ahead.h"
#include "stats/probability.h"
#include "stats/text.h"

namespace orvane {
namespace {

struct Sizes {
    std::int32_t n;  // treatments
    std::int32_t w;  // factors
    std::int32_t q;  // levels of each factor
    std::int32_t m;  // columns
    std::int32_t r;  // replications
    std::int32_t values;  // m + r per treatment
    std::int32_t rn;
};

Sizes MakeSizes(const RunInputs& in)
{
    Sizes s{in.sizes.at(0), in.sizes.at(1), in.sizes.at(2), in.sizes.at(3), in.sizes.at(4), 0, 0};
    s.values = CountSum(s.m, s.r);
    s.rn = CountProduct(s.r, s.n);
    return s;
}

bool IsLevel(float code, std::int32_t level)
{
    return static_cast<ext>(code) == level;
}

// The observations behind each level sum of a balanced layout, r·n/q. It is
// formed in whole numbers, so that a level mean is one division of the level
// sum by an exact count.
std::int32_t CountPerLevel(const Sizes& s)
{
    if (s.w > s.m)
        throw SizeError("not an orthogonal layout: " + std::to_string(s.w) + " factors need at least as many columns, "
                        "but there are " + std::to_string(s.m));
    if (s.n % s.q != 0)
        throw SizeError("not an orthogonal layout: the " + std::to_string(s.n) +
                        " treatments cannot share the " + std::to_string(s.q) + " levels of a column equally");
    return CountProduct(s.r, s.n / s.q);
}

// Codes outside 1..q and columns whose levels are not equally often present
// leave the analysis as it is but make the layout not orthogonal.
void WarnUnbalancedColumns(Report& report, const Table& layout, const Sizes& s)
{
    const std::int32_t expected = s.n / s.q;
    std::vector<std::int32_t> seen(static_cast<std::size_t>(s.q) + 1, 0);
    for (std::int32_t j = 1; j <= s.m; ++j) {
        std::fill(seen.begin(), seen.end(), 0);
        std::int32_t firstStray = 0, strays = 0;
        for (std::int32_t t = 1; t <= s.n; ++t) {
            const ext code = layout(t, j);
            if (code >= 1 && code <= s.q && IsLevel(layout(t, j), static_cast<std::int32_t>(code)))
                ++seen[static_cast<std::size_t>(code)];
            else if (strays++ == 0)
                firstStray = t;
        }
        const std::string column = " in column " + std::to_string(j);
        if (strays > 0) {
            const std::string more =
                strays > 1 ? " (nor are " + std::to_string(strays - 1) + " more codes of that column)" : "";
            report.Warn("treatment " + std::to_string(firstStray) + " has the code " +
                        report.Float(layout(firstStray, j)) + column + ", which is not a level 1.." +
                        std::to_string(s.q) + more + ": such codes count in no level sum, and the layout is not "
                        "orthogonal");
            continue;
        }
        for (std::int32_t level = 1; level <= s.q; ++level) {
            if (seen[level] != expected) {
                report.Warn("column " + std::to_string(j) + " holds level " + std::to_string(level) + " " +
                            std::to_string(seen[level]) + " times instead of " + std::to_string(expected) +
                            ": the layout is not orthogonal");
                break;
            }
        }
    }
}

struct Totals {
    std::vector<float> treatment, replication;
    float G = 0, squares = 0;
};

void LayoutHeading(Report& report, const Sizes& s)
{
    std::string heading = " TREATMENT    ";
    for (std::int32_t j = 1; j <= s.m; ++j)
        heading += "COL" + std::to_string(j) + "  ";
    for (std::int32_t k = 1; k <= s.r; ++k)
        heading += "REP" + std::to_string(k) + "    ";
    report.Add(heading + "   SUM");
}

void AddObservation(Totals& t, std::int32_t i, std::int32_t k, float x)
{
    t.treatment[i] = Store(static_cast<ext>(t.treatment[i]) + x);
    t.squares = Store(static_cast<ext>(x) * x + t.squares);
    t.replication[k] = Store(static_cast<ext>(t.replication[k]) + x);
}

float Observation(const Table& layout, const Sizes& s, std::int32_t i, std::int32_t k)
{
    return layout(i, static_cast<std::int64_t>(s.m) + k);
}

// A treatment's line: its codes, its first `shown` observations and, when
// all are shown, their total.
void AppendLayoutLine(std::string& line, const Table& layout, const Sizes& s, std::int32_t i, std::int32_t shown,
                      float total, std::string_view separator)
{
    line += "  " + std::to_string(i) + std::string(11, ' ');
    TextCursor cursor(line, (kMaxNumberText + separator.size() + 13) * (static_cast<std::size_t>(s.values) + 1));
    for (std::int32_t j = 1; j <= s.m; ++j) {
        cursor.Rounded(layout(i, j), 10000.0L, separator);
        cursor.Blanks(13);
    }
    for (std::int32_t k = 1; k <= shown; ++k) {
        cursor.Rounded(Observation(layout, s, i, k), 10000.0L, separator);
        cursor.Blanks(12);
    }
    if (shown == s.r) {
        cursor.Rounded(total, 10000.0L, separator);
        cursor.Blanks(12);
    }
}

// The layout with each treatment's observations and total. The table is
// written as a loop over the treatments writes it, gathering each observation
// into the sums as it writes it and the treatment's total into the grand
// total after its line; the sums run first, so that the lines can then be
// made on every core, and a fault in them stops the table where that loop
// would stop it.
void LayoutTable(Report& report, const Table& layout, const Sizes& s, Totals& t)
{
    LayoutHeading(report, s);
    FaultAhead sums;
    std::int32_t stoppedAt = 0;  // in the row that faulted: observation 1..r, or r + 1 for the grand total
    sums.Run(1, s.n, [&](std::int64_t row) {
        const auto i = static_cast<std::int32_t>(row);
        for (stoppedAt = 1; stoppedAt <= s.r; ++stoppedAt)
            AddObservation(t, i, stoppedAt, Observation(layout, s, i, stoppedAt));
        t.G = Store(static_cast<ext>(t.G) + t.treatment[i]);
    });
    const std::string_view separator = report.DecimalSeparator();
    report.Cores().MakeInOrder(
        1, s.n, std::max<std::int64_t>(1, (std::int64_t{1} << 14) / s.values),
        [&](std::int64_t row, std::string& line, int) {
            if (row > sums.Item())
                sums.Raise();
            const auto i = static_cast<std::int32_t>(row);
            const bool faultsInLine = row == sums.Item() && stoppedAt <= s.r;
            AppendLayoutLine(line, layout, s, i, faultsInLine ? stoppedAt - 1 : s.r, t.treatment[i], separator);
            if (faultsInLine)
                sums.Raise();
        },
        [&](std::int64_t, const std::string& line) { report.AddCopyOf(line); });
}

// "W" lines: [l][j] the sum of the totals of the treatments whose column-j code is l.
Table LevelSums(Report& report, const Table& layout, const Sizes& s, const Totals& t)
{
    Table sum(s.q, s.m);
    for (std::int32_t l = 1; l <= s.q; ++l) {
        std::string line = "W" + std::to_string(l) + std::string(10, ' ');
        for (std::int32_t j = 1; j <= s.m; ++j) {
            for (std::int32_t i = 1; i <= s.n; ++i) {
                if (IsLevel(layout(i, j), l))
                    sum(l, j) = Store(static_cast<ext>(sum(l, j)) + t.treatment[i]);
            }
            line += report.Rounded(sum(l, j)) + std::string(4, ' ');
        }
        if (l == 1) {
            for (std::int32_t k = 1; k <= s.r; ++k)
                line += report.Rounded(t.replication[k]) + std::string(4, ' ');
            line += report.Rounded(t.G) + std::string(4, ' ');
        }
        report.Add(line);
    }
    return sum;
}

// "M" lines over the factor columns, then the "R" line of their ranges.
void LevelMeans(Report& report, const Table& sum, const Sizes& s, std::int32_t count)
{
    Table mean(s.q, s.w);
    for (std::int32_t l = 1; l <= s.q; ++l) {
        std::string line = "M" + std::to_string(l) + std::string(3, ' ');
        for (std::int32_t j = 1; j <= s.w; ++j) {
            mean(l, j) = Store(Div(sum(l, j), count));
            line += report.Rounded(mean(l, j)) + std::string(4, ' ');
        }
        report.Add(line);
    }
    std::string line = "R   ";
    for (std::int32_t j = 1; j <= s.w; ++j) {
        float largest = mean(1, j), smallest = mean(1, j);
        for (std::int32_t l = 2; l <= s.q; ++l) {
            if (mean(l, j) > largest)
                largest = mean(l, j);
            if (mean(l, j) < smallest)
                smallest = mean(l, j);
        }
        line += report.Rounded(static_cast<ext>(largest) - smallest) + std::string(4, ' ');
    }
    report.Add(line);
}

struct VarianceAnalysis {
    std::int32_t dfT, dfB, dfColumns = 0, dfE;
    float C, SST, SSB, MSB, SSColumns = 0, SSE, MSE, pB;
    ext FB;  // printed from the extended quotient; ftest gets it rounded
    std::vector<float> columnSS, columnMS;
    std::vector<std::int32_t> columnDf;
};

VarianceAnalysis Analyse(const Sizes& s, const Totals& t, const Table& sum, std::int32_t count)
{
    VarianceAnalysis v{};
    v.C = Store(Div(static_cast<ext>(t.G) * t.G, s.rn));
    v.SST = Store(static_cast<ext>(t.squares) - v.C);
    v.dfT = CountDifference(s.rn, 1);
    float replicationSquares = 0;
    for (std::int32_t k = 1; k <= s.r; ++k)
        replicationSquares = Store(static_cast<ext>(t.replication[k]) * t.replication[k] + replicationSquares);
    v.SSB = Store(Div(replicationSquares, s.n) - v.C);
    v.dfB = s.r - 1;
    v.MSB = Store(Div(v.SSB, v.dfB,
                      "with 1 replication the blocks (replications) have 0 degrees of freedom: at least 2 "
                      "replications are needed"));

    std::vector<float> levelSquares = Array<float>(s.m);
    for (std::int32_t j = 1; j <= s.m; ++j) {
        for (std::int32_t l = 1; l <= s.q; ++l)
            levelSquares[j] = Store(static_cast<ext>(sum(l, j)) * sum(l, j) + levelSquares[j]);
    }
    v.columnSS = Array<float>(s.m);
    v.columnMS = Array<float>(s.m);
    v.columnDf = Array<std::int32_t>(s.m);
    for (std::int32_t j = 1; j <= s.m; ++j) {
        v.columnSS[j] = Store(Div(levelSquares[j], count) - v.C);
        v.SSColumns = Store(static_cast<ext>(v.SSColumns) + v.columnSS[j]);
        v.columnDf[j] = s.q - 1;
        v.dfColumns = CountSum(v.dfColumns, v.columnDf[j]);
        v.columnMS[j] = Store(Div(v.columnSS[j], v.columnDf[j],
                                  "with 1 level per factor every column has 0 degrees of freedom: at least 2 "
                                  "levels are needed"));
    }
    v.SSE = Store(static_cast<ext>(v.SST) - v.SSB - v.SSColumns);
    v.dfE = CountDifference(CountDifference(v.dfT, v.dfB), v.dfColumns);
    // Columns that take more degrees of freedom than the replicated
    // treatments hold would give an error row with negative df.
    if (v.dfE < 0)
        throw SizeError("not an orthogonal layout: the error has " + std::to_string(v.dfE) +
                        " degrees of freedom, as the " + std::to_string(s.m) + " columns take " +
                        std::to_string(v.dfColumns) + " of the " +
                        std::to_string(CountDifference(v.dfT, v.dfB)) + " that " + std::to_string(s.n) +
                        " treatments in " + std::to_string(s.r) + " replications leave");
    v.MSE = Store(Div(v.SSE, v.dfE,
                      "the columns take every degree of freedom that the treatments in their replications leave, "
                      "so the error has 0: use fewer columns or more replications"));
    v.FB = Div(v.MSB, v.MSE,
               "the error mean square is 0: the replications and the columns account for every difference between "
               "the observations, so there is nothing to test against");
    v.pB = ftest(v.dfB, v.dfE, Store(v.FB));
    return v;
}

// Every rule is Q here, and F stands 9 blanks behind the mean square.
void VarianceTable(Report& report, const std::string& Q, const Sizes& s, const VarianceAnalysis& v, float alpha)
{
    constexpr int kFGap = 9;
    VarianceTableHeads(report, "    SOURCE                    SS            DF         MS           F", Q);
    VarianceRow(report, " BLOCK                 ", v.SSB, v.dfB, v.MSB, FCell{v.FB, v.pB, alpha, kFGap});
    for (std::int32_t j = 1; j <= s.m; ++j) {
        const ext F = Div(v.columnMS[j], v.MSE);
        const float p = ftest(v.columnDf[j], v.dfE, Store(F));
        const std::string label = j <= s.w ? " FACTOR          " + std::to_string(j) + "      "
                                           : " COLUMN          " + std::to_string(j - s.w) + "      ";
        VarianceRow(report, label, v.columnSS[j], v.columnDf[j], v.columnMS[j], FCell{F, p, alpha, kFGap});
    }
    VarianceRow(report, " ERROR            ", v.SSE, v.dfE, v.MSE);
    TotalRow(report, " TOTAL            ", v.SST, v.dfT);
    report.Add(Q);
    report.Add(PLegendLine(alpha, false, report.DecimalSeparator()));
    report.AddBlank(2);
}

}  // namespace

void RunOrthogonalDesign(const RunInputs& in, Report& report)
{
    const Sizes s = MakeSizes(in);

    DataHeading(report, 13);
    const Table layout = ReadEchoedRows(in, report, s.n, s.values, 0);
    // The rule follows the number of columns, not the values of an echoed row.
    const std::string Q = DashRule(40LL * s.m);
    report.Add(Q);
    report.Add("There are " + std::to_string(s.n) + " treatments, " + std::to_string(s.w) + "  factors, " +
               std::to_string(s.q) + " factor levels, " + std::to_string(s.m) + " columns, " + std::to_string(s.r) +
               " replications.");
    report.Add(Q);

    const std::int32_t count = CountPerLevel(s);
    WarnUnbalancedColumns(report, layout, s);
    Totals t{Array<float>(s.n), Array<float>(s.r)};
    LayoutTable(report, layout, s, t);
    const Table sum = LevelSums(report, layout, s, t);
    LevelMeans(report, sum, s, count);

    report.Add(Q);
    report.AddBlank();
    report.Add(Q);
    report.Add("SIGNIFICANCE TESTING");
    report.AddBlank();
    VarianceTableTitle(report);
    const VarianceAnalysis v = Analyse(s, t, sum, count);
    VarianceTable(report, Q, s, v, in.alpha);
}

}  // namespace orvane
