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
// studentized range does (range_tail.cpp), from series of the normal tail
// made once.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "model/distributions.h"
#include "model/internal.h"
#include "model/log_integral.h"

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
    // f(s) ds = dchisq(ν s², ν) 2 ν s² du with s = e^u, as for the range.
    const double logTwoDf = std::log(2 * df_), logDf = std::log(df_);
    const double logScale = -df_ / 2 * std::numbers::ln2 - std::lgamma(df_ / 2);
    const auto logf = [&](double u) {
        const double logX = logDf + 2 * u, s = std::exp(u);
        const double density = logX < -600 ? (df_ / 2 - 1) * logX + logScale : LogChiSquareDensity(df_ * s * s, df_);
        return logTwoDf + 2 * u + density + LogNormalMaxUpper(c * s);
    };
    return std::min(0.0,
                    LogIntegral(logf, std::min(0.0, std::log(4 / c)), std::min(0.5, 0.5 / std::sqrt(df_)), 1e-10));
}

double MaxAbsT::UpperQuantile(double upper) const
{
    // Bonferroni's bound lies just above the root; secant steps on the
    // logarithm of the tail take it to the last digits.
    const double bonferroni = TQuantile(1 - upper / (2 * count_), df_);
    return SecantQuantile([this](double c) { return LogUpper(c); }, std::log(upper), bonferroni, 0.97 * bonferroni,
                          30);
}

}  // namespace orvane::model::detail
