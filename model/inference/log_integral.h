// The integral of a positive function with one peak, taken in logarithms,
// the logarithm of 1 - e^x, the search for a peak, the secant search for a
// tail's quantile and the mixing over the χ distribution of a t ratio's
// denominator: what the tails of the studentized range and of Dunnett's
// maximum, and Box-Cox's likelihood, share.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "model/inference/distributions.h"

namespace orvane::model::detail {

// log(1 - e^x) for x <= 0, accurate at both ends (Mächler 2012).
inline double Log1mExp(double x)
{
    return x > -std::numbers::ln2 ? std::log(-std::expm1(x)) : std::log1p(-std::exp(x));
}

// The maximum of a function with one peak in [a, b] by golden section, down
// to an interval of `width` or `mostSteps` steps: the better of the last two
// points, with its value.
template <class F>
std::pair<double, double> GoldenSectionMaximum(const F& f, double a, double b, double width, int mostSteps)
{
    constexpr double kGolden = 0.6180339887498949;
    double x1 = b - kGolden * (b - a), x2 = a + kGolden * (b - a);
    double f1 = f(x1), f2 = f(x2);
    for (int i = 0; i < mostSteps && b - a > width; ++i) {
        if (f1 > f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - kGolden * (b - a);
            f1 = f(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + kGolden * (b - a);
            f2 = f(x2);
        }
    }
    return f1 >= f2 ? std::pair{x1, f1} : std::pair{x2, f2};
}

// Where a tail's logarithm `logUpper` reaches `target`, by secant steps from
// x0 and x1 near the root, each kept above half the point before (a tail's
// quantile is positive), to the last digits or `mostSteps` steps.
template <class LogUpper>
double SecantQuantile(const LogUpper& logUpper, double target, double x0, double x1, int mostSteps)
{
    double h0 = logUpper(x0) - target, h1 = logUpper(x1) - target;
    for (int i = 0; i < mostSteps && h1 != h0 && std::abs(x1 - x0) > 1e-13 * x1; ++i) {
        const double x2 = std::max(0.5 * x1, x1 - h1 * (x1 - x0) / (h1 - h0));
        x0 = x1;
        h0 = h1;
        x1 = x2;
        h1 = logUpper(x1) - target;
    }
    return x1;
}

// Gauss-Kronrod 7-15 on [-1, 1] (QUADPACK's qk15): the Kronrod nodes from
// the outside in, the Gauss nodes being every second one.
inline constexpr std::array<double, 8> kNode{0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                                      0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                                      0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                                      0.207784955007898467600689403773245, 0.0};
inline constexpr std::array<double, 8> kKronrod{0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                                         0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                                         0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                                         0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
inline constexpr std::array<double, 4> kGauss{0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                                       0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

// The integral of exp(logf - top) over [a, b], where the integrand is smooth
// and has fallen to e^-40 of its peak at both ends, by the trapezoid rule:
// for such an integrand it converges as fast as the integrand is analytic
// about the line (Trefethen & Weideman, SIAM Review 56, 2014), each halving
// of the step about squaring the error, so that two sums agreeing within
// `tolerance` leave the finer far inside it. Some 50 to 100 points do what
// Gauss-Kronrod's bisection does in 300. 0 when the sums do not settle by
// 2048 intervals: an integrand the rule does not suit.
template <class LogF>
double TrapezoidSum(const LogF& logf, double top, double a, double b, double tolerance)
{
    constexpr int kFirst = 16, kMost = 2048;
    int n = kFirst;
    double h = (b - a) / n, sum = 0;
    for (int i = 1; i < n; ++i)
        sum += std::exp(logf(a + i * h) - top);
    double before = sum * h;
    while (n < kMost) {
        double added = 0;
        for (int i = 0; i < n; ++i)
            added += std::exp(logf(a + (i + 0.5) * h) - top);
        sum += added;
        n *= 2;
        h /= 2;
        const double now = sum * h;
        if (std::abs(now - before) <= tolerance * now)
            return now;
        before = now;
    }
    return 0;
}

// The integral of exp(logf) over the line, as its logarithm, for an
// integrand with one peak whose logarithm falls away on both sides: the
// peak is found, the line cut where the integrand is e^-40 of it, and the
// rest integrated relative to the peak, so that neither a tiny nor a huge
// integral underflows or overflows on the way: by the trapezoid rule where
// the integrand has fallen away at both ends, by Gauss-Kronrod's bisection
// where it starts at `lowest` (or the rule does not settle). `step` is about
// the integrand's width; the integral starts at `lowest`, where the peak
// may lie.
template <class LogF>
double LogIntegral(const LogF& logf, double start, double step, double tolerance,
                   double lowest = -std::numeric_limits<double>::infinity())
{
    constexpr double kCut = 40;
    constexpr int kMostSteps = 80;
    // Climb by doubling steps until the integrand falls; the peak then lies
    // between the point before the best and the point past it.
    start = std::max(start, lowest);
    double best = start, top = logf(start);
    double a = std::max(lowest, start - step), b = start + step;
    for (const double direction : {1.0, -1.0}) {
        double before = std::max(lowest, start - direction * step), h = step;
        bool climbed = false;
        for (int i = 0; i < kMostSteps; ++i, h *= 2) {
            const double x = std::max(lowest, best + direction * h);
            const double g = x == best ? top : logf(x);
            if (!(g > top)) {
                if (climbed) {
                    a = std::min(before, x);
                    b = std::max(before, x);
                }
                break;
            }
            before = best;
            best = x;
            top = g;
            climbed = true;
        }
        if (climbed)
            break;
    }
    // Golden section down to the integrand's width: a top within a small
    // part of it keeps the scaled integrand near 1.
    if (const auto [x, g] = GoldenSectionMaximum(logf, a, b, step, kMostSteps); g > top) {
        top = g;
        best = x;
    }
    if (!std::isfinite(top))
        return top;
    std::array<double, 2> end{};
    bool fallen = true;  // to e^-40 of the peak at both ends, not cut at `lowest`
    for (int side = 0; side < 2; ++side) {
        const double direction = side == 0 ? -1.0 : 1.0;
        double h = step;
        int i = 0;
        for (; i < kMostSteps && best + direction * h > lowest && logf(best + direction * h) > top - kCut; ++i)
            h *= 2;
        end[side] = std::max(lowest, best + direction * h);
        fallen = fallen && i < kMostSteps && best + direction * h > lowest;
    }
    // The logarithms carry a rounding of a few units in the last place of
    // the top: no integral is more exact than that.
    tolerance = std::max(tolerance, 64 * std::numeric_limits<double>::epsilon() * std::abs(top));
    if (fallen) {
        if (const double total = TrapezoidSum(logf, top, end[0], end[1], tolerance); total > 0)
            return top + std::log(total);
    }

    struct Piece {
        double a, b, integral, error;
    };
    auto integrate = [&](double lo, double hi) {
        const double centre = (lo + hi) / 2, half = (hi - lo) / 2;
        double kronrod = 0, gauss = 0;
        for (std::size_t i = 0; i < kNode.size(); ++i) {
            const double f = i + 1 < kNode.size()
                                 ? std::exp(logf(centre - half * kNode[i]) - top) +
                                       std::exp(logf(centre + half * kNode[i]) - top)
                                 : std::exp(logf(centre) - top);
            kronrod += kKronrod[i] * f;
            if (i % 2 == 1)
                gauss += kGauss[i / 2] * f;
        }
        return Piece{lo, hi, kronrod * half, std::abs(kronrod - gauss) * half};
    };
    std::vector<Piece> pieces{integrate(end[0], best), integrate(best, end[1])};
    constexpr int kMostPieces = 400;
    for (int n = 0; n < kMostPieces; ++n) {
        double total = 0, error = 0;
        for (const Piece& p : pieces) {
            total += p.integral;
            error += p.error;
        }
        if (error <= tolerance * total)
            break;
        const auto worst = std::max_element(pieces.begin(), pieces.end(),
                                            [](const Piece& x, const Piece& y) { return x.error < y.error; });
        const double lo = worst->a, mid = (worst->a + worst->b) / 2, hi = worst->b;
        *worst = integrate(lo, mid);
        pieces.push_back(integrate(mid, hi));
    }
    double total = 0;
    for (const Piece& p : pieces)
        total += p.integral;
    return top + std::log(total);
}

// log E[e^{logTail(c s)}] over s = √(χ²_ν / ν), ν = df: how a tail of
// normal variables becomes the tail of their studentized form (the range,
// Dunnett's maximum). Taken in u = log s, where both the concentrated
// density of many degrees of freedom and the long tail of few are smooth
// bumps: f(s) ds = dchisq(ν s², ν) 2 ν s² du with s = e^u, the density's
// logarithm written out in u where ν s² would underflow. s has a standard
// deviation of about 1/√(2ν) about 1; a huge c with few df draws the
// integrand towards a small s, where c s is a few units.
template <class LogTail>
double LogChiMixture(const LogTail& logTail, double c, double df)
{
    const double logTwoDf = std::log(2 * df), logDf = std::log(df);
    const double logScale = -df / 2 * std::numbers::ln2 - LogGamma(df / 2);
    // Written out, the density's terms of some df·log(df) cancel to its
    // logarithm, within 1.4e-11 of R's dchisq up to 10^4 df (at a fifth of
    // its cost); beyond, and where ν s² would underflow, as fitting.
    constexpr double kMostWrittenOut = 1e4;
    const auto logf = [&](double u) {
        const double logX = logDf + 2 * u, s = std::exp(u), x = df * s * s;
        const double density = logX < -600 || df <= kMostWrittenOut ? (df / 2 - 1) * logX - x / 2 + logScale
                                                                    : LogChiSquareDensity(x, df);
        return logTwoDf + 2 * u + density + logTail(c * s);
    };
    return std::min(0.0, LogIntegral(logf, std::min(0.0, std::log(4 / c)), std::min(0.5, 0.5 / std::sqrt(df)), 1e-10));
}

}  // namespace orvane::model::detail
