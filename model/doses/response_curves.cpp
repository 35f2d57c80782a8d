/*
 * Fits five response curves to the means of one factor's doses and derives the best and the
 * economic dose from them. FitResponseCurves checks and sorts the input, then passes it to one
 * function per model. Polynomials and the linear plateau are solved by linear least squares; the
 * quadratic plateau and the exponential curve go through BestFit from many starts. Each fit ends
 * in Summarise, which needs more doses than parameters and sets converged; a curve without it is
 * reduced to its note.
 */
#include "model/doses/response_curves.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>

#include <Eigen/Dense>
#include <unsupported/Eigen/NonLinearOptimization>

#include "model/inference/distributions.h"
#include "model/model.h"

namespace orvane::model::doses {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// A model's residuals (fitted minus observed) and their Jacobian.
struct Model {
    // As the observed values are constant, the Jacobian of these residuals is also that of the
    // fitted values, which Summarise relies on.
    std::function<VectorXd(const VectorXd&)> residuals;
    std::function<MatrixXd(const VectorXd&)> jacobian;
};

// The interface Eigen's Levenberg-Marquardt calls. It keeps only a reference to the model, which
// must outlive it. The negative return on a value that is not finite stops the minimisation, and
// BestFit then drops that start.
struct LmFunctor {
    using Scalar = double;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    using InputType = VectorXd;
    using ValueType = VectorXd;
    using JacobianType = MatrixXd;
    const Model& model;
    Eigen::Index parameters, points;
    int operator()(const VectorXd& theta, VectorXd& f) const
    {
        f = model.residuals(theta);
        return f.allFinite() ? 0 : -1;
    }
    int df(const VectorXd& theta, MatrixXd& J) const
    {
        J = model.jacobian(theta);
        return J.allFinite() ? 0 : -1;
    }
    Eigen::Index inputs() const { return parameters; }
    Eigen::Index values() const { return points; }
};

// The least-squares fit of the linear parameters with the columns of X.
VectorXd LinearFit(const MatrixXd& X, const VectorXd& y)
{
    return X.colPivHouseholderQr().solve(y);
}

// Levenberg-Marquardt from every start; the converged fit of least residual
// sum of squares, or nothing where none converged.
std::optional<VectorXd> BestFit(const Model& model, const std::vector<VectorXd>& starts, Eigen::Index points,
                                const std::function<void()>& checkpoint)
{
    std::optional<VectorXd> best;
    double bestRss = std::numeric_limits<double>::infinity();
    for (const VectorXd& start : starts) {
        if (checkpoint)
            checkpoint();
        // A start can fail to be finite when its linear fit overflowed; it is passed over and the
        // other starts still count.
        if (!start.allFinite())
            continue;
        VectorXd theta = start;
        LmFunctor functor{model, start.size(), points};
        Eigen::LevenbergMarquardt<LmFunctor> lm(functor);
        // The limit applies to each start. One that uses it up ends with a status not listed below
        // and is dropped.
        lm.parameters.maxfev = 2000;
        const Eigen::LevenbergMarquardtSpace::Status status = lm.minimize(theta);
        using S = Eigen::LevenbergMarquardtSpace::Status;
        // The tolerances' own limits mean no step can reduce the sum further.
        const bool converged = status == S::RelativeReductionTooSmall || status == S::RelativeErrorTooSmall ||
                               status == S::RelativeErrorAndReductionTooSmall || status == S::CosinusTooSmall ||
                               status == S::FtolTooSmall || status == S::XtolTooSmall || status == S::GtolTooSmall;
        if (!converged || !theta.allFinite())
            continue;
        const VectorXd r = model.residuals(theta);
        if (!r.allFinite())
            continue;
        const double rss = r.squaredNorm();
        // The strict comparison keeps the earlier start on a tie, so the result depends on the
        // order of the starts only there.
        if (rss < bestRss) {
            bestRss = rss;
            best = theta;
        }
    }
    return best;
}

struct Fitted {
    VectorXd theta;
    MatrixXd covariance;  // of theta
    double rss;
};

// The fit's figures, as R's lm and nls give them; false where the
// parameters' covariance cannot be formed.
bool Summarise(const Model& model, const VectorXd& theta, const VectorXd& y, ResponseCurve& curve, Fitted& fit)
{
    // n must exceed p, since the residual variance divides by n - p. FitResponseCurves sees to
    // this before it calls a model.
    const Eigen::Index n = y.size(), p = theta.size();
    const VectorXd r = model.residuals(theta);
    const MatrixXd J = model.jacobian(theta);
    fit.theta = theta;
    fit.rss = r.squaredNorm();
    // Scaled to unit columns, so that a dose's units do not make J'J look singular.
    const VectorXd norms = J.colwise().norm().transpose();
    // A column of zeros means that a parameter moves no fitted value. The negated comparison also
    // catches NaN, which fails every ordering test.
    if (!(norms.minCoeff() > 0) || !norms.allFinite()) {
        curve.note = "the means do not determine the parameters";
        return false;
    }
    const MatrixXd Js = J * norms.cwiseInverse().asDiagonal();
    const Eigen::JacobiSVD<MatrixXd> svd(Js);
    const Eigen::VectorXd singular = svd.singularValues();
    // Singular values come in descending order, so this compares the smallest with the largest. A
    // ratio of 1e-10 or less means that some combination of parameters hardly changes the fit.
    if (!(singular(p - 1) > 1e-10 * singular(0))) {
        curve.note = "the means do not determine the parameters";
        return false;
    }
    const MatrixXd inverse = (Js.transpose() * Js).inverse();
    curve.residualDf = static_cast<std::int32_t>(n - p);
    const double s2 = fit.rss / static_cast<double>(n - p);
    // The usual s2 (J'J)^-1, with the column scaling undone on both sides.
    fit.covariance = norms.cwiseInverse().asDiagonal() * inverse * norms.cwiseInverse().asDiagonal() * s2;
    curve.residualSe = std::sqrt(s2);
    const double tss = (y.array() - y.mean()).square().sum();
    // Equal means leave no variation to explain, and the ratio would divide by 0; R squared is
    // then set to 0.
    curve.rSquared = tss > 0 ? 1 - fit.rss / tss : 0;
    const double nd = static_cast<double>(n);
    // The penalty counts the residual variance as one more parameter: three coefficients add 2 * 4
    // = 8.
    curve.aic = nd * (std::log(2 * std::numbers::pi) + std::log(fit.rss / nd) + 1) + 2.0 * static_cast<double>(p + 1);
    // Set here alone, after the figures above are in place. It tells FitResponseCurves to keep the
    // curve instead of only its note.
    curve.converged = true;
    return true;
}

double DeltaSe(const Fitted& fit, const VectorXd& gradient)
{
    // The delta method: the standard error of a quantity computed from theta, given its
    // derivatives in theta's order.
    return std::sqrt(gradient.dot(fit.covariance * gradient));
}

// Uses curve.residualDf, so Summarise must have succeeded first. The interval is the two-sided 95
// % one, symmetric about the dose.
void SetEconomic(ResponseCurve& curve, const Fitted& fit, double dose, const VectorXd& gradient)
{
    curve.economicDose = dose;
    const double half = detail::TQuantile(0.975, curve.residualDf) * DeltaSe(fit, gradient);
    curve.economicDoseCi = std::pair(dose - half, dose + half);
}

void SetParameters(ResponseCurve& curve, const Fitted& fit, const std::vector<std::string>& names)
{
    // Runs over theta, not the names, so a straight line may pass three names and use two.
    for (Eigen::Index i = 0; i < fit.theta.size(); ++i)
        curve.parameters.push_back({names[static_cast<std::size_t>(i)], fit.theta(i), std::sqrt(fit.covariance(i, i))});
}

// The doses of a model's nonlinear parameter to start from: `per` points in
// each gap between the sorted doses.
std::vector<double> GapGrid(const VectorXd& x, int per)
{
    // The doses themselves are left out. Between 0 and 10 with per = 4 the points are 2, 4, 6 and
    // 8.
    std::vector<double> grid;
    for (Eigen::Index i = 0; i + 1 < x.size(); ++i)
        for (int j = 1; j <= per; ++j)
            grid.push_back(x(i) + (x(i + 1) - x(i)) * j / (per + 1));
    return grid;
}

ResponseCurve Polynomial(const VectorXd& x, const VectorXd& y, int degree, std::optional<double> price)
{
    ResponseCurve curve;
    const Eigen::Index n = x.size(), p = degree + 1;
    MatrixXd X(n, p);
    for (Eigen::Index d = 0; d < p; ++d)
        X.col(d) = x.array().pow(static_cast<double>(d));
    // The model is linear, so its Jacobian is X whatever the parameters. Writing it as a Model
    // lets Summarise serve these fits too.
    const Model model{[X, y](const VectorXd& t) -> VectorXd { return X * t - y; },
                      [X](const VectorXd&) -> MatrixXd { return X; }};
    Fitted fit;
    if (!Summarise(model, LinearFit(X, y), y, curve, fit))
        return curve;
    SetParameters(curve, fit, {"a", "b", "c"});
    if (degree == 2) {
        const double b = fit.theta(1), c = fit.theta(2);
        // Only a curve bending down has a maximum. With b = 8 and c = -0.5 it lies at 8 / 1 = 8,
        // and at a price ratio of 2 the slope equals the price at (2 - 8) / -1 = 6. Neither is
        // confined to the doses tried.
        if (c < 0) {
            curve.maxDose = -b / (2 * c);
            if (price && b + 2 * c * x(0) > *price) {  // the slope at the lowest dose
                VectorXd g(3);
                // The derivatives of (price - b) / (2c) by a, b and c. The slope test above
                // guarantees that this dose lies above the lowest one.
                g << 0, -1 / (2 * c), -(*price - b) / (2 * c * c);
                SetEconomic(curve, fit, (*price - b) / (2 * c), g);
            }
        }
    }
    return curve;
}

// y = a + b·min(x, x0): for x0 fixed the fit is linear; between two doses it
// is the line through the doses below and the mean of those above, where
// their meeting lies in that gap, else the best join is at a dose.
ResponseCurve LinearPlateau(const VectorXd& x, const VectorXd& y, std::optional<double> price)
{
    ResponseCurve curve;
    const Eigen::Index n = x.size();
    // With the join given, min(x, x0) is an ordinary column, and a linear fit gives the best a and
    // b for it.
    const auto fixedJoin = [&](double x0, double& rss) {
        MatrixXd X(n, 2);
        X.col(0).setOnes();
        X.col(1) = x.array().min(x0);
        const VectorXd ab = LinearFit(X, y);
        rss = (X * ab - y).squaredNorm();
        return VectorXd{{ab(0), ab(1), x0}};
    };
    std::optional<VectorXd> best;
    double bestRss = std::numeric_limits<double>::infinity();
    const auto consider = [&](const VectorXd& theta, double rss) {
        if (theta.allFinite() && rss < bestRss) {
            bestRss = rss;
            best = theta;
        }
    };
    // Tries a join at each dose but the lowest, where min(x, x0) would be constant and could not
    // be told from the intercept.
    for (Eigen::Index j = 1; j < n; ++j) {
        double rss = 0;
        const VectorXd theta = fixedJoin(x(j), rss);
        consider(theta, rss);
    }
    // Tries the joins inside the gaps. At least two doses must lie below, or the line would not be
    // determined.
    for (Eigen::Index j = 2; j < n; ++j) {  // doses [0, j) below the join, [j, n) above
        MatrixXd X(j, 2);
        X.col(0).setOnes();
        X.col(1) = x.head(j);
        const VectorXd ab = LinearFit(X, y.head(j));
        const double plateau = y.tail(n - j).mean();
        // A flat line has no single meeting point with the plateau, and the division below would
        // fail.
        if (ab(1) == 0)
            continue;
        const double x0 = (plateau - ab(0)) / ab(1);
        if (!(x0 > x(j - 1) && x0 < x(j)))
            continue;
        const double rss = (X * ab - y.head(j)).squaredNorm() + (y.tail(n - j).array() - plateau).square().sum();
        consider(VectorXd{{ab(0), ab(1), x0}}, rss);
    }
    const Model model{[x, y](const VectorXd& t) -> VectorXd { return (t(0) + t(1) * x.array().min(t(2))).matrix() - y; },
                      [x](const VectorXd& t) -> MatrixXd {
                          MatrixXd J(x.size(), 3);
                          J.col(0).setOnes();
                          J.col(1) = x.array().min(t(2));
                          // nls's forward difference in x0: only the doses above the join move.
                          J.col(2) = (x.array() > t(2)).cast<double>() * t(1);
                          return J;
                      }};
    Fitted fit;
    if (!best) {
        curve.note = "no join fits the means";
        return curve;
    }
    // A join at the last dose means that the rising line alone fits best, so the doses show no
    // plateau.
    if (!((*best)(2) < x(n - 1))) {
        curve.note = "the means reach no plateau within the doses";
        return curve;
    }
    // With one dose below the join, every join up to the next dose fits as well.
    if (!((*best)(2) > x(1))) {
        curve.note = "the join is not determined: only the lowest dose lies below it";
        return curve;
    }
    if (!Summarise(model, *best, y, curve, fit))
        return curve;
    SetParameters(curve, fit, {"a", "b", "x0"});
    curve.maxDose = fit.theta(2);
    // Below the join each unit of dose adds b and above it nothing, so the dose pays up to the
    // join or not at all. The gradient picks out x0, making the interval the one for the join
    // itself.
    if (price && fit.theta(1) > *price)
        SetEconomic(curve, fit, fit.theta(2), VectorXd{{0, 0, 1}});
    return curve;
}

ResponseCurve QuadraticPlateau(const VectorXd& x, const VectorXd& y, std::optional<double> price,
                               const std::function<void()>& checkpoint)
{
    ResponseCurve curve;
    const Eigen::Index n = x.size();
    // The join is no free parameter but the vertex -b / (2c), where the parabola is level and so
    // meets the plateau smoothly. With c = 0 it is infinite and the model is a straight line.
    const auto join = [&x](const VectorXd& t) {
        const double x0 = t(2) != 0 ? -t(1) / (2 * t(2)) : std::numeric_limits<double>::infinity();
        return x.array().min(x0).matrix().eval();
    };
    const Model model{[join, y](const VectorXd& t) -> VectorXd {
                          const Eigen::ArrayXd z = join(t).array();
                          return (t(0) + t(1) * z + t(2) * z.square()).matrix() - y;
                      },
                      [join](const VectorXd& t) -> MatrixXd {
                          const VectorXd z = join(t);
                          // The join also moves with b and c, but that adds nothing here: the
                          // slope b + 2cz is 0 at the vertex, so the extra chain-rule terms vanish
                          // for the doses above it.
                          MatrixXd J(z.size(), 3);
                          J.col(0).setOnes();
                          J.col(1) = z;
                          J.col(2) = z.array().square();
                          return J;
                      }};
    // For x0 fixed, y = a' + c·(min(x, x0) - x0)² is linear in (a', c); some
    // 200 starts in all, however many the doses.
    std::vector<double> joins = GapGrid(x, static_cast<int>(std::clamp<Eigen::Index>(200 / (n - 1), 1, 8)));
    const double range = x(n - 1) - x(0);
    // Joins at and beyond the last dose let the search end in a plain quadratic where that fits
    // best. Such a result is refused below instead of being passed off as a plateau.
    for (double beyond : {0.0, 0.25, 1.0, 4.0})
        joins.push_back(x(n - 1) + beyond * range);
    std::vector<VectorXd> starts;
    for (double x0 : joins) {
        MatrixXd X(n, 2);
        X.col(0).setOnes();
        X.col(1) = (x.array().min(x0) - x0).square();
        const VectorXd ac = LinearFit(X, y);
        // Expands a' + c(z - x0)² into the model's a, b and c. With a' = 60, c = -0.5 and x0 = 10
        // this gives a = 10, b = 10, and -b / (2c) is again 10.
        starts.push_back(VectorXd{{ac(0) + ac(1) * x0 * x0, -2 * ac(1) * x0, ac(1)}});
    }
    const std::optional<VectorXd> best = BestFit(model, starts, n, checkpoint);
    if (!best) {
        curve.note = "the fit did not converge from any start";
        return curve;
    }
    // A vertex beyond the doses leaves the plain quadratic: no plateau was seen.
    if (!((*best)(2) != 0 && -(*best)(1) / (2 * (*best)(2)) < x(n - 1))) {
        curve.note = "the means reach no plateau within the doses";
        return curve;
    }
    Fitted fit;
    if (!Summarise(model, *best, y, curve, fit))
        return curve;
    SetParameters(curve, fit, {"a", "b", "c"});
    const double b = fit.theta(1), c = fit.theta(2);
    // The derivatives of -b / (2c) by a, b and c, used for the standard error of the join.
    const VectorXd joinGradient{{0, -1 / (2 * c), b / (2 * c * c)}};
    const double x0 = -b / (2 * c);
    // The join is reported as a fourth figure but derived from b and c, so the fit still counts
    // three parameters.
    curve.parameters.push_back({"x0", x0, DeltaSe(fit, joinGradient)});
    // With c above 0 the curve falls to its plateau, which is then a minimum, so no best dose is
    // given.
    if (c < 0) {
        curve.maxDose = x0;
        if (price && b + 2 * c * x(0) > *price)
            SetEconomic(curve, fit, (*price - b) / (2 * c), VectorXd{{0, -1 / (2 * c), -(*price - b) / (2 * c * c)}});
    }
    return curve;
}

ResponseCurve Mitscherlich(const VectorXd& x, const VectorXd& y, std::optional<double> price,
                           const std::function<void()>& checkpoint)
{
    ResponseCurve curve;
    const Eigen::Index n = x.size();
    // The curve is a + b(1 - exp(-cx)): a is the response at dose 0 and, for positive c, a + b the
    // limit it approaches.
    const Model model{[x, y](const VectorXd& t) -> VectorXd {
                          return (t(0) + t(1) * (1 - (-t(2) * x.array()).exp())).matrix() - y;
                      },
                      [x](const VectorXd& t) -> MatrixXd {
                          MatrixXd J(x.size(), 3);
                          const Eigen::ArrayXd e = (-t(2) * x.array()).exp();
                          J.col(0).setOnes();
                          J.col(1) = 1 - e;
                          J.col(2) = t(1) * x.array() * e;
                          return J;
                      }};
    // For c fixed the curve is linear in (a, b): starts over c·max|x| from
    // 1/100 to 100, rising and falling.
    const double span = x.cwiseAbs().maxCoeff();
    std::vector<VectorXd> starts;
    for (int sign : {1, -1})
        for (int i = 0; i <= 24; ++i) {
            // Six steps to each power of ten: i = 0 gives c·span = 0.01, i = 12 gives 1 and i = 24
            // gives 100. The span is above 0 because the doses are distinct and at least four.
            const double c = sign * std::pow(10.0, -2 + i / 6.0) / span;
            // With a negative rate the exponential grows with the dose, so these starts end where
            // the exponent reaches about 10, a factor of some 22000.
            if (sign < 0 && c * span < -10)
                continue;
            MatrixXd X(n, 2);
            X.col(0).setOnes();
            X.col(1) = 1 - (-c * x.array()).exp();
            const VectorXd ab = LinearFit(X, y);
            starts.push_back(VectorXd{{ab(0), ab(1), c}});
        }
    const std::optional<VectorXd> best = BestFit(model, starts, n, checkpoint);
    if (!best) {
        curve.note = "the fit did not converge from any start";
        return curve;
    }
    // A curve that has risen all the way by the second dose is a step, and
    // one that bends by next to nothing over the doses a line: in either the
    // means do not fix the rate c, only the last digits of their fit do.
    const double bend = (*best)(2) * (x(n - 1) - x(0));
    // At the limit of 15 only exp(-15), about 3e-7 of the change, is left after the second dose.
    if ((*best)(2) * (x(1) - x(0)) > 15) {
        curve.note = "the means rise all the way by the second dose: the rate c is not determined";
        return curve;
    }
    // Below this bound the slope changes by a factor of at most exp(0.001), about 0.1 %, from the
    // first dose to the last.
    if (std::abs(bend) < 1e-3) {
        curve.note = "the means follow a straight line: the rate c is not determined";
        return curve;
    }
    Fitted fit;
    if (!Summarise(model, *best, y, curve, fit))
        return curve;
    SetParameters(curve, fit, {"a", "b", "c"});
    const double b = fit.theta(1), c = fit.theta(2);
    // Setting the slope bc·exp(-cx) equal to the price gives x = ln(bc / price) / c. With b = 40,
    // c = 0.1 and a price ratio of 2 that is ln(2) / 0.1, about 6.9. The condition also makes bc
    // positive, so the logarithm exists.
    if (price && b * c * std::exp(-c * x(0)) > *price) {
        const double l = std::log(b * c / *price);
        // The gradient holds the derivatives of l / c, where l itself depends on both b and c. No
        // maxDose is set, as the curve approaches its limit without reaching it.
        SetEconomic(curve, fit, l / c, VectorXd{{0, 1 / (b * c), (1 - l) / (c * c)}});
    }
    return curve;
}

}  // namespace

