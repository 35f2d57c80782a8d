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
#include <random>
#include <unordered_map>

#include "model/field_designs.h"
#include "model/internal.h"
#include "model/layout_shape.h"
#include "stats/shown_text.h"

namespace orvane::model {

namespace detail {
namespace {

// Above this share of lost values the estimates carry little information.
constexpr double kManyLost = 0.10;

// The lost places' cells in each margin of a layout, renumbered among
// themselves, and the operator I - P_MM of a model given by its margins'
// coefficients.
class LostSystem {
public:
    // cell[s][i]: the cell of margin s holding lost place i; plots[s]: the
    // plots of each cell of margin s in the complete layout.
    LostSystem(const std::vector<std::vector<std::int64_t>>& cell, std::vector<double> plots)
        : plots_(std::move(plots)), local_(cell.size()), distinct_(cell.size())
    {
        for (std::size_t s = 0; s < cell.size(); ++s) {
            std::unordered_map<std::int64_t, std::int32_t> number;
            local_[s].reserve(cell[s].size());
            for (const std::int64_t c : cell[s]) {
                const auto [at, added] = number.try_emplace(c, static_cast<std::int32_t>(number.size()));
                local_[s].push_back(at->second);
            }
            distinct_[s] = static_cast<std::int32_t>(number.size());
        }
    }

    std::size_t Lost() const { return local_.empty() ? 0 : local_[0].size(); }

    // out = (I - P_MM) x for the model P = sum of c[s] A_s.
    void Apply(const std::vector<double>& c, std::span<const double> x, std::vector<double>& out) const
    {
        out.assign(x.begin(), x.end());
        for (std::size_t s = 0; s < c.size(); ++s) {
            if (c[s] == 0)
                continue;
            sums_.assign(static_cast<std::size_t>(distinct_[s]), 0.0);
            const std::vector<std::int32_t>& local = local_[s];
            for (std::size_t i = 0; i < x.size(); ++i)
                sums_[local[i]] += x[i];
            const double factor = c[s] / plots_[s];
            for (std::size_t i = 0; i < x.size(); ++i)
                out[i] -= factor * sums_[local[i]];
        }
    }

    // x with (I - P_MM) x = b, by conjugate gradients: I - P_MM is symmetric
    // and positive definite wherever the model is estimable from the
    // observed values, which the callers check before.
    std::vector<double> Solve(const std::vector<double>& c, const std::vector<double>& b,
                              const std::function<void()>& check) const
    {
        const std::size_t m = b.size();
        std::vector<double> x(m, 0.0), r = b, p = r, q;
        double rr = std::inner_product(r.begin(), r.end(), r.begin(), 0.0);
        const double target = rr * 1e-28;
        // In exact arithmetic the solution comes within as many steps as
        // I - P_MM has distinct eigenvalues, at most m; rounding may ask a
        // few more. The layouts here take 7 to 20 (10^4 lost of 10^6 in a
        // randomized block: 7): the bound keeps a nearly singular system,
        // whose residual stalls, from running for hours.
        const std::size_t most = std::min<std::size_t>(2 * m + 100, 5000);
        for (std::size_t step = 0; rr > target && rr > 0; ++step) {
            if (step == most) {
                if (rr <= target * 1e10)
                    break;
                throw ModelError("the estimates of the " + std::to_string(m) +
                                 " lost values did not settle: the observed values hardly determine the model");
            }
            if (check && step % 32 == 31)
                check();
            Apply(c, p, q);
            const double pq = std::inner_product(p.begin(), p.end(), q.begin(), 0.0);
            if (!(pq > 0))
                throw ModelError("the observed values do not determine the model's estimates of the " +
                                 std::to_string(m) + " lost values");
            const double alpha = rr / pq;
            for (std::size_t i = 0; i < m; ++i) {
                x[i] += alpha * p[i];
                r[i] -= alpha * q[i];
            }
            const double next = std::inner_product(r.begin(), r.end(), r.begin(), 0.0);
            for (std::size_t i = 0; i < m; ++i)
                p[i] = r[i] + next / rr * p[i];
            rr = next;
        }
        return x;
    }

