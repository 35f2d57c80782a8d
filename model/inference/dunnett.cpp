// The upper tail of the largest absolute t among comparisons with one
// control, formed directly so that a p of 1e-12 keeps its digits.
//
// Given the common factor z, the variables are independent: with
// σ_i = √(1 - λ_i²), P(|Z_i| >= w | z) = e_i(z) = Q((w - λ_i z)/σ_i) +
// Q((w + λ_i z)/σ_i), both upper normal tails, and
//   P(max |Z_i| >= w) = ∫ φ(z) {1 - Π (1 - e_i(z))} dz,
// whose braces are formed as -expm1(Σ log1p(-e_i)) without a difference of
// nearly equal numbers. e_i is even in z, so the integral is twice that over
// z >= 0, where it has one peak: at 0 for a large tail, near λ w for a small
// one. The t variables then integrate this over s = √(χ²_df / df) as the
// studentized range does (LogChiMixture), from series of the normal tail
// made once.
//
// Where the comparisons' correlation has no such form (lost values in a
// block or a Latin square), LatticeMaxAbsT takes it as it is, by Genz and
// Bretz's method (Genz 1992; Genz and Bretz 2002, J. Comput. Graph. Stat.
// 11, 950-971; Genz and Bretz 2009, Computation of Multivariate Normal and t
// Probabilities, ch. 4): with L the Cholesky factor of the correlation and
// the variables taken in turn, Z = L Y,
//   P(|Z_i| < c s for all i) = E_s ∫ Π_i e_i(y_1..y_{i-1}) dw,
// e_i = Φ(b_i) - Φ(a_i), a_i, b_i = (∓c s - Σ_{j<i} L_ij y_j) / L_ii and
// y_i = Φ^-1(Φ(a_i) + w_i e_i), so that the integrand over the unit cube is
// smooth and bounded; s = √(qchisq(w_0, ν) / ν). The upper tail is the mean
// of 1 - Π e_i = -expm1(Σ log e_i), formed from the tails outside each
// interval so that a small p keeps its digits. The points are Richtmyer's
// lattice (the square roots of the primes), periodised by the baker's
// transform and shifted at random from a fixed seed, so that a run repeats
// its figures exactly.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

#include "model/inference/distributions.h"
#include "model/internal.h"
#include "model/inference/log_integral.h"
#include "stats/cores.h"

namespace orvane::model::detail {
namespace {

using Groups = std::vector<std::pair<double, double>>;

double LogAddExp(double a, double b)
{
    const double top = std::max(a, b);
    return std::isinf(top) ? top : top + std::log1p(std::exp(std::min(a, b) - top));
}

double DirectLogNormalMaxUpper(double w, const Groups& groups)
{
    if (!(w > 0))
        return 0;
    if (std::isinf(w))
        return -std::numeric_limits<double>::infinity();
    constexpr double kLogSqrt2Pi = 0.918938533204672741780329736406;
    std::vector<double> logTail(groups.size());
    const auto logf = [&](double z) {
        double most = -std::numeric_limits<double>::infinity();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const double lambda = groups[g].first, sigma = std::sqrt(1 - lambda * lambda);
            logTail[g] = std::min(0.0, LogAddExp(LogNormalUpper((w - lambda * z) / sigma),
                                                 LogNormalUpper((w + lambda * z) / sigma)));
            most = std::max(most, logTail[g]);
        }
        double logTerm;
        if (most < -40) {
            // 1 - Π (1 - e_i) is Σ e_i within a relative Σ e_i, where e_i itself may underflow.
            logTerm = -std::numeric_limits<double>::infinity();
            for (std::size_t g = 0; g < groups.size(); ++g)
                logTerm = LogAddExp(logTerm, std::log(groups[g].second) + logTail[g]);
        } else {
            double sum = 0;
            for (std::size_t g = 0; g < groups.size(); ++g)
                sum += groups[g].second * Log1mExp(logTail[g]);
            logTerm = Log1mExp(sum);
        }
        return std::numbers::ln2 - 0.5 * z * z - kLogSqrt2Pi + logTerm;
    };
    return LogIntegral(logf, w * groups.back().first, 0.5, 1e-11, 0.0);
}

}  // namespace

