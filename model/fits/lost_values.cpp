// Layouts that lost values: the missing-plot technique done exactly.
//
// Every design here is a complete balanced layout whose terms are mutually
// orthogonal, so a model made of some of them projects a complete table by
// P = sum over margins S of c_S A_S, A_S averaging over the cells of S. The
// least-squares fit of that model to the observed values alone equals its fit
// to the table completed with the model's own fitted values at the lost
// places (Yates 1933), which solve (I - P_MM) x = P_MO y_O: only the lost
// places are unknowns, and each product with P_MM touches the lost places'
// cells alone. A model's residual sum of squares on the observed values is
// then that of the completed table, and a term's test is the comparison of
// the models with and without it (Type III with sum-to-zero contrasts, as the
// terms' spaces are orthogonal in the complete layout).
//
// The least-squares means are margins of the completed table; with g_a the
// averaging vector of level a, their covariance over sigma^2 is
// g_a'g_b + g_a,M' (I - P_MM)^-1 g_b,M, as X(X_O'X_O)^-1 X' = P + P_.M (I - P_MM)^-1 P_M.
// for an orthonormal basis X of the model's space (Woodbury).
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "model/internal.h"
#include "model/fits/layout_shape.h"
#include "model/fits/lost_system.h"
#include "stats/shown_text.h"

namespace orvane::model {

namespace detail {

// Above this share of lost values the estimates carry little information.
constexpr double kManyLost = 0.10;

std::string Quoted(const std::string& label)
{
    return "\"" + ShownText(label, kShownLabel) + "\"";
}

void CheckLostShare(AccurateAnalysis& analysis, std::int64_t lost, std::int64_t plots)
{
    if (static_cast<double>(lost) > kManyLost * static_cast<double>(plots))
        analysis.warnings.push_back(std::to_string(lost) + " of the " + std::to_string(plots) + " values (" +
                                    NumberText(std::round(1000.0 * lost / plots) / 10) +
                                    " %) are lost: their estimates, and the tests and means that rest on "
                                    "them, carry little information");
}

void CheckErrorDf(const std::string& error, std::int64_t balancedDf, std::int64_t lost)
{
    if (balancedDf - lost < 1)
        throw ModelError(std::to_string(lost) + (lost == 1 ? " value is" : " values are") + " lost, but " + error +
                         " has only " + std::to_string(balancedDf) +
                         " degrees of freedom: it is left without any, and nothing can be tested");
}

namespace {

// The model of the fill: every term of the layout's indices but the last
// error line's.
std::vector<Mask> FullModel(const DesignShape& shape)
{
    Mask used = 0;
    for (const RowShape& row : shape.rows) {
        for (const Mask term : row.terms)
            used |= term;
    }
    for (const Mask term : shape.residualTerms)
        used |= term;
    std::vector<Mask> terms;
    for (Mask term = 1; term <= used; ++term) {
        if ((term & ~used) == 0 &&
            std::find(shape.residualTerms.begin(), shape.residualTerms.end(), term) == shape.residualTerms.end())
            terms.push_back(term);
    }
    return terms;
}

std::vector<Mask> Without(std::vector<Mask> terms, const std::vector<Mask>& dropped)
{
    std::erase_if(terms, [&](Mask t) { return std::find(dropped.begin(), dropped.end(), t) != dropped.end(); });
    return terms;
}

// The margins' coefficients of the projection onto the mean and `terms`:
// each term's effect is its margin's means by inclusion and exclusion.
std::vector<double> Coefficients(const std::vector<Mask>& terms)
{
    std::vector<double> c(kAllIndices + 1, 0.0);
    c[0] = 1;
    for (const Mask term : terms) {
        for (Mask subset = term;; subset = (subset - 1) & term) {
            c[subset] += std::popcount(term ^ subset) % 2 == 0 ? 1 : -1;
            if (subset == 0)
                break;
        }
    }
    return c;
}

class LostLayout {
public:
    LostLayout(const ModelInputs& in, const DesignShape& shape)
        : in_(in), shape_(shape), names_(shape.lost->indexNames.begin(), shape.lost->indexNames.end()),
          plots_(shape.size[0] * shape.size[1] * shape.size[2] * shape.size[3])
    {
        long double sum = 0;
        for (std::int64_t i = 0; i < plots_; ++i) {
            if (std::isnan(in.values[i]))
                lost_.push_back(i);
            else
                sum += in.values[i];
        }
        observed_ = plots_ - static_cast<std::int64_t>(lost_.size());
        shift_ = observed_ > 0 ? static_cast<double>(sum / observed_) : 0;
        deviations_.resize(static_cast<std::size_t>(plots_));
        for (std::int64_t i = 0; i < plots_; ++i)
            deviations_[i] = std::isnan(in.values[i]) ? 0 : in.values[i] - shift_;
        for (std::size_t d = 0; d < names_.size(); ++d)
            labels_.push_back(Labels(in, names_[d], shape.size[d]));
    }

