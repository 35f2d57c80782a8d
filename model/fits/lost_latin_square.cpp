// The Latin square that lost values: its rows, columns and treatments are
// not a full crossing, so the lost places' fill is solved over the square's
// own four margins (the missing-plot technique of lost_values.cpp).
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <random>

#include "model/runs/field_designs.h"
#include "model/internal.h"
#include "model/fits/layout_shape.h"
#include "model/fits/lost_system.h"

namespace orvane::model::detail {
namespace {

// The Latin square's margins: the grand mean, rows, columns, treatments.
constexpr std::size_t kLatinMargins = 4;

// The completed square's deviations under the model P = sum of c[s] A_s of
// the square's margins, and its residual sum of squares.
struct LatinFit {
    // Deviations from shift_, not raw values: observed places keep theirs and lost places hold the
    // model's own fitted values.
    std::vector<double> z;
    double rss;
};

// One object serves one analysis. The constructor splits the data and centres it, Run refuses
// squares that cannot be estimated and then builds system_, and Fit uses system_ to fill the lost
// places for whichever set of margins is being tested.
class LostLatinSquare {
public:
    // The values hold n * n treatment numbers followed by n * n observations, both row after row.
    // Only the second half may contain NaN, which marks a lost value.
    LostLatinSquare(const ModelInputs& in, std::int64_t n) : in_(in), n_(n), cells_(n * n)
    {
        const std::span<const double> codes = in.values.first(static_cast<std::size_t>(cells_));
        y_ = in.values.subspan(static_cast<std::size_t>(cells_));
        for (std::int64_t plot = 0; plot < cells_; ++plot) {
            // NaN codes are refused before the layout check and before the cast to an integer
            // below, which is undefined for NaN.
            if (std::isnan(codes[plot]))
                throw ModelError("number " + std::to_string(plot + 1) +
                                 " of the data, a treatment number of the Latin square's layout, is lost: the "
                                 "layout must be whole; only observations may be lost");
        }
        if (const std::optional<std::string> fault = LatinSquareFault(codes, n))
            throw ModelError(*fault);
        // Treatment numbers start at 1 in the data and at 0 here, so that they can index margins
        // and labels directly.
        for (std::int64_t plot = 0; plot < cells_; ++plot)
            treatment_.push_back(static_cast<std::int64_t>(codes[plot]) - 1);
        long double sum = 0;
        for (std::int64_t plot = 0; plot < cells_; ++plot) {
            if (std::isnan(y_[plot]))
                lost_.push_back(plot);
            else
                sum += y_[plot];
        }
        observed_ = cells_ - static_cast<std::int64_t>(lost_.size());
        // With nothing observed the shift is 0 rather than 0 / 0; Run then refuses the square
        // because its first row is wholly lost.
        shift_ = observed_ > 0 ? static_cast<double>(sum / observed_) : 0;
        deviations_.resize(static_cast<std::size_t>(cells_));
        // The 0 at a lost place is a placeholder that adds nothing to a margin's sum. Fit relies
        // on this to get the observed values' share of each margin mean.
        for (std::int64_t plot = 0; plot < cells_; ++plot)
            deviations_[plot] = std::isnan(y_[plot]) ? 0 : y_[plot] - shift_;
        names_ = {"rows", "columns", "treatments"};
        for (const std::string& name : names_)
            labels_.push_back(Labels(in, name, n));
    }