MaxAbsT::MaxAbsT(std::span<const double> lambda, double df) : df_(df)
{
    std::vector<double> sorted(lambda.begin(), lambda.end());
    std::sort(sorted.begin(), sorted.end());
    for (const double l : sorted) {
        // A correlation of 1 would make the variables one; the clamp keeps σ_i above 0.
        const double kept = std::clamp(l, 0.0, 1 - 1e-9);
        if (groups_.empty() || std::abs(kept - groups_.back().first) > 1e-12)
            groups_.emplace_back(kept, 0);
        groups_.back().second += 1;
    }
    count_ = static_cast<double>(sorted.size());
    if (groups_.empty())
        return;
    // The series end where the tail falls below e^-800, past anything a p of 1e-300 needs.
    seriesEnd_ = 8;
    while (seriesEnd_ < 1e4 && DirectLogNormalMaxUpper(seriesEnd_, groups_) > -800)
        seriesEnd_ *= 2;
    normal_.emplace([&](double w) { return DirectLogNormalMaxUpper(w, groups_); }, 0, seriesEnd_, 1e-10,
                    1e-12, 12);
}

double MaxAbsT::LogNormalMaxUpper(double w) const
{
    if (w <= seriesEnd_)
        return std::min(0.0, (*normal_)(w));
    // Beyond, only the search for the integrand's peak looks: there the
    // variables' tails hardly overlap, P(max |Z_i| > w) ~ 2 m Q(w).
    return std::log(2 * count_) + LogNormalUpper(w);
}

double MaxAbsT::LogUpper(double c) const
{
    if (std::isnan(c) || groups_.empty() || !(df_ > 0))
        return std::numeric_limits<double>::quiet_NaN();
    if (!(c > 0))
        return 0;
    return LogChiMixture([this](double w) { return LogNormalMaxUpper(w); }, c, df_);
}

double MaxAbsT::UpperQuantile(double upper) const
{
    // Bonferroni's bound lies just above the root; secant steps on the
    // logarithm of the tail take it to the last digits.
    const double bonferroni = TQuantile(1 - upper / (2 * count_), df_);
    return SecantQuantile([this](double c) { return LogUpper(c); }, std::log(upper), bonferroni, 0.97 * bonferroni,
                          30);
}

namespace {

constexpr std::size_t kShifts = 12;
constexpr std::int64_t kFirstPoints = 1 << 7;
// Three standard errors over the shifts within 1e-6, or within 1 % of a
// smaller tail, within about 10^8 inner steps, about a second.
constexpr double kAbsoluteError = 1e-6, kRelativeError = 1e-2;
constexpr double kMostWork = 1e8;

std::vector<double> SquareRootsOfPrimes(std::size_t count)
{
    std::vector<double> roots;
    for (std::int64_t n = 2; roots.size() < count; ++n) {
        bool prime = true;
        for (std::int64_t d = 2; d * d <= n && prime; ++d)
            prime = n % d != 0;
        if (prime)
            roots.push_back(std::sqrt(static_cast<double>(n)));
    }
    return roots;
}

// Φ(x) and 1 - Φ(x), each from its own tail: erfc keeps the tails' relative
// digits (to a few units in x² ε) and is cheaper than R's pnorm, which made
// half the lattice's time.
double Below(double x) { return 0.5 * std::erfc(-x * std::numbers::sqrt2 / 2); }
double Above(double x) { return 0.5 * std::erfc(x * std::numbers::sqrt2 / 2); }

// The Cholesky factor of the correlation taken in `order`, row after row.
std::vector<double> Cholesky(std::span<const double> a, std::span<const std::size_t> order)
{
    const std::size_t m = order.size();
    std::vector<double> l(m * m, 0);
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            double v = a[order[i] * m + order[j]];
            for (std::size_t k = 0; k < j; ++k)
                v -= l[i * m + k] * l[j * m + k];
            if (j < i) {
                l[i * m + j] = v / l[j * m + j];
            } else {
                if (!(v > 1e-12))
                    throw ModelError("the comparisons' correlation is singular: one comparison is a combination of "
                                     "others");
                l[i * m + i] = std::sqrt(v);
            }
        }
    }
    return l;
}

}  // namespace

