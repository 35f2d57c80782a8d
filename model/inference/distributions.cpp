#include "model/inference/distributions.h"

#include <cmath>
#include <numbers>

#include <Rmath.h>

namespace orvane::model::detail {

double FUpper(double F, double df1, double df2) { return pf(F, df1, df2, 0, 0); }
double TTwoSided(double t, double df) { return 2 * pt(-(t < 0 ? -t : t), df, 1, 0); }
double TQuantile(double probability, double df) { return qt(probability, df, 1, 0); }
double RoughRangeQuantile(double probability, double levels, double df) { return qtukey(probability, 1, levels, df, 1, 0); }
double ChiSquareUpper(double x, double df) { return pchisq(x, df, 0, 0); }
double ChiSquareQuantile(double probability, double df) { return qchisq(probability, df, 1, 0); }
double ChiSquareUpperQuantile(double upper, double df) { return qchisq(upper, df, 0, 0); }
double NormalQuantile(double probability) { return qnorm(probability, 0, 1, 1, 0); }
double NormalUpper(double x, double mean, double sd) { return pnorm(x, mean, sd, 0, 0); }
// The studentized range's integrals take this at some 10^4 points per
// range: where erfc neither underflows nor rounds its complement to 1 it is
// half of pnorm's logarithmic path, within 4e-13 of it (x / sqrt 2 carries
// one rounding, which erfc's steep tail at 37 makes a relative 2.5e-13).
double LogNormalUpper(double x)
{
    constexpr double kHalfSqrt2 = std::numbers::sqrt2 / 2;
    if (x >= 0 && x < 37)
        return std::log(0.5 * std::erfc(x * kHalfSqrt2));
    if (x < 0 && x > -38)
        return std::log1p(-0.5 * std::erfc(-x * kHalfSqrt2));
    return pnorm(x, 0, 1, 0, 1);
}
double LogGamma(double x) { return lgammafn(x); }
double LogChiSquareDensity(double x, double df) { return dchisq(x, df, 1); }

}  // namespace orvane::model::detail
