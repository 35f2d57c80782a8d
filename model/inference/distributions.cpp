#include "model/inference/distributions.h"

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
double LogNormalUpper(double x) { return pnorm(x, 0, 1, 0, 1); }
double LogChiSquareDensity(double x, double df) { return dchisq(x, df, 1); }

}  // namespace orvane::model::detail