LatticeMaxAbsT::LatticeMaxAbsT(std::span<const double> correlation, std::span<const double> lambda, double df,
                               std::function<void()> checkpoint)
    : m_(lambda.size()), df_(df), oneFactor_(lambda, df), checkpoint_(std::move(checkpoint))
{
    const std::size_t m = m_;
    if (m == 0 || correlation.size() != m * m)
        throw ModelError("the comparisons' correlation is not " + std::to_string(m) + " x " + std::to_string(m));
    // The variable of least remaining variance first: with intervals alike
    // and centred, it is the one least likely to hold its value (Genz and
    // Bretz's ordering), which puts the most variation in the outermost
    // variables.
    std::vector<std::size_t> order(m);
    for (std::size_t i = 0; i < m; ++i)
        order[i] = i;
    std::vector<double> taken(m * m, 0);
    for (std::size_t i = 0; i < m; ++i) {
        std::size_t pick = i;
        double least = std::numeric_limits<double>::infinity();
        for (std::size_t j = i; j < m; ++j) {
            double v = correlation[order[j] * m + order[j]];
            for (std::size_t k = 0; k < i; ++k)
                v -= taken[j * m + k] * taken[j * m + k];
            if (v < least) {
                least = v;
                pick = j;
            }
        }
        std::swap(order[i], order[pick]);
        for (std::size_t k = 0; k < i; ++k)
            std::swap(taken[i * m + k], taken[pick * m + k]);
        if (!(least > 1e-12))
            throw ModelError("the comparisons' correlation is singular: one comparison is a combination of others");
        taken[i * m + i] = std::sqrt(least);
        for (std::size_t j = i + 1; j < m; ++j) {
            double v = correlation[order[j] * m + order[i]];
            for (std::size_t k = 0; k < i; ++k)
                v -= taken[j * m + k] * taken[i * m + k];
            taken[j * m + i] = v / taken[i * m + i];
        }
    }
    cholesky_ = std::move(taken);
    // The one-factor correlation in the same order: its integrand at the
    // same points is the control variate.
    std::vector<double> product(m * m);
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < m; ++j)
            product[i * m + j] = i == j ? 1 : lambda[i] * lambda[j];
    }
    oneFactorCholesky_ = Cholesky(product, order);
    generator_ = SquareRootsOfPrimes(m);
    if (std::isfinite(df_)) {
        // log s as a function of the normal score z of its probability, a
        // smooth curve, at nodes with their slopes d log s / dz =
        // φ(z) / (f_s(s) s), f_s(s) = 2 ν s dchisq(ν s², ν): cubic Hermite
        // pieces between them stand for the χ quantile at every point.
        const std::size_t nodes = static_cast<std::size_t>((kHighestScore - kLowestScore) / kScoreStep) + 2;
        logS_.resize(nodes);
        slope_.resize(nodes);
        constexpr double kLogSqrt2Pi = 0.918938533204672741780329736406;
        for (std::size_t i = 0; i < nodes; ++i) {
            const double z = kLowestScore + static_cast<double>(i) * kScoreStep;
            const double x = z < 0 ? ChiSquareQuantile(NormalUpper(-z, 0, 1), df_)
                                   : ChiSquareUpperQuantile(NormalUpper(z, 0, 1), df_);
            logS_[i] = 0.5 * std::log(x / df_);
            slope_[i] = std::exp(-0.5 * z * z - kLogSqrt2Pi - std::log(2 * df_) - 2 * logS_[i] -
                                 LogChiSquareDensity(x, df_));
        }
    }
    std::mt19937_64 random(20020101);
    shifts_.assign(kShifts, std::vector<double>(m));
    for (auto& shift : shifts_) {
        for (double& x : shift)
            x = static_cast<double>(random() >> 11) * 0x1p-53;
    }
}

double LatticeMaxAbsT::Point(std::span<const double> factor, double limit, std::span<const double> w,
                             std::vector<double>& y) const
{
    double logInside = 0;
    for (std::size_t i = 0; i < m_; ++i) {
        const double* row = &factor[i * m_];
        double mu = 0;
        for (std::size_t k = 0; k < i; ++k)
            mu += row[k] * y[k];
        const double a = (-limit - mu) / row[i], b = (limit - mu) / row[i];
        const double below = Below(a), above = Above(b);
        // The interval's probability from whichever side keeps its digits.
        const double inside = b <= 0 ? Below(b) - below : a >= 0 ? Above(a) - above : 1 - below - above;
        if (!(inside > 0))
            return 1;
        logInside += a < 0 && b > 0 ? std::log1p(-(below + above)) : std::log(inside);
        if (i + 1 < m_) {
            const double u = below + w[i + 1] * inside, rest = above + (1 - w[i + 1]) * inside;
            y[i] = u < 0.5 ? NormalQuantile(u) : -NormalQuantile(rest);
        }
    }
    return -std::expm1(logInside);
}