    AccurateAnalysis Run();

private:
    // Plots run row after row, so with n = 4 plot 6 lies in row 1, column 2, counted from 0.
    // Margin 0, the grand mean, has the single cell 0.
    std::int64_t CellOf(std::size_t margin, std::int64_t plot) const
    {
        switch (margin) {
        case 1: return plot / n_;
        case 2: return plot % n_;
        case 3: return treatment_[plot];
        default: return 0;
        }
    }
    void Check() const
    {
        if (in_.checkpoint)
            in_.checkpoint();
    }
    // The margins' means of a square's deviations.
    std::array<std::vector<double>, kLatinMargins> Means(const std::vector<double>& z) const
    {
        std::array<std::vector<double>, kLatinMargins> mean;
        mean[0].assign(1, 0.0);
        for (std::size_t s = 1; s < kLatinMargins; ++s)
            mean[s].assign(static_cast<std::size_t>(n_), 0.0);
        for (std::int64_t plot = 0; plot < cells_; ++plot) {
            for (std::size_t s = 0; s < kLatinMargins; ++s)
                mean[s][CellOf(s, plot)] += z[plot];
        }
        for (std::size_t s = 0; s < kLatinMargins; ++s) {
            // The divisor is the complete cell's size even where plots are lost. With n = 4, a row
            // with deviations 1, 2, 3 and one lost place gives 6 / 4 = 1.5, not 2: the projection
            // is defined on the complete square, and the fill makes up the rest.
            const double plots = s == 0 ? static_cast<double>(cells_) : static_cast<double>(n_);
            for (double& value : mean[s])
                value /= plots;
        }
        return mean;
    }
    // Fits the model with margin coefficients c to the observed values by completing the square
    // with the model's own fitted values. It reads system_, so Run must have built that first.
    LatinFit Fit(const std::vector<double>& c) const
    {
        // Means taken with zeros at the lost places make b the part of each lost place's fitted
        // value that comes from the observed plots; Solve adds the part the lost places owe to one
        // another.
        const std::array<std::vector<double>, kLatinMargins> gaps = Means(deviations_);
        std::vector<double> b(lost_.size(), 0.0);
        for (std::size_t i = 0; i < lost_.size(); ++i) {
            for (std::size_t s = 0; s < kLatinMargins; ++s)
                b[i] += c[s] * gaps[s][CellOf(s, lost_[i])];
        }
        const std::vector<double> x = system_->Solve(c, b, in_.checkpoint);
        LatinFit fit{deviations_, 0};
        for (std::size_t i = 0; i < lost_.size(); ++i)
            fit.z[lost_[i]] = x[i];
        const std::array<std::vector<double>, kLatinMargins> mean = Means(fit.z);
        for (std::int64_t plot = 0; plot < cells_; ++plot) {
            // Summing over the whole square still gives the observed plots' residual sum of
            // squares: a lost place holds its own fitted value, so its residual is zero up to the
            // solver's rounding.
            double residual = fit.z[plot];
            for (std::size_t s = 0; s < kLatinMargins; ++s)
                residual -= c[s] * mean[s][CellOf(s, plot)];
            fit.rss += residual * residual;
        }
        return fit;
    }

