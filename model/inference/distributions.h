// The distributions the further analyses need, from R's standalone
// mathematics library (kept behind these names: its header defines macros
// that would clash with ordinary identifiers).
#pragma once

namespace orvane::model::detail {

// Upper tail of F with (df1, df2) degrees of freedom.
double FUpper(double F, double df1, double df2);
// Two-sided tail of t: P(|T| >= |t|).
double TTwoSided(double t, double df);
// The t quantile of lower probability `probability`.
double TQuantile(double probability, double df);
// R's studentized range quantile of lower probability `probability`, good to
// about 1e-4 (its iteration's tolerance).
double RoughRangeQuantile(double probability, double levels, double df);
// Upper tail of chi-square, and its quantile of lower probability `probability`.
double ChiSquareUpper(double x, double df);
double ChiSquareQuantile(double probability, double df);
double ChiSquareUpperQuantile(double upper, double df);  // of upper probability `upper`
// Standard normal quantile and upper tail of N(mean, sd).
double NormalQuantile(double probability);
double NormalUpper(double x, double mean, double sd);
// log P(Z > x) for a standard normal Z, finite far beyond where the tail underflows.
double LogNormalUpper(double x);
// log Γ(x) for x > 0 (R's lgammafn, which keeps no state between calls).
double LogGamma(double x);
// log of the chi-square density.
double LogChiSquareDensity(double x, double df);

}  // namespace orvane::model::detail