double LatticeMaxAbsT::S(double w) const
{
    const double z = std::clamp(w < 0.5 ? NormalQuantile(w) : -NormalQuantile(1 - w), kLowestScore, kHighestScore);
    const double at = (z - kLowestScore) / kScoreStep;
    const std::size_t i = std::min(static_cast<std::size_t>(at), logS_.size() - 2);
    const double t = at - static_cast<double>(i), h = kScoreStep;
    const double t2 = t * t, t3 = t2 * t;
    const double logS = (2 * t3 - 3 * t2 + 1) * logS_[i] + (t3 - 2 * t2 + t) * h * slope_[i] +
                        (-2 * t3 + 3 * t2) * logS_[i + 1] + (t3 - t2) * h * slope_[i + 1];
    return std::exp(logS);
}

LatticeMaxAbsT::Estimate LatticeMaxAbsT::Integrate(double c, std::int64_t from, std::int64_t to,
                                                   std::vector<double>& sums, Cores& cores) const
{
    if (checkpoint_)
        checkpoint_();
    // Each shift's sum is its own, in the points' order, whichever core makes it.
    cores.ForEachIndex(0, static_cast<std::int64_t>(kShifts) - 1, [&](std::int64_t shift) {
        const std::vector<double>& offset = shifts_[static_cast<std::size_t>(shift)];
        std::vector<double> w(m_), y(m_);
        double sum = 0;
        for (std::int64_t n = from; n < to; ++n) {
            for (std::size_t j = 0; j < m_; ++j) {
                const double x = static_cast<double>(n) * generator_[j] + offset[j];
                // The baker's transform makes the integrand periodic; the
                // ends, where a quantile would be infinite, are moved in.
                const double t = 1 - std::abs(2 * (x - std::floor(x)) - 1);
                w[j] = std::clamp(t, 1e-300, 1 - 1e-16);
            }
            const double limit = c * (std::isinf(df_) ? 1 : S(w[0]));
            sum += Point(cholesky_, limit, w, y) - Point(oneFactorCholesky_, limit, w, y);
        }
        sums[static_cast<std::size_t>(shift)] += sum;
    });
    double mean = 0;
    for (const double sum : sums)
        mean += sum / static_cast<double>(to);
    mean /= kShifts;
    double variance = 0;
    for (const double sum : sums)
        variance += (sum / static_cast<double>(to) - mean) * (sum / static_cast<double>(to) - mean);
    variance /= static_cast<double>(kShifts * (kShifts - 1));
    return {std::clamp(oneFactor_.Upper(c) + mean, 0.0, 1.0), 3 * std::sqrt(variance), to, mean};
}

LatticeMaxAbsT::Estimate LatticeMaxAbsT::Adaptive(double c, std::int64_t fixedPoints, Cores& cores) const
{
    std::vector<double> sums(kShifts, 0.0);
    if (fixedPoints > 0) {
        return Integrate(c, 1, fixedPoints + 1, sums, cores);
    }
    const double perPoint = static_cast<double>(kShifts) * static_cast<double>(m_ * m_ + 16 * m_ + 40);
    std::int64_t done = 1, next = kFirstPoints + 1;
    Estimate estimate{};
    for (;;) {
        estimate = Integrate(c, done, next, sums, cores);
        estimate.points = next - 1;
        if (estimate.error <= std::min(kAbsoluteError, std::max(kRelativeError * estimate.upper, 1e-300)) ||
            2 * static_cast<double>(next) * perPoint > kMostWork)
            return estimate;
        done = next;
        next = 2 * next - 1;
    }
}

LatticeMaxAbsT::Estimate LatticeMaxAbsT::UpperEstimate(double c) const
{
    Cores cores;
    return UpperEstimate(c, cores);
}

LatticeMaxAbsT::Estimate LatticeMaxAbsT::UpperEstimate(double c, Cores& cores) const
{
    if (std::isnan(c) || !(df_ > 0))
        return {std::numeric_limits<double>::quiet_NaN(), 0, 0};
    if (!(c > 0))
        return {1, 0, 0};
    // One variable's tail and Bonferroni's sum bound the tail; a far tail
    // that the work left uncertain is kept within them.
    Estimate estimate = Adaptive(c, 0, cores);
    const double single = TTwoSided(c, df_);
    estimate.upper = std::clamp(estimate.upper, single, std::min(1.0, static_cast<double>(m_) * single));
    return estimate;
}