    // A reference, as y_ is a view: the inputs must outlive this object.
    const ModelInputs& in_;
    std::int64_t n_, cells_;
    std::span<const double> y_;
    std::vector<std::int64_t> treatment_;
    std::vector<std::int64_t> lost_;
    std::int64_t observed_ = 0;
    double shift_ = 0;
    std::vector<double> deviations_;
    std::vector<std::string> names_;
    std::vector<std::vector<std::string>> labels_;
    // Empty until Run has passed the checks on the lost places; Fit dereferences it without
    // testing.
    std::optional<LostSystem> system_;
};

// The refusals come first, then the fill, the table, the treatment means and the residuals.
// Callers that want only the table or the summary leave at the early returns.
AccurateAnalysis LostLatinSquare::Run()
{
    // A row, column or treatment wholly lost, or the square cut into parts
    // that share no observed plot, leaves effects that cannot be estimated.
    Links links(3 * n_);
    // Observed plots per level. seen[0] stays empty, and seen[3] later gives the treatments'
    // counts and group bounds.
    std::array<std::vector<std::int64_t>, kLatinMargins> seen;
    for (std::size_t s = 1; s < kLatinMargins; ++s)
        seen[s].assign(static_cast<std::size_t>(n_), 0);
    for (std::int64_t plot = 0; plot < cells_; ++plot) {
        if (std::isnan(y_[plot]))
            continue;
        for (std::size_t s = 1; s < kLatinMargins; ++s)
            ++seen[s][CellOf(s, plot)];
        // Rows are nodes 0 to n - 1, columns follow from n and treatments from 2n. With n = 4, a
        // plot in row 1, column 2, treatment 3 joins node 1 to 6 and to 11; column and treatment
        // are thereby linked through the row.
        links.Join(CellOf(1, plot), n_ + CellOf(2, plot));
        links.Join(CellOf(1, plot), 2 * n_ + CellOf(3, plot));
    }
    // A wholly lost level would also stand as a part of its own below; testing it first lets the
    // message name it. It also ensures that the later divisions by a treatment's count never meet
    // 0.
    for (std::size_t s = 1; s < kLatinMargins; ++s) {
        for (std::int64_t level = 0; level < n_; ++level) {
            if (seen[s][level] == 0)
                throw ModelError("every value of " + names_[s - 1] + " " + Quoted(labels_[s - 1][level]) +
                                 " is lost: its effect cannot be estimated; at least one of its values is needed");
        }
    }
    if (links.Parts() > 1)
        throw ModelError("the lost values cut the Latin square into parts that share no observed value: the "
                         "effects cannot be compared across the parts");
    const std::int64_t m = static_cast<std::int64_t>(lost_.size());
    // Each lost value costs the error one degree of freedom. With n = 4 there are 3 * 2 = 6, so
    // two lost leave 4; with n = 3 there are 2, so two lost are refused.
    CheckErrorDf("ERROR", (n_ - 1) * (n_ - 2), m);
    Check();

    std::vector<std::vector<std::int64_t>> cell(kLatinMargins);
    for (std::size_t s = 0; s < kLatinMargins; ++s) {
        for (const std::int64_t plot : lost_)
            cell[s].push_back(CellOf(s, plot));
    }
    system_.emplace(cell, std::vector<double>{static_cast<double>(cells_), static_cast<double>(n_),
                                              static_cast<double>(n_), static_cast<double>(n_)});
    // Mean plus three margin effects, each a margin mean less the grand mean, is rows + columns +
    // treatments - 2 * mean.
    const std::vector<double> full{-2, 1, 1, 1};
    // Unlike two crossed classifications, three whose every part is linked
    // may still be entangled (a row and a column met only at one observed
    // plot): then I - P_MM is singular and the fill's system, always
    // consistent, would hide it. A system with an arbitrary right-hand side
    // then keeps a residual that never settles.
    {
        // The seed is fixed so that the same data meet the same probe on each run of a build.
        std::mt19937_64 draw(26);
        std::uniform_real_distribution<double> uniform(-1, 1);
        std::vector<double> probe(lost_.size());
        for (double& value : probe)
            value = uniform(draw);
        try {
            // The solution is discarded; what matters is whether the solver settles or throws.
            system_->Solve(full, probe, in_.checkpoint);
        } catch (const ModelError&) {
            throw ModelError("the " + std::to_string(m) +
                             " lost values leave the effects of some rows, columns and treatments entangled: "
                             "the values observed cannot tell them apart");
        }
    }
    const LatinFit fit = Fit(full);
    Check();

    AccurateAnalysis analysis{std::string(in_.design), in_.sizes, in_.alpha, {}, 0, {}, {}, {}, {}, {}, {}, {}};
    for (std::size_t i = 0; i < lost_.size(); ++i) {
        const std::int64_t plot = lost_[i];
        // The position counts from 1 over the whole data, treatment numbers included: with n = 4,
        // plot 6 is number 16 + 6 + 1 = 23.
        analysis.lost.push_back({cells_ + plot + 1,
                                 {{names_[0], labels_[0][plot / n_]},
                                  {names_[1], labels_[1][plot % n_]},
                                  {names_[2], labels_[2][treatment_[plot]]}},
                                 shift_ + fit.z[plot]});
    }
    CheckLostShare(analysis, m, cells_);
    double total = 0, squares = 0;
    for (std::int64_t plot = 0; plot < cells_; ++plot) {
        if (!std::isnan(y_[plot])) {
            total += deviations_[plot] * deviations_[plot];
            squares += y_[plot] * y_[plot];
        }
    }
    analysis.totalSs = total;
    std::vector<RowFigures> rows;
    const std::array<std::string, 3> labels{"ROWS", "COLUMNS", "TREATMENTS"};
    for (std::size_t s = 1; s < kLatinMargins; ++s) {
        // Dropping a margin also takes back one subtraction of the grand mean: without rows the
        // coefficients are -1, 0, 1, 1.
        std::vector<double> without = full;
        without[s] = 0;
        without[0] = -1;
        // The sum of squares is the rise in residual when the term is left out and the lost places
        // are filled anew. Rounding could make a null rise slightly negative, hence the floor at
        // 0. The 3 is the index of the ERROR row, pushed fourth.
        rows.push_back({labels[s - 1], std::max(0.0, Fit(without).rss - fit.rss), n_ - 1, 3});
        Check();
    }
    rows.push_back({"ERROR", fit.rss, (n_ - 1) * (n_ - 2) - m});
    // The degrees of freedom add up: with n = 4 and two lost, 3 + 3 + 3 + 4 = 13 = 14 - 1. The
    // sums of squares need not, as the margins are no longer orthogonal on the observed plots.
    rows.push_back({"TOTAL", total, observed_ - 1, -1, true});
    FinishTable(analysis, std::move(rows), squares);
    if (in_.tableOnly)
        return analysis;

    const SourceLine& errorLine = analysis.table[3];
    FactorAnalysis factor{"treatments", errorLine.source, errorLine.ms.value_or(0), errorLine.df,
                          static_cast<std::int32_t>(n_), {}, {}, {}, {}, {}};
    std::vector<std::int64_t> levelOf;
    // Kept in the order of lost_, which is how MeanCovariance matches levels to the lost places.
    for (const std::int64_t plot : lost_)
        levelOf.push_back(treatment_[plot]);
    factor.meanCovariance = system_->MeanCovariance(full, 3, n_, levelOf, in_.checkpoint);
    Groups groups;
    groups.start.assign(static_cast<std::size_t>(n_) + 1, 0);
    for (std::int64_t t = 0; t < n_; ++t)
        groups.start[t + 1] = groups.start[t] + seen[3][t];
    groups.values.resize(static_cast<std::size_t>(observed_));
    {
        // Write positions, one per treatment, starting at each group's start. Counts 4, 3, 4, 3
        // give starts 0, 4, 7, 11, 14.
        std::vector<std::int64_t> next(groups.start.begin(), groups.start.end() - 1);
        for (std::int64_t plot = 0; plot < cells_; ++plot) {
            if (!std::isnan(y_[plot]))
                groups.values[next[treatment_[plot]]++] = y_[plot];
        }
    }
    // Treatment means come from the completed square, so they are adjusted for rows and columns;
    // the spreads below use the observed values about their own plain average.
    const std::array<std::vector<double>, kLatinMargins> mean = Means(fit.z);
    for (std::int64_t t = 0; t < n_; ++t) {
        const std::int64_t k = seen[3][t];
        double sum = 0, within = 0;
        for (std::int64_t i = groups.start[t]; i < groups.start[t + 1]; ++i)
            sum += groups.values[i] - shift_;
        for (std::int64_t i = groups.start[t]; i < groups.start[t + 1]; ++i)
            within += (groups.values[i] - shift_ - sum / k) * (groups.values[i] - shift_ - sum / k);
        const double sd = k > 1 ? std::sqrt(within / static_cast<double>(k - 1))
                                : std::numeric_limits<double>::quiet_NaN();
        // The covariance is in units of the error variance, so its diagonal is scaled by the error
        // mean square. Entry t * (n + 1) is the diagonal: with n = 4, t = 2 it is 10, row 2,
        // column 2.
        factor.levels.push_back({static_cast<std::int32_t>(t + 1), labels_[2][t], shift_ + mean[3][t], sd,
                                 std::sqrt(factor.errorMs * factor.meanCovariance[static_cast<std::size_t>(t * (n_ + 1))]),
                                 static_cast<std::int32_t>(k)});
    }
    // Comparisons need a positive error mean square, and must run before factor is moved away.
    if (errorLine.ms && *errorLine.ms > 0 && !in_.summaryOnly)
        ComparePairs(factor, in_.options, in_.checkpoint);
    analysis.factors.push_back(std::move(factor));
    if (in_.summaryOnly)
        return analysis;

    Check();
    std::vector<double> residuals;
    for (std::int64_t plot = 0; plot < cells_; ++plot) {
        // Lost places are left out, as their residuals are zero by construction. The rest stay in
        // plot order, matching the observed values listed below, whereas groups is ordered by
        // treatment.
        if (std::isnan(y_[plot]))
            continue;
        double residual = fit.z[plot];
        for (std::size_t s = 0; s < kLatinMargins; ++s)
            residual -= full[s] * mean[s][CellOf(s, plot)];
        residuals.push_back(residual);
    }
    analysis.assumptions = CheckAssumptions(groups, residuals, observed_, NoiseLevel(squares), in_.checkpoint);
    if (static_cast<std::size_t>(observed_) <= in_.residualLimit) {
        for (std::int64_t plot = 0; plot < cells_; ++plot) {
            if (!std::isnan(y_[plot]))
                analysis.observed.push_back(y_[plot]);
        }
        analysis.fitted.resize(residuals.size());
        for (std::size_t i = 0; i < residuals.size(); ++i)
            analysis.fitted[i] = analysis.observed[i] - residuals[i];
        // Moved last, because the fitted values above are computed from it.
        analysis.residuals = std::move(residuals);
    }
    return analysis;
}

}  // namespace

AccurateAnalysis AnalyseLostLatinSquare(const ModelInputs& in, std::int64_t n)
{
    return LostLatinSquare(in, n).Run();
}

}  // namespace orvane::model::detail