    // The covariance over sigma^2 of the least-squares means of a factor
    // whose levels are the cells of margin s, k x k row after row.
    std::vector<double> MeanCovariance(const std::vector<double>& c, std::size_t s, std::int64_t levels,
                                       const std::vector<std::int64_t>& levelOf,
                                       const std::function<void()>& check) const
    {
        const std::size_t k = static_cast<std::size_t>(levels), m = Lost();
        const double r = plots_[s];
        std::vector<double> v(k * k, 0.0);
        for (std::size_t a = 0; a < k; ++a)
            v[a * k + a] = 1 / r;
        std::vector<bool> holds(k, false);
        for (const std::int64_t level : levelOf)
            holds[static_cast<std::size_t>(level)] = true;
        std::vector<double> g(m);
        for (std::size_t b = 0; b < k; ++b) {
            if (!holds[b])
                continue;
            if (check)
                check();
            for (std::size_t i = 0; i < m; ++i)
                g[i] = static_cast<std::size_t>(levelOf[i]) == b ? 1 / r : 0.0;
            const std::vector<double> w = Solve(c, g, check);
            for (std::size_t i = 0; i < m; ++i)
                v[static_cast<std::size_t>(levelOf[i]) * k + b] += w[i] / r;
        }
        // The solves' rounding aside, the matrix is symmetric.
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = a + 1; b < k; ++b)
                v[a * k + b] = v[b * k + a] = (v[a * k + b] + v[b * k + a]) / 2;
        }
        return v;
    }

private:
    std::vector<double> plots_;
    std::vector<std::vector<std::int32_t>> local_;
    std::vector<std::int32_t> distinct_;
    mutable std::vector<double> sums_;
};

// Joins the cells of two margins that share an observed plot; the model
// with both is estimable exactly when they fall into `expected` parts.
class Links {
public:
    explicit Links(std::int64_t nodes) : parent_(static_cast<std::size_t>(nodes))
    {
        std::iota(parent_.begin(), parent_.end(), 0);
    }
    void Join(std::int64_t a, std::int64_t b) { parent_[Root(a)] = Root(b); }
    std::int64_t Parts()
    {
        std::int64_t parts = 0;
        for (std::size_t i = 0; i < parent_.size(); ++i)
            parts += Root(static_cast<std::int64_t>(i)) == static_cast<std::int64_t>(i);
        return parts;
    }

private:
    std::int64_t Root(std::int64_t i)
    {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }
    std::vector<std::int64_t> parent_;
};

// A label within a message: its control bytes escaped, a long one cut.
std::string Quoted(const std::string& label)
{
    return "\"" + ShownText(label, kShownLabel) + "\"";
}

// The warning of many lost values, the refusal of an error left without
// degrees of freedom: the same for every design.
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

// The design's indices by name, in reading order.
std::vector<std::string> IndexNames(std::string_view design)
{
    if (design == "complete")
        return {"treatments", "replications"};
    if (design == "block")
        return {"treatments", "blocks"};
    if (design == "two-factor")
        return {"A", "replications", "B"};
    if (design == "two-factor-block")
        return {"A", "B", "blocks"};
    return {"main-treatments", "sub-treatments", "blocks"};  // split
}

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
        : in_(in), shape_(shape), names_(IndexNames(in.design)),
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
    const std::int64_t n = shape_.size[0];
    const std::string_view design = in_.design;
    const bool split = design == "split";
    if (design == "complete")
        RefuseWhollyLost(gaps, {I0});
    else if (design == "block") {
        RefuseWhollyLost(gaps, {I0, I1});
        RefuseUnlinked(gaps, I0, I1, 1);
    } else if (design == "two-factor")
        RefuseWhollyLost(gaps, {I0, I2, I0 | I2});
    else if (design == "two-factor-block") {
        RefuseWhollyLost(gaps, {I0, I1, I2, I0 | I1});
        RefuseUnlinked(gaps, I0 | I1, I2, 1);
    } else {
        RefuseWhollyLost(gaps, {I0, I1, I2, I0 | I2, I0 | I1});
        RefuseUnlinked(gaps, I0 | I2, I0 | I1, n);
    }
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
    AccurateAnalysis analysis{std::string(design), in_.sizes, in_.alpha, {}, 0, {}, {}, {}, {}, {}, {}, {}};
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


// The Latin square's margins: the grand mean, rows, columns, treatments.
constexpr std::size_t kLatinMargins = 4;

// The completed square's deviations under the model P = sum of c[s] A_s of
// the square's margins, and its residual sum of squares.
struct LatinFit {
    std::vector<double> z;
    double rss;
};

class LostLatinSquare {
public:
    LostLatinSquare(const ModelInputs& in, std::int64_t n) : in_(in), n_(n), cells_(n * n)
    {
        const std::span<const double> codes = in.values.first(static_cast<std::size_t>(cells_));
        y_ = in.values.subspan(static_cast<std::size_t>(cells_));
        for (std::int64_t plot = 0; plot < cells_; ++plot) {
            if (std::isnan(codes[plot]))
                throw ModelError("number " + std::to_string(plot + 1) +
                                 " of the data, a treatment number of the Latin square's layout, is lost: the "
                                 "layout must be whole; only observations may be lost");
        }
        if (const std::optional<std::string> fault = LatinSquareFault(codes, n))
            throw ModelError(*fault);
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
        shift_ = observed_ > 0 ? static_cast<double>(sum / observed_) : 0;
        deviations_.resize(static_cast<std::size_t>(cells_));
        for (std::int64_t plot = 0; plot < cells_; ++plot)
            deviations_[plot] = std::isnan(y_[plot]) ? 0 : y_[plot] - shift_;
        names_ = {"rows", "columns", "treatments"};
        for (const std::string& name : names_)
            labels_.push_back(Labels(in, name, n));
    }