std::vector<double> LatticeMaxAbsT::Uppers(std::span<const double> c) const
{
    std::vector<double> distinct(c.begin(), c.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<double> upper(c.size());
    Cores cores;
    // A series costs 25 tails at least.
    constexpr std::size_t kMostOneByOne = 32;
    if (distinct.size() <= kMostOneByOne) {
        for (std::size_t i = 0; i < c.size(); ++i) {
            const auto same = std::find(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(i), c[i]);
            upper[i] = same != c.begin() + static_cast<std::ptrdiff_t>(i)
                           ? upper[static_cast<std::size_t>(same - c.begin())]
                           : UpperEstimate(c[i], cores).upper;
        }
        return upper;
    }
    // Many tails: the lattice's correction to the one-factor form, 0 at
    // c = 0 and far out and smooth between, as a series in c made with the
    // points that the tail at the 5 % point needs. Beyond where Bonferroni's
    // sum is 1e-12 the bounds below leave it nothing to add.
    const double bonferroni = TQuantile(1 - 0.05 / (2 * static_cast<double>(m_)), df_);
    const std::int64_t points = Adaptive(bonferroni, 0, cores).points;
    const double far = std::max(bonferroni, TQuantile(1 - 1e-12 / (2 * static_cast<double>(m_)), df_));
    std::vector<double> sums(kShifts);
    const PiecewiseSeries correction(
        [&](double x) {
            std::fill(sums.begin(), sums.end(), 0.0);
            return x > 0 ? Integrate(x, 1, points + 1, sums, cores).difference : 0.0;
        },
        0, far, 1e-8, 0, 2);
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (!(c[i] > 0)) {
            upper[i] = 1;
            continue;
        }
        const double single = TTwoSided(c[i], df_);
        const double corrected = oneFactor_.Upper(c[i]) + (c[i] < far ? correction(c[i]) : 0.0);
        upper[i] = std::clamp(corrected, single, std::min(1.0, static_cast<double>(m_) * single));
    }
    return upper;
}

double LatticeMaxAbsT::UpperQuantile(double upper) const
{
    // The points that the tail needs near Bonferroni's bound serve every
    // secant step, so that the steps follow one smooth function.
    const double bonferroni = TQuantile(1 - upper / (2 * static_cast<double>(m_)), df_);
    Cores cores;
    const std::int64_t points = Adaptive(bonferroni, 0, cores).points;
    return SecantQuantile([&](double c) { return std::log(Adaptive(c, points, cores).upper); }, std::log(upper), bonferroni,
                          0.97 * bonferroni, 30);
}

namespace {

// The one-factor form fits where every correlation is λ_i λ_j to rounding.
bool OneFactorFits(std::span<const double> correlation, std::span<const double> lambda)
{
    const std::size_t m = lambda.size();
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            if (i != j && !(std::abs(correlation[i * m + j] - lambda[i] * lambda[j]) <= 1e-12))
                return false;
        }
    }
    return true;
}

// The λ whose λ_i λ_j are closest to the correlations off the diagonal in
// least squares, from `start`: each λ_i in turn is the best given the
// others (the principal-factor iteration), kept within [0, 1). The nearer
// the one-factor form, the less the lattice has left to integrate.
std::vector<double> ClosestOneFactor(std::span<const double> correlation, std::span<const double> start)
{
    const std::size_t m = start.size();
    std::vector<double> lambda(start.begin(), start.end());
    for (int sweep = 0; sweep < 100; ++sweep) {
        double change = 0;
        for (std::size_t i = 0; i < m; ++i) {
            double num = 0, den = 0;
            for (std::size_t j = 0; j < m; ++j) {
                if (j != i) {
                    num += correlation[i * m + j] * lambda[j];
                    den += lambda[j] * lambda[j];
                }
            }
            const double next = den > 0 ? std::clamp(num / den, 0.0, 0.999) : lambda[i];
            change = std::max(change, std::abs(next - lambda[i]));
            lambda[i] = next;
        }
        if (change < 1e-12)
            break;
    }
    return lambda;
}

}  // namespace