const std::vector<std::string>& CurveModels()
{
    // The order here is the order of the results. FitResponseCurves matches these names as text
    // and sends whatever it does not match to Mitscherlich, so a new name needs its own branch
    // there.
    static const std::vector<std::string> models{"linear", "quadratic", "linear-plateau", "quadratic-plateau",
                                                 "mitscherlich"};
    return models;
}

std::vector<ResponseCurve> FitResponseCurves(const std::string& factor, std::span<const double> doses,
                                             std::span<const double> means, std::optional<double> priceRatio,
                                             const std::function<void()>& checkpoint)
{
    if (doses.size() != means.size())
        throw ModelError("response curves of " + factor + ": " + std::to_string(doses.size()) + " doses for " +
                         std::to_string(means.size()) + " means");
    // The linear-plateau join's search grows with the square of the doses.
    if (doses.size() > kMostDoses)
        throw ModelError("response curves of " + factor + ": " + std::to_string(doses.size()) +
                         " doses; they take at most " + std::to_string(kMostDoses));
    // The plateau and exponential models rely on a price above 0: it keeps the economic dose short
    // of the quadratic's join and the logarithm's argument defined.
    if (priceRatio && !(std::isfinite(*priceRatio) && *priceRatio > 0))
        throw ModelError("the price ratio is " + std::to_string(*priceRatio) + "; it must be a positive number");
    // Sorting the indices instead of the doses keeps each mean with its dose. The models need
    // ascending doses, as they take x(0) for the lowest and x(n - 1) for the highest.
    std::vector<std::size_t> order(doses.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return doses[i] < doses[j]; });
    const Eigen::Index n = static_cast<Eigen::Index>(doses.size());
    VectorXd x(n), y(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        x(i) = doses[order[static_cast<std::size_t>(i)]];
        y(i) = means[order[static_cast<std::size_t>(i)]];
        if (!std::isfinite(x(i)) || !std::isfinite(y(i)))
            throw ModelError("response curves of " + factor + ": the dose or mean " + std::to_string(i + 1) +
                             " is not a finite number");
        // After sorting, equal doses are neighbours, so comparing each with the one before finds
        // every duplicate.
        if (i > 0 && x(i) == x(i - 1))
            throw ModelError("response curves of " + factor + ": two levels have the dose " + std::to_string(x(i)));
    }
    std::vector<ResponseCurve> curves;
    for (const std::string& model : CurveModels()) {
        const Eigen::Index parameters = model == "linear" ? 2 : 3;
        ResponseCurve curve;
        // Demands one dose more than parameters, leaving at least one residual degree of freedom:
        // three for a line, four for the others. Too few doses give a note, not an error, so the
        // simpler model can still be fitted.
        if (n <= parameters) {
            curve.note = "needs at least " + std::to_string(parameters + 1) + " doses";
        } else if (model == "linear" || model == "quadratic") {
            curve = Polynomial(x, y, model == "linear" ? 1 : 2, priceRatio);
        } else if (model == "linear-plateau") {
            curve = LinearPlateau(x, y, priceRatio);
        } else if (model == "quadratic-plateau") {
            curve = QuadraticPlateau(x, y, priceRatio, checkpoint);
        } else {
            curve = Mitscherlich(x, y, priceRatio, checkpoint);
        }
        curve.factor = factor;
        curve.model = model;
        if (!curve.converged) {  // nothing but the reason
            ResponseCurve bare;
            bare.factor = factor;
            bare.model = model;
            bare.note = curve.note;
            curve = std::move(bare);
        }
        curves.push_back(std::move(curve));
    }
    return curves;
}

}  // namespace orvane::model::doses
