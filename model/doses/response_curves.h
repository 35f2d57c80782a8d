// Response curves fitted to a dose factor's means by least squares, one
// point per dose and equal weights, and the doses they imply: that of the
// largest response and, given the price ratio, the economic optimum.
// Standard C++ and Eigen only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvane::model::doses {

// The models, in the order they are fitted and reported:
//   linear             y = a + b·x
//   quadratic          y = a + b·x + c·x²
//   linear-plateau     y = a + b·min(x, x0)
//   quadratic-plateau  y = a + b·min(x, x0) + c·min(x, x0)², x0 = -b/(2c)
//   mitscherlich       y = a + b·(1 - exp(-c·x))
const std::vector<std::string>& CurveModels();

// The most doses the curves are fitted to.
inline constexpr std::size_t kMostDoses = 1000;

struct CurveParameter {
    std::string name;  // "a", "b", "c", "x0"
    double estimate = 0;
    std::optional<double> se;  // quadratic-plateau's x0 is derived: its se by the delta method
};

struct ResponseCurve {
    std::string factor, model;
    // False where the fit did not converge or its parameters are not
    // determined by the means; `note` says why, and nothing else is set.
    bool converged = false;
    std::string note;
    std::vector<CurveParameter> parameters;
    std::int32_t residualDf = 0;
    double residualSe = 0, rSquared = 0;
    double aic = 0;  // as R's AIC of the lm or nls fit: the parameters and the variance counted
    // The dose of the largest response (quadratic with c < 0: -b/(2c);
    // plateau models: x0); none for the others.
    std::optional<double> maxDose;
    // With a price ratio R, the dose where the curve's slope falls to R,
    // where its slope at the lowest dose exceeds R (else no dose tried
    // pays): quadratic and quadratic-plateau (c < 0) (R - b)/(2c), below
    // the vertex; linear-plateau x0 while b > R; mitscherlich log(b·c/R)/c;
    // never for linear. Its 95 % interval by the delta method, t on the
    // residual df.
    std::optional<double> economicDose;
    std::optional<std::pair<double, double>> economicDoseCi;
};

// Every model fitted to the means at the doses (any order, no two equal).
// A model with as many parameters as doses, or more, is reported as not
// fitted. Nonlinear fits start from a grid over the nonlinear parameter,
// each point's linear parameters fitted exactly, and keep the best; the
// linear-plateau join is found exactly, between and at the doses. Throws
// ModelError where there are more than kMostDoses doses, the doses and
// means differ in number, a value is not
// finite, two doses are equal or the price ratio is not a positive number.
// `checkpoint`, when given, is called before each start (a window's Cancel
// throws from it).
std::vector<ResponseCurve> FitResponseCurves(const std::string& factor, std::span<const double> doses,
                                             std::span<const double> means,
                                             std::optional<double> priceRatio = std::nullopt,
                                             const std::function<void()>& checkpoint = {});

}  // namespace orvane::model::doses