// The t ratios of every other level against the control c. Each difference
// d_i = mean_i - mean_c correlates with -mean_c, their common part, by λ_i;
// with independent means (a one-way layout, equal counts or not)
// Cov(d_i, d_j) = Var(mean_c) makes corr(d_i, d_j) = λ_i λ_j exactly.
// Elsewhere Cov(d_i, d_j) = V_ij - V_ic - V_jc + V_cc of the means'
// covariance V, which the lattice takes as it is.
ControlDistribution::ControlDistribution(const FactorAnalysis& factor, std::size_t c,
                                         std::function<void()> checkpoint)
{
    const std::size_t k = factor.levels.size();
    const std::vector<double>& v = factor.meanCovariance;
    if (v.empty()) {
        oneFactor_.emplace(std::vector<double>(k - 1, std::sqrt(0.5)), factor.errorDf);
        return;
    }
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < k; ++i) {
        if (i != c)
            others.push_back(i);
    }
    const std::size_t m = others.size();
    std::vector<double> lambda(m), correlation(m * m);
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t a = others[i];
        const double l = factor.errorMs * (v[c * k + c] - v[a * k + c]) /
                         (DifferenceSe(factor, a, c) * std::sqrt(factor.errorMs * v[c * k + c]));
        lambda[i] = std::isfinite(l) ? l : 0.0;
        for (std::size_t j = 0; j < m; ++j) {
            const std::size_t b = others[j];
            const double cov = v[a * k + b] - v[a * k + c] - v[b * k + c] + v[c * k + c];
            const double va = v[a * k + a] - 2 * v[a * k + c] + v[c * k + c];
            const double vb = v[b * k + b] - 2 * v[b * k + c] + v[c * k + c];
            correlation[i * m + j] = cov / std::sqrt(va * vb);
        }
    }
    if (OneFactorFits(correlation, lambda)) {
        oneFactor_.emplace(lambda, factor.errorDf);
        return;
    }
    lattice_.emplace(correlation, ClosestOneFactor(correlation, lambda), factor.errorDf, std::move(checkpoint));
}

std::optional<ControlDistribution> CompareWithControl(FactorAnalysis& factor, std::int32_t control,
                                                      const std::function<void()>& checkpoint)
{
    factor.dunnett.clear();
    const std::size_t k = factor.levels.size();
    if (factor.lsd.empty() || control < 1 || static_cast<std::size_t>(control) > k)
        return std::nullopt;
    if (checkpoint)
        checkpoint();
    const std::size_t c = static_cast<std::size_t>(control - 1);
    std::vector<double> t;
    for (std::size_t i = 0; i < k; ++i) {
        if (i == c)
            continue;
        const double diff = factor.levels[i].mean - factor.levels[c].mean;
        factor.dunnett.push_back({control, static_cast<std::int32_t>(i + 1), diff, 0, 0, 0});
        t.push_back(std::abs(diff) / DifferenceSe(factor, i, c));
    }
    std::optional<ControlDistribution> distribution(std::in_place, factor, c, checkpoint);
    const std::vector<double> p = distribution->Uppers(t, checkpoint);
    for (std::size_t i = 0; i < t.size(); ++i)
        factor.dunnett[i].p = p[i];
    return distribution;
}

std::vector<double> ControlDistribution::Uppers(std::span<const double> t,
                                                const std::function<void()>& checkpoint) const
{
    if (lattice_)
        return lattice_->Uppers(t);
    std::vector<double> upper(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (checkpoint)
            checkpoint();
        // Equal ratios (equal counts, equal means) share one tail.
        const auto same = std::find(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(i), t[i]);
        upper[i] = same != t.begin() + static_cast<std::ptrdiff_t>(i)
                       ? upper[static_cast<std::size_t>(same - t.begin())]
                       : oneFactor_->Upper(t[i]);
    }
    return upper;
}

void SetControlIntervals(FactorAnalysis& factor, double alpha, const std::function<void()>& checkpoint,
                         const ControlDistribution* control)
{
    if (factor.dunnett.empty())
        return;
    if (checkpoint)
        checkpoint();
    const double d =
        control != nullptr
            ? control->UpperQuantile(alpha)
            : ControlDistribution(factor, static_cast<std::size_t>(factor.dunnett.front().a - 1), checkpoint)
                  .UpperQuantile(alpha);
    for (Comparison& pair : factor.dunnett) {
        const double se =
            DifferenceSe(factor, static_cast<std::size_t>(pair.a - 1), static_cast<std::size_t>(pair.b - 1));
        pair.lower = pair.diff - d * se;
        pair.upper = pair.diff + d * se;
    }
}

}  // namespace orvane::model::detail