    AccurateAnalysis Run();

private:
    void Check() const
    {
        if (in_.checkpoint)
            in_.checkpoint();
    }
    // "A "1" x B "2"": the cell of `mask` holding the plot.
    std::string Place(Mask mask, std::int64_t plot) const
    {
        std::string text;
        std::int64_t rest = plot;
        std::array<std::int64_t, kIndices> at{};
        for (int d = kIndices - 1; d >= 0; --d) {
            at[d] = rest % shape_.size[d];
            rest /= shape_.size[d];
        }
        for (std::size_t d = 0; d < names_.size(); ++d) {
            if (mask & (1u << d))
                text += (text.empty() ? "" : " x ") + names_[d] + " " + Quoted(labels_[d][at[d]]);
        }
        return text;
    }
    void RefuseWhollyLost(const Decomposition& layout, const std::vector<Mask>& margins) const;
    void RefuseUnlinked(const Decomposition& layout, Mask a, Mask b, std::int64_t expected) const;
    // The fill of the model of `terms`, the completed table's deviations.
    std::vector<double> Completed(const std::vector<Mask>& terms, const Decomposition& gaps) const;
    // The residual sum of squares of the model of `terms` fitted to the observed values.
    double Rss(const std::vector<Mask>& terms, const Decomposition& gaps) const
    {
        const std::vector<double> z = Completed(terms, gaps);
        return CompletedRss(terms, Decomposition(z, shape_.size));
    }
    // The same from the model's completed table.
    static double CompletedRss(const std::vector<Mask>& terms, const Decomposition& completed)
    {
        double rss = 0;
        for (Mask term = 1; term <= kAllIndices; ++term) {
            if (std::find(terms.begin(), terms.end(), term) == terms.end())
                rss += completed.TermSs(term);
        }
        return rss;
    }

