// The orthogonal design: n treatments with level codes 1..q in m columns (the
// first w carry the factors) and r replications taken as blocks. A column's
// sum of squares is the report's, sum over the levels of (level sum)² / count
// less the correction term, but formed from the treatments' deviations about
// the grand mean; in a balanced layout it is the usual between-levels sum.
#include <cmath>
#include <string>
#include <vector>

#include "model/internal.h"

namespace orvane::model {

AccurateAnalysis AnalyseOrthogonal(const ModelInputs& in);

namespace {

// Fetches one size by its position in the list of five and refuses anything below 1, so the
// divisions by n, q and r further down cannot meet a zero. The letter serves the error message
// only.
std::int32_t Size(const ModelInputs& in, std::size_t i, char letter)
{
    if (in.sizes.size() != 5)
        throw ModelError("the orthogonal design needs the five sizes n, w, q, m and r");
    if (in.sizes[i] < 1)
        throw ModelError("the size " + std::string(1, letter) + " is " + std::to_string(in.sizes[i]) +
                         "; it must be at least 1");
    return in.sizes[i];
}

}  // namespace

// Checks the layout, builds the table from the treatments' deviations, and only then forms
// residuals and tests the assumptions, so a tableOnly call skips that second half. Each
// treatment's row in the input holds its m level codes first and its r observations after them.
AccurateAnalysis AnalyseOrthogonal(const ModelInputs& in)
{
    const std::int64_t n = Size(in, 0, 'n'), w = Size(in, 1, 'w'), q = Size(in, 2, 'q'), m = Size(in, 3, 'm'),
                       r = Size(in, 4, 'r');
    const std::int64_t width = m + r, observations = r * n;
    if (static_cast<std::int64_t>(in.values.size()) != n * width)
        throw ModelError("the orthogonal design of these sizes reads " + std::to_string(n * width) +
                         " numbers, but " + std::to_string(in.values.size()) + " were given");
    if (w > m)
        throw ModelError("not an orthogonal layout: " + std::to_string(w) +
                         " factors need at least as many columns, but there are " + std::to_string(m));
    // With this settled, n / q is an exact integer wherever it is used below as the number of
    // treatments at a level.
    if (n % q != 0)
        throw ModelError("not an orthogonal layout: the " + std::to_string(n) + " treatments cannot share the " +
                         std::to_string(q) + " levels of a column equally");
    // For n = 9, q = 3, m = 4 and r = 3 this is 26 - 2 - 8 = 16. With r = 1 it is 8 - 0 - 8 = 0, a
    // saturated layout that is still accepted; only a negative count is refused.
    const std::int64_t dfE = (observations - 1) - (r - 1) - m * (q - 1);
    if (dfE < 0)
        throw ModelError("not an orthogonal layout: the error has " + std::to_string(dfE) +
                         " degrees of freedom, as the " + std::to_string(m) + " columns take " +
                         std::to_string(m * (q - 1)) + " of the " + std::to_string(observations - r) + " there are");

    auto code = [&](std::int64_t i, std::int64_t j) { return in.values[static_cast<std::size_t>(i * width + j)]; };
    auto value = [&](std::int64_t i, std::int64_t k) {
        return in.values[static_cast<std::size_t>(i * width + m + k)];
    };
    // The level a code stands for, or 0 for a code that is none of 1..q:
    // as the report reads it, in single precision.
    auto level = [&](std::int64_t i, std::int64_t j) -> std::int64_t {
        const float c = static_cast<float>(code(i, j));
        // Codes such as 2.5, q + 1 or NaN fail one of these comparisons and become level 0, which
        // has its own slot in the tables below and never counts as a real level.
        return (c >= 1 && c <= static_cast<float>(q) && c == std::floor(c)) ? static_cast<std::int64_t>(c) : 0;
    };

    long double sum = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        for (std::int64_t k = 0; k < r; ++k)
            sum += value(i, k);
    }
    // Working with deviations from a value close to the grand mean keeps the sums small, so their
    // squares lose fewer digits than squares of the raw totals would.
    const double shift = static_cast<double>(sum / observations);