    AccurateAnalysis Run();

private:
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
            const double plots = s == 0 ? static_cast<double>(cells_) : static_cast<double>(n_);
            for (double& value : mean[s])
                value /= plots;
        }
        return mean;
    }
    LatinFit Fit(const std::vector<double>& c) const
    {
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
            double residual = fit.z[plot];
            for (std::size_t s = 0; s < kLatinMargins; ++s)
                residual -= c[s] * mean[s][CellOf(s, plot)];
            fit.rss += residual * residual;
        }
        return fit;
    }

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
    std::optional<LostSystem> system_;
};

AccurateAnalysis LostLatinSquare::Run()
{
    // A row, column or treatment wholly lost, or the square cut into parts
    // that share no observed plot, leaves effects that cannot be estimated.
    Links links(3 * n_);
    std::array<std::vector<std::int64_t>, kLatinMargins> seen;
    for (std::size_t s = 1; s < kLatinMargins; ++s)
        seen[s].assign(static_cast<std::size_t>(n_), 0);
    for (std::int64_t plot = 0; plot < cells_; ++plot) {
        if (std::isnan(y_[plot]))
            continue;
        for (std::size_t s = 1; s < kLatinMargins; ++s)
            ++seen[s][CellOf(s, plot)];
        links.Join(CellOf(1, plot), n_ + CellOf(2, plot));
        links.Join(CellOf(1, plot), 2 * n_ + CellOf(3, plot));
    }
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
    CheckErrorDf("ERROR", (n_ - 1) * (n_ - 2), m);
    Check();

    std::vector<std::vector<std::int64_t>> cell(kLatinMargins);
    for (std::size_t s = 0; s < kLatinMargins; ++s) {
        for (const std::int64_t plot : lost_)
            cell[s].push_back(CellOf(s, plot));
    }
    system_.emplace(cell, std::vector<double>{static_cast<double>(cells_), static_cast<double>(n_),
                                              static_cast<double>(n_), static_cast<double>(n_)});
    const std::vector<double> full{-2, 1, 1, 1};
    // Unlike two crossed classifications, three whose every part is linked
    // may still be entangled (a row and a column met only at one observed
    // plot): then I - P_MM is singular and the fill's system, always
    // consistent, would hide it. A system with an arbitrary right-hand side
    // then keeps a residual that never settles.
    {
        std::mt19937_64 draw(26);
        std::uniform_real_distribution<double> uniform(-1, 1);
        std::vector<double> probe(lost_.size());
        for (double& value : probe)
            value = uniform(draw);
        try {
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
        std::vector<double> without = full;
        without[s] = 0;
        without[0] = -1;
        rows.push_back({labels[s - 1], std::max(0.0, Fit(without).rss - fit.rss), n_ - 1, 3});
        Check();
    }
    rows.push_back({"ERROR", fit.rss, (n_ - 1) * (n_ - 2) - m});
    rows.push_back({"TOTAL", total, observed_ - 1, -1, true});
    FinishTable(analysis, std::move(rows), squares);
    if (in_.tableOnly)
        return analysis;

    const SourceLine& errorLine = analysis.table[3];
    FactorAnalysis factor{"treatments", errorLine.source, errorLine.ms.value_or(0), errorLine.df,
                          static_cast<std::int32_t>(n_), {}, {}, {}, {}, {}};
    std::vector<std::int64_t> levelOf;
    for (const std::int64_t plot : lost_)
        levelOf.push_back(treatment_[plot]);
    factor.meanCovariance = system_->MeanCovariance(full, 3, n_, levelOf, in_.checkpoint);
    Groups groups;
    groups.start.assign(static_cast<std::size_t>(n_) + 1, 0);
    for (std::int64_t t = 0; t < n_; ++t)
        groups.start[t + 1] = groups.start[t] + seen[3][t];
    groups.values.resize(static_cast<std::size_t>(observed_));
    {
        std::vector<std::int64_t> next(groups.start.begin(), groups.start.end() - 1);
        for (std::int64_t plot = 0; plot < cells_; ++plot) {
            if (!std::isnan(y_[plot]))
                groups.values[next[treatment_[plot]]++] = y_[plot];
        }
    }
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
        factor.levels.push_back({static_cast<std::int32_t>(t + 1), labels_[2][t], shift_ + mean[3][t], sd,
                                 std::sqrt(factor.errorMs * factor.meanCovariance[static_cast<std::size_t>(t * (n_ + 1))]),
                                 static_cast<std::int32_t>(k)});
    }
    if (errorLine.ms && *errorLine.ms > 0 && !in_.summaryOnly)
        ComparePairs(factor, in_.options, in_.checkpoint);
    analysis.factors.push_back(std::move(factor));
    if (in_.summaryOnly)
        return analysis;

    Check();
    std::vector<double> residuals;
    for (std::int64_t plot = 0; plot < cells_; ++plot) {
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
        analysis.residuals = std::move(residuals);
    }
    return analysis;
}

}  // namespace

AccurateAnalysis AnalyseLostLayout(const ModelInputs& in, const DesignShape& shape)
{
    return LostLayout(in, shape).Run();
}

AccurateAnalysis AnalyseLostLatinSquare(const ModelInputs& in, std::int64_t n)
{
    return LostLatinSquare(in, n).Run();
}

}  // namespace detail
}  // namespace orvane::model