    const ModelInputs& in_;
    const DesignShape& shape_;
    std::vector<std::string> names_;
    std::vector<std::vector<std::string>> labels_;
    std::int64_t plots_, observed_ = 0;
    std::vector<std::int64_t> lost_;
    double shift_ = 0;
    std::vector<double> deviations_;  // about shift_, 0 at the lost places
    std::optional<LostSystem> system_;
};

void LostLayout::RefuseWhollyLost(const Decomposition& layout, const std::vector<Mask>& margins) const
{
    for (const Mask mask : margins) {
        std::vector<std::int64_t> seen(static_cast<std::size_t>(layout.Cells(mask)), 0);
        for (std::int64_t i = 0; i < plots_; ++i) {
            if (!std::isnan(in_.values[i]))
                ++seen[layout.CellOf(mask, i)];
        }
        for (const std::int64_t plot : lost_) {
            if (seen[layout.CellOf(mask, plot)] == 0)
                throw ModelError("every value of " + Place(mask, plot) +
                                 " is lost: its effect cannot be estimated; at least one of its values is needed");
        }
    }
}

void LostLayout::RefuseUnlinked(const Decomposition& layout, Mask a, Mask b, std::int64_t expected) const
{
    const std::int64_t cellsA = layout.Cells(a);
    Links links(cellsA + layout.Cells(b));
    for (std::int64_t i = 0; i < plots_; ++i) {
        if (!std::isnan(in_.values[i]))
            links.Join(layout.CellOf(a, i), cellsA + layout.CellOf(b, i));
    }
    if (links.Parts() > expected)
        throw ModelError("the lost values cut the layout into parts that share no observed value (" +
                         Place(a, lost_.front()) + " and the others of its part stand apart): the "
                         "effects cannot be compared across the parts");
}

std::vector<double> LostLayout::Completed(const std::vector<Mask>& terms, const Decomposition& gaps) const
{
    const std::vector<double> c = Coefficients(terms);
    std::vector<double> b(lost_.size(), 0.0);
    for (std::size_t i = 0; i < lost_.size(); ++i) {
        for (Mask s = 0; s <= kAllIndices; ++s) {
            if (c[s] != 0)
                b[i] += c[s] * gaps.CellMean(s, gaps.CellOf(s, lost_[i]));
        }
    }
    const std::vector<double> x = system_->Solve(c, b, in_.checkpoint);
    std::vector<double> z = deviations_;
    for (std::size_t i = 0; i < lost_.size(); ++i)
        z[lost_[i]] = x[i];
    return z;
}

AccurateAnalysis LostLayout::Run()
{
    const Decomposition gaps(deviations_, shape_.size);
    const LostValueRules& rules = *shape_.lost;
    const bool split = rules.mainPlotStratum;
    RefuseWhollyLost(gaps, rules.notWhollyLost);
    for (const LinkedMargins& linked : rules.linked)
        RefuseUnlinked(gaps, linked.a, linked.b,
                       linked.partsIndex < 0 ? 1 : shape_.size[static_cast<std::size_t>(linked.partsIndex)]);
    const std::int64_t m = static_cast<std::int64_t>(lost_.size());
    std::int64_t errorDf = 0;
    for (const Mask term : shape_.residualTerms)
        errorDf += gaps.TermDf(term);
    CheckErrorDf(shape_.rows[static_cast<std::size_t>(shape_.factors.back().errorRow)].label, errorDf, m);
    Check();

    std::vector<std::vector<std::int64_t>> cell(kAllIndices + 1);
    std::vector<double> perCell(kAllIndices + 1);
    for (Mask s = 0; s <= kAllIndices; ++s) {
        perCell[s] = static_cast<double>(plots_ / gaps.Cells(s));
        for (const std::int64_t plot : lost_)
            cell[s].push_back(gaps.CellOf(s, plot));
    }
    system_.emplace(cell, std::move(perCell));

    const std::vector<Mask> full = FullModel(shape_);
    const std::vector<double> z = Completed(full, gaps);
    const Decomposition filled(z, shape_.size);
    Check();
    AccurateAnalysis analysis{std::string(in_.design), in_.sizes, in_.alpha, {}, 0, {}, {}, {}, {}, {}, {}, {}};
    for (std::size_t i = 0; i < lost_.size(); ++i) {
        LostValue value{lost_[i] + 1, {}, shift_ + z[lost_[i]]};
        std::int64_t rest = lost_[i];
        std::array<std::int64_t, kIndices> at{};
        for (int d = kIndices - 1; d >= 0; --d) {
            at[d] = rest % shape_.size[d];
            rest /= shape_.size[d];
        }
        for (std::size_t d = 0; d < names_.size(); ++d)
            value.place.emplace_back(names_[d], labels_[d][at[d]]);
        analysis.lost.push_back(std::move(value));
    }
    CheckLostShare(analysis, m, plots_);

    // The observed values about their mean.
    double total = 0, squares = 0;
    for (std::int64_t i = 0; i < plots_; ++i) {
        if (!std::isnan(in_.values[i])) {
            total += deviations_[i] * deviations_[i];
            squares += in_.values[i] * in_.values[i];
        }
    }
    analysis.totalSs = total;

    const double fullRss = CompletedRss(full, filled);
    std::vector<RowFigures> rows;
    for (std::size_t r = 0; r < shape_.rows.size(); ++r) {
        const RowShape& row = shape_.rows[r];
        Check();
        RowFigures figures{row.label, 0, 0, row.testedAgainst, row.total};
        for (const Mask term : row.terms)
            figures.df += gaps.TermDf(term);
        if (row.total) {
            figures.ss = total;
            figures.df = observed_ - 1;
        } else if (row.terms == shape_.residualTerms) {
            figures.ss = fullRss;
            figures.df -= m;
        } else if (split && r < 3) {
            // The main plots' stratum: blocks, main treatments and error (a)
            // of the completed table, as the textbooks have it.
            for (const Mask term : row.terms)
                figures.ss += filled.TermSs(term);
        } else if (split && row.terms == std::vector<Mask>{I1}) {
            // The sub-treatments after the main plots, before the interaction.
            const std::vector<Mask> mainPlots = Without(full, {I1, I0 | I1});
            figures.ss = Rss(mainPlots, gaps) - Rss(Without(full, {I0 | I1}), gaps);
        } else {
            figures.ss = Rss(Without(full, row.terms), gaps) - fullRss;
        }
        figures.ss = std::max(0.0, figures.ss);
        rows.push_back(std::move(figures));
    }
    FinishTable(analysis, std::move(rows), squares);
    if (in_.tableOnly)
        return analysis;

    // The observed values of each level, for the counts and spreads.
    const std::vector<double> fullC = Coefficients(full);
    for (const FactorShape& factorShape : shape_.factors) {
        Check();
        const Mask mask = 1u << factorShape.index;
        const std::int64_t levels = gaps.Cells(mask);
        const SourceLine& error = analysis.table[static_cast<std::size_t>(factorShape.errorRow)];
        FactorAnalysis factor{factorShape.name, error.source, error.ms.value_or(0), error.df,
                              static_cast<std::int32_t>(plots_ / levels), {}, {}, {}, {}, {}};
        std::vector<double> sum(static_cast<std::size_t>(levels), 0.0), within(sum);
        std::vector<std::int32_t> count(static_cast<std::size_t>(levels), 0);
        for (std::int64_t i = 0; i < plots_; ++i) {
            if (!std::isnan(in_.values[i])) {
                const std::int64_t level = gaps.CellOf(mask, i);
                sum[level] += deviations_[i];
                ++count[level];
            }
        }
        for (std::int64_t i = 0; i < plots_; ++i) {
            if (!std::isnan(in_.values[i])) {
                const std::int64_t level = gaps.CellOf(mask, i);
                const double away = deviations_[i] - sum[level] / count[level];
                within[level] += away * away;
            }
        }
        // The main treatments of a split plot rest on error (a) of the
        // completed table: their means keep the balanced standard error.
        const bool balanced = split && factorShape.index == 0;
        if (!balanced) {
            std::vector<std::int64_t> levelOf;
            for (const std::int64_t plot : lost_)
                levelOf.push_back(gaps.CellOf(mask, plot));
            factor.meanCovariance = system_->MeanCovariance(fullC, mask, levels, levelOf, in_.checkpoint);
        }
        for (std::int64_t level = 0; level < levels; ++level) {
            const std::int32_t k = count[level];
            const double sd = k > 1 ? std::sqrt(within[level] / (k - 1)) : std::numeric_limits<double>::quiet_NaN();
            const double se = balanced ? sd / std::sqrt(static_cast<double>(k))
                                       : std::sqrt(factor.errorMs *
                                                   factor.meanCovariance[static_cast<std::size_t>(level * (levels + 1))]);
            factor.levels.push_back({static_cast<std::int32_t>(level + 1), labels_[factorShape.index][level],
                                     shift_ + filled.CellMean(mask, level), sd, se, k});
        }
        if (error.ms && *error.ms > 0 && !in_.summaryOnly)
            ComparePairs(factor, in_.options, in_.checkpoint);
        analysis.factors.push_back(std::move(factor));
    }

    if (shape_.rowFactor >= 0) {
        const FactorShape& rowShape = shape_.factors[static_cast<std::size_t>(shape_.rowFactor)];
        const FactorShape& columnShape = shape_.factors[static_cast<std::size_t>(shape_.columnFactor)];
        CellMeans cells{rowShape.name, columnShape.name, labels_[rowShape.index], labels_[columnShape.index], {}};
        const Mask both = (1u << rowShape.index) | (1u << columnShape.index);
        const std::int64_t columns = shape_.size[columnShape.index];
        for (std::int64_t i = 0; i < shape_.size[rowShape.index]; ++i) {
            cells.mean.emplace_back();
            for (std::int64_t j = 0; j < columns; ++j)
                cells.mean.back().push_back(shift_ + filled.CellMean(both, i * columns + j));
        }
        analysis.interaction = std::move(cells);
    }
    if (in_.summaryOnly)
        return analysis;

    Check();
    const bool keep = static_cast<std::size_t>(observed_) <= in_.residualLimit;
    const std::vector<double> all =
        keep || observed_ <= kMostShapiroWilk ? filled.Residuals(shape_.residualTerms) : std::vector<double>{};
    std::vector<double> residuals;
    if (!all.empty()) {
        residuals.reserve(static_cast<std::size_t>(observed_));
        for (std::int64_t i = 0; i < plots_; ++i) {
            if (!std::isnan(in_.values[i]))
                residuals.push_back(all[i]);
        }
    }
    Check();
    Groups groups;
    {
        const std::int64_t cells = gaps.Cells(shape_.groups);
        std::vector<std::int64_t> size(static_cast<std::size_t>(cells), 0);
        for (std::int64_t i = 0; i < plots_; ++i) {
            if (!std::isnan(in_.values[i]))
                ++size[gaps.CellOf(shape_.groups, i)];
        }
        groups.start.assign(static_cast<std::size_t>(cells) + 1, 0);
        for (std::int64_t g = 0; g < cells; ++g)
            groups.start[g + 1] = groups.start[g] + size[g];
        groups.values.resize(static_cast<std::size_t>(observed_));
        std::vector<std::int64_t> next(groups.start.begin(), groups.start.end() - 1);
        for (std::int64_t i = 0; i < plots_; ++i) {
            if (!std::isnan(in_.values[i]))
                groups.values[next[gaps.CellOf(shape_.groups, i)]++] = in_.values[i];
        }
    }
    analysis.assumptions = CheckAssumptions(groups, residuals, observed_, NoiseLevel(squares), in_.checkpoint);
    Check();
    if (keep) {
        analysis.residuals = std::move(residuals);
        for (std::int64_t i = 0; i < plots_; ++i) {
            if (!std::isnan(in_.values[i]))
                analysis.observed.push_back(in_.values[i]);
        }
        analysis.fitted.resize(analysis.residuals.size());
        for (std::size_t i = 0; i < analysis.residuals.size(); ++i)
            analysis.fitted[i] = analysis.observed[i] - analysis.residuals[i];
    }
    return analysis;
}


}  // namespace

AccurateAnalysis AnalyseLostLayout(const ModelInputs& in, const DesignShape& shape)
{
    if (shape.lost == nullptr || shape.lost->indexNames.empty())
        throw ModelError("the " + std::string(in.design) + " design cannot analyse lost values");
    return LostLayout(in, shape).Run();
}

}  // namespace detail
}  // namespace orvane::model