    std::vector<double> treatment(static_cast<std::size_t>(n), 0.0), replication(static_cast<std::size_t>(r), 0.0);
    double E = 0, squares = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        for (std::int64_t k = 0; k < r; ++k) {
            const double d = static_cast<double>(value(i, k)) - shift;
            treatment[i] += d;
            replication[k] += d;
            squares += static_cast<double>(value(i, k)) * value(i, k);
        }
        E += treatment[i];
    }
    // The mean of the deviations, zero except for what rounding left in shift. The sums of squares
    // below subtract it as well.
    const double e = E / static_cast<double>(observations);
    double total = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        for (std::int64_t k = 0; k < r; ++k) {
            const double d = static_cast<double>(value(i, k)) - shift - e;
            total += d * d;
        }
    }
    double ssBlocks = 0;
    for (const double R : replication) {
        const double away = R / static_cast<double>(n) - e;
        ssBlocks += away * away;
    }
    ssBlocks *= static_cast<double>(n);

    // The observations behind one level of a balanced column: with r = 3, n = 9 and q = 3 it is 9.
    const double count = static_cast<double>(r) * static_cast<double>(n / q);
    // levelSum[j][l]: the deviations of the treatments whose column-j code is l.
    std::vector<std::vector<double>> levelSum(static_cast<std::size_t>(m), std::vector<double>(q + 1, 0.0));
    // The last figure is the position ERROR takes in this list, after BLOCK at 0 and the columns
    // at 1 to m. Adding or reordering rows means changing it too.
    std::vector<detail::RowFigures> rows{{"BLOCK", ssBlocks, r - 1, static_cast<int>(m) + 1}};
    double columnsSs = 0;
    for (std::int64_t j = 0; j < m; ++j) {
        std::vector<std::int64_t> seen(static_cast<std::size_t>(q) + 1, 0);
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t l = level(i, j);
            levelSum[j][l] += treatment[i];
            ++seen[l];
        }
        // Only an unbalanced column or codes outside 1..q leave the
        // first two terms; the report's formula keeps them.
        std::int64_t squaredCounts = 0;
        for (std::int64_t l = 1; l <= q; ++l)
            squaredCounts += seen[l] * seen[l];
        // What unequal level counts add per unit of shift squared. Codes 1, 1, 1, 2 with n = 4, q
        // = 2 and r = 1 give squared counts of 10 against 8, hence 2 / 4 * 2 = 1; two of each
        // level give 0.
        const double unbalance = static_cast<double>(r * q) / static_cast<double>(n) *
                                 static_cast<double>(squaredCounts - n * (n / q));
        // The cross term between shift and the level sums. Treatments without a valid code are
        // missing from the level sums but present in E, so they enter here with a minus sign.
        double linear = -levelSum[j][0], between = 0;
        for (std::int64_t l = 1; l <= q; ++l) {
            linear += (static_cast<double>(seen[l] * q) / static_cast<double>(n) - 1) * levelSum[j][l];
            between += levelSum[j][l] * levelSum[j][l] / count;
        }
        const double ss = shift * shift * unbalance + 2 * shift * linear + between -
                          E * E / static_cast<double>(observations);
        columnsSs += ss;
        const std::string label = j < w ? "FACTOR " + std::to_string(j + 1) : "COLUMN " + std::to_string(j + 1 - w);
        rows.push_back({label, ss, q - 1, static_cast<int>(m) + 1});
    }
    // The error is what remains after blocks and columns, so it must come after the loop has
    // gathered columnsSs.
    rows.push_back({"ERROR", total - ssBlocks - columnsSs, dfE});
    rows.push_back({"TOTAL", total, observations - 1, -1, true});

    AccurateAnalysis analysis{"orthogonal", in.sizes, in.alpha, {}, total, {}, {}, {}, {}, {}, {}, {}};
    detail::FinishTable(analysis, std::move(rows), squares);
    if (in.tableOnly)
        return analysis;
    if (in.checkpoint)
        in.checkpoint();

    // Residuals are formed if they are to be returned or if there are few enough for the
    // Shapiro-Wilk test. Otherwise the vector stays empty, and CheckAssumptions returns before
    // reading it.
    const bool keep = static_cast<std::size_t>(observations) <= in.residualLimit;
    std::vector<double> residuals;
    if (keep || observations <= detail::kMostShapiroWilk) {
        residuals.reserve(static_cast<std::size_t>(observations));
        for (std::int64_t i = 0; i < n; ++i) {
            double columns = 0;
            for (std::int64_t j = 0; j < m; ++j) {
                const std::int64_t l = level(i, j);
                if (l > 0)
                    columns += levelSum[j][l] / count - e;
            }
            for (std::int64_t k = 0; k < r; ++k) {
                // The block mean already contains e, and each column adds its level mean less e,
                // so e is counted once however many columns there are.
                const double fitted = replication[k] / static_cast<double>(n) + columns;
                residuals.push_back(static_cast<double>(value(i, k)) - shift - fitted);
            }
        }
    }
    detail::Groups groups;
    groups.values.reserve(static_cast<std::size_t>(observations));
    for (std::int64_t i = 0; i < n; ++i) {
        // Group i runs from start[i] up to start[i + 1], which is why one closing entry is added
        // after the loop.
        groups.start.push_back(i * r);
        for (std::int64_t k = 0; k < r; ++k)
            groups.values.push_back(value(i, k));
    }
    groups.start.push_back(observations);
    if (in.checkpoint)
        in.checkpoint();
    analysis.assumptions =
        detail::CheckAssumptions(groups, residuals, observations, detail::NoiseLevel(squares), in.checkpoint);
    if (in.checkpoint)
        in.checkpoint();
    if (keep) {
        for (std::int64_t i = 0; i < n; ++i) {
            for (std::int64_t k = 0; k < r; ++k)
                analysis.observed.push_back(value(i, k));
        }
        // The residuals are moved out only now, because CheckAssumptions above still reads them.
        // Fitted values are then observed less residual, so the three lists agree.
        analysis.residuals = std::move(residuals);
        for (std::size_t i = 0; i < analysis.observed.size(); ++i)
            analysis.fitted.push_back(analysis.observed[i] - analysis.residuals[i]);
    }
    return analysis;
}

}  // namespace orvane::model
