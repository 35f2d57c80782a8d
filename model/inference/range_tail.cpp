// The upper tail of the studentized range, formed directly rather than as
// one minus the lower tail, so that a p of 1e-12 or 1e-300 keeps its digits.
//
// For k standard normal means with range R, and n = k - 1,
//   P(R > w) = k ∫ φ(z) {a^n - b^n} dz,  a = 1 - Φ(z),  b = Φ(z + w) - Φ(z),
// since k ∫ φ a^n dz = 1. With r = (a - b) / a = (1 - Φ(z + w)) / (1 - Φ(z)),
// both upper tails, a^n - b^n = a^n (1 - (1 - r)^n) is formed in logarithms
// without a difference of nearly equal numbers. The studentized range
// Q = R / s then integrates this over the distribution of s = √(χ²_ν / ν),
// taken in u = log s, where both the concentrated density of many degrees
// of freedom and the long tail of few are smooth bumps. That integral needs
// the range's tail at hundreds of points, so StudentizedRange makes it once
// as series of its logarithm, each stretch of w when first asked for.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "model/inference/distributions.h"
#include "model/internal.h"
#include "model/inference/log_integral.h"

namespace orvane::model::detail {
namespace {

// log P(R > w) for the range R of k standard normal values.
double LogNormalRangeUpper(double w, double k)
{
    if (!(w > 0))
        return 0;
    if (std::isinf(w))
        return -std::numeric_limits<double>::infinity();
    const double n = k - 1, logK = std::log(k), logN = std::log(n);
    constexpr double kLogSqrt2Pi = 0.918938533204672741780329736406;
    const auto logf = [&](double z) {
        const double la = LogNormalUpper(z);
        const double lr = std::min(0.0, LogNormalUpper(z + w) - la);  // log r
        // 1 - (1 - r)^n is n r within a relative n r, where e^lr itself would underflow.
        const double logTerm = lr < -40 ? logN + lr : std::log(-std::expm1(n * Log1mExp(lr)));
        return logK - 0.5 * z * z - kLogSqrt2Pi + n * la + logTerm;
    };
    // The lowest of the k values lies near the 1/k quantile, and the two
    // ends of a range beyond w about w/2 either side of 0.
    return LogIntegral(logf, std::min(-w / 2, NormalQuantile(1 / k)), 0.5, 1e-11);
}

// log P(R < w), formed directly so that a tail of 1e-40 keeps its digits:
// k ∫ φ(z) D(z)^n dz with D = Φ(z + w) - Φ(z), written as the difference of
// the upper tails at the ends of [z, z + w] when its middle lies above 0 and,
// by symmetry, of those of [-z - w, -z] when below, so that it never cancels.
double LogNormalRangeLower(double w, double k)
{
    if (!(w > 0))
        return -std::numeric_limits<double>::infinity();
    if (std::isinf(w))
        return 0;
    const double n = k - 1, logK = std::log(k);
    constexpr double kLogSqrt2Pi = 0.918938533204672741780329736406;
    // Under w = 0.01 the difference of the tails would keep only the digits
    // of w itself; there D = ∫ φ over [m - w/2, m + w/2] is w φ(m) times
    // Σ He_2j(m) (w/2)^2j / (2j + 1)!, whose fourth term is below 1e-15.
    const bool narrow = w < 0.01;
    const double logW = std::log(w), h2 = w * w / 4;
    const auto logf = [&](double z) {
        double logD;
        if (narrow) {
            const double m = z + w / 2, m2 = m * m;
            logD = logW - 0.5 * m2 - kLogSqrt2Pi +
                   std::log1p(h2 / 6 * (m2 - 1) + h2 * h2 / 120 * (m2 * m2 - 6 * m2 + 3));
        } else {
            const double lo = z + w / 2 >= 0 ? z : -z - w;
            const double upper = LogNormalUpper(lo);
            logD = upper + Log1mExp(std::min(0.0, LogNormalUpper(lo + w) - upper));
        }
        return logK - 0.5 * z * z - kLogSqrt2Pi + n * logD;
    };
    // A narrow range's k values crowd about the middle of [z, z + w], with
    // a spread of about 1/√k.
    return LogIntegral(logf, -w / 2, std::min(0.5, 1 / std::sqrt(k)), 1e-11);
}

}  // namespace

PiecewiseSeries::PiecewiseSeries(const std::function<double(double)>& f, double a, double b, double tolerance,
                                 double relative, int mostDepth)
{
    Fit(f, a, b, tolerance, relative, mostDepth);
}

void PiecewiseSeries::Fit(const std::function<double(double)>& f, double a, double b, double tolerance,
                          double relative, int depth)
{
    std::array<double, kPoints> value{};
    double largest = 0;
    for (std::size_t j = 0; j < kPoints; ++j) {
        const double x = std::cos(std::numbers::pi * (static_cast<double>(j) + 0.5) / kPoints);
        value[j] = f((a + b) / 2 + (b - a) / 2 * x);
        largest = std::max(largest, std::abs(value[j]));
    }
    Piece piece{a, b, {}};
    for (std::size_t k = 0; k < kPoints; ++k) {
        double sum = 0;
        for (std::size_t j = 0; j < kPoints; ++j)
            sum += value[j] *
                   std::cos(std::numbers::pi * static_cast<double>(k) * (static_cast<double>(j) + 0.5) / kPoints);
        piece.c[k] = 2 * sum / kPoints;
    }
    piece.c[0] /= 2;
    const double left =
        std::max({std::abs(piece.c[kPoints - 1]), std::abs(piece.c[kPoints - 2]), std::abs(piece.c[kPoints - 3])});
    if (left <= tolerance + relative * largest || depth <= 0) {
        pieces_.push_back(piece);
        return;
    }
    Fit(f, a, (a + b) / 2, tolerance, relative, depth - 1);
    Fit(f, (a + b) / 2, b, tolerance, relative, depth - 1);
}

double PiecewiseSeries::operator()(double x) const
{
    const auto piece =
        std::lower_bound(pieces_.begin(), pieces_.end(), x, [](const Piece& p, double at) { return p.b < at; });
    const Piece& p = piece == pieces_.end() ? pieces_.back() : *piece;
    // Clenshaw's recurrence.
    const double y = std::clamp((2 * x - p.a - p.b) / (p.b - p.a), -1.0, 1.0);
    double b1 = 0, b2 = 0;
    for (std::size_t k = kPoints - 1; k > 0; --k) {
        const double b0 = 2 * y * b1 - b2 + p.c[k];
        b2 = b1;
        b1 = b0;
    }
    return y * b1 - b2 + p.c[0];
}

namespace {

// Where the range's tail falls below e^-800, past anything a p of 1e-300
// needs; the series of log P(R > w) end there.
double SeriesEnd(double levels)
{
    double w = 8;
    while (w < 1e4 && LogNormalRangeUpper(w, levels) > -800)
        w *= 2;
    return w;
}

}  // namespace

StudentizedRange::StudentizedRange(double levels, double df)
    : levels_(levels), df_(df), seriesEnd_(levels >= 2 ? SeriesEnd(levels) : 1)
{
    bounds_.push_back(0);
    for (double b = std::min(2.0, seriesEnd_); bounds_.back() < seriesEnd_; b *= 2)
        bounds_.push_back(std::min(b, seriesEnd_));
    segments_ = std::make_unique<Segment[]>(bounds_.size() - 1);
    lower_ = std::make_unique<Segment[]>(kLowerSegments);
}

double StudentizedRange::LogRangeUpper(double w) const
{
    if (w <= seriesEnd_) {
        if (!(levels_ >= 2))
            return 0;
        const auto at = std::upper_bound(bounds_.begin() + 1, bounds_.end() - 1, w) - bounds_.begin() - 1;
        Segment& segment = segments_[static_cast<std::size_t>(at)];
        const double a = bounds_[static_cast<std::size_t>(at)], b = bounds_[static_cast<std::size_t>(at) + 1];
        // Pieces as fine as 2^-10 of a segment: the 2^-12 of the whole
        // range that a series over all of it was allowed.
        std::call_once(segment.made, [&] {
            segment.series.emplace([&](double x) { return LogNormalRangeUpper(x, levels_); }, a, b, 1e-10, 1e-12,
                                   10);
        });
        return std::min(0.0, (*segment.series)(w));
    }
    // Beyond, only the search for the integrand's peak looks: there the two
    // extreme means alone decide, P(R > w) ~ k(k-1)/2 P(|Z1 - Z2| > w).
    return std::log(levels_ * (levels_ - 1)) + LogNormalUpper(w / std::numbers::sqrt2);
}

double StudentizedRange::LogRangeLower(double w) const
{
    if (!(w > 0) || !(levels_ >= 2))
        return w > 0 ? 0 : -std::numeric_limits<double>::infinity();
    // Where the range exceeds w less often than not, the upper tail keeps
    // the lower's digits.
    if (const double upper = LogRangeUpper(w); upper < -std::numbers::ln2)
        return Log1mExp(upper);
    // Below, log P(R < w) - n log w in v = log w: smooth, and flat as w goes
    // to 0, where P(R < w) is k w^n ∫ φ^k (2π)^(-n/2) dz within a relative
    // n w²; under e^-14 (w < 1e-6) that flat end is taken as it stands.
    const double n = levels_ - 1;
    const double v = std::max(std::log(w), kLowerFrom);
    const auto at = std::min(static_cast<std::size_t>(v - kLowerFrom), kLowerSegments - 1);
    Segment& segment = lower_[at];
    std::call_once(segment.made, [&] {
        const double a = kLowerFrom + static_cast<double>(at);
        segment.series.emplace([&](double x) { return LogNormalRangeLower(std::exp(x), levels_) - n * x; }, a, a + 1,
                               1e-10, 1e-12, 8);
    });
    return std::min(0.0, (*segment.series)(v) + n * std::log(w));
}

double StudentizedRange::LogLower(double q) const
{
    if (std::isnan(q) || !(levels_ >= 2) || !(df_ > 0))
        return std::numeric_limits<double>::quiet_NaN();
    if (!(q > 0))
        return -std::numeric_limits<double>::infinity();
    if (std::isinf(df_))
        return LogRangeLower(q);
    return LogChiMixture([this](double w) { return LogRangeLower(w); }, q, df_);
}

double StudentizedRange::LogUpper(double q) const
{
    if (std::isnan(q) || !(levels_ >= 2) || !(df_ > 0))
        return std::numeric_limits<double>::quiet_NaN();
    if (!(q > 0))
        return 0;
    if (std::isinf(df_))
        return LogNormalRangeUpper(q, levels_);
    return LogChiMixture([this](double w) { return LogRangeUpper(w); }, q, df_);
}

double StudentizedRange::Quantile(double probability) const
{
    // R's quantile stops within 1e-4 of the root; a few secant steps on
    // the logarithm of the accurate tail take it to the last digits.
    const double rough = RoughRangeQuantile(probability, levels_, df_);
    return SecantQuantile([this](double q) { return LogUpper(q); }, std::log1p(-probability), rough,
                          rough * (1 + 1e-4), 20);
}

std::vector<double> RangeTail::At(std::span<const double> q) const
{
    std::vector<double> tail(q.size());
    // Few points: each directly.
    constexpr std::size_t kDirect = 512;
    const double top = q.empty() ? 0 : std::log1p(*std::max_element(q.begin(), q.end()));
    if (q.size() <= kDirect || !(top > 0)) {
        for (std::size_t i = 0; i < q.size(); ++i) {
            if (checkpoint_)
                checkpoint_();
            tail[i] = range_.Upper(q[i]);
        }
        return tail;
    }
    // Many points: log p is an analytic function of t = log(1 + q), whose
    // series take it to the accuracy of the direct values from a few dozen
    // of them. The error in log p is the relative error in p, so a p of
    // 1e-200 is as exact as one of 0.5.
    const PiecewiseSeries logTail(
        [&](double t) {
            if (checkpoint_)
                checkpoint_();
            return range_.LogUpper(std::expm1(t));
        },
        0, top, 1e-9, 0, 10);
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (checkpoint_ && i % 65536 == 0)
            checkpoint_();
        tail[i] = std::exp(std::min(0.0, logTail(std::log1p(q[i]))));
    }
    return tail;
}

}  // namespace orvane::model::detail
