#include "model/doses/contrasts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <Eigen/Dense>

#include "model/inference/distributions.h"

namespace orvane::model::doses {
namespace {

constexpr const char* kNames[] = {"linear", "quadratic", "cubic"};

std::optional<std::string> WhyNotDoses(const std::string& factor, const std::vector<std::string>& labels,
                                       bool decimalComma, std::vector<double>& values)
{
    values.clear();
    for (const std::string& label : labels) {
        const std::optional<double> value = ReadNumber(label, decimalComma);
        if (!value)
            return "the level \"" + label + "\" of " + factor + " is not a number";
        for (std::size_t j = 0; j < values.size(); ++j)
            if (values[j] == *value)
                return "the levels \"" + labels[j] + "\" and \"" + label + "\" of " + factor +
                       " have the same value";
        values.push_back(*value);
    }
    if (values.size() < 2)
        return factor + " has fewer than 2 levels";
    return std::nullopt;
}

void Test(double ss, std::int32_t df, double errorMs, std::int32_t errorDf, std::optional<double>& F,
          std::optional<double>& p)
{
    if (errorDf < 1 || !(errorMs > 0) || !std::isfinite(ss))
        return;
    F = ss / df / errorMs;
    p = detail::FUpper(*F, df, errorDf);
}

// The contrasts from means whose covariance is errorMs times V, or errorMs
// over `count` for each where V is empty.
PolynomialContrasts Contrasts(std::span<const double> means, const Eigen::MatrixXd& V, double count,
                              std::span<const double> values, double errorMs, std::int32_t errorDf)
{
    const std::size_t k = means.size();
    if (values.size() != k)
        throw ModelError(std::to_string(values.size()) + " dose values are given for " + std::to_string(k) +
                         " levels");
    const Eigen::Map<const Eigen::VectorXd> y(means.data(), static_cast<Eigen::Index>(k));
    PolynomialContrasts result;
    const std::vector<std::vector<double>> coefficients = PolynomialCoefficients(values);
    for (std::size_t d = 0; d < coefficients.size(); ++d) {
        const Eigen::Map<const Eigen::VectorXd> c(coefficients[d].data(), static_cast<Eigen::Index>(k));
        PolynomialContrast contrast;
        contrast.name = kNames[d];
        contrast.coefficients = coefficients[d];
        const double L = c.dot(y);
        contrast.ss = L * L / (V.size() == 0 ? 1 / count : c.dot(V * c));
        Test(contrast.ss, 1, errorMs, errorDf, contrast.F, contrast.p);
        result.contrasts.push_back(std::move(contrast));
    }
    const std::int32_t rest = static_cast<std::int32_t>(k) - 1 - static_cast<std::int32_t>(coefficients.size());
    if (rest < 1)
        return result;
    // The remaining contrasts: the complement of the constant and the fitted
    // degrees within the space of the means, tested jointly.
    Eigen::MatrixXd basis(k, coefficients.size() + 1);
    basis.col(0).setConstant(1);
    for (std::size_t d = 0; d < coefficients.size(); ++d)
        basis.col(static_cast<Eigen::Index>(d + 1)) =
            Eigen::Map<const Eigen::VectorXd>(coefficients[d].data(), static_cast<Eigen::Index>(k));
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(basis);
    LackOfFit lack;
    lack.df = rest;
    if (V.size() == 0) {  // the means' deviations from the fitted polynomial, each of weight count
        Eigen::VectorXd projected = qr.householderQ().adjoint() * y;
        projected.head(basis.cols()).setZero();
        lack.ss = count * projected.squaredNorm();
    } else {
        const Eigen::MatrixXd Q = qr.householderQ();
        const Eigen::MatrixXd C = Q.rightCols(rest).transpose();
        const Eigen::VectorXd L = C * y;
        lack.ss = L.dot((C * V * C.transpose()).ldlt().solve(L));
    }
    Test(lack.ss, rest, errorMs, errorDf, lack.F, lack.p);
    result.lackOfFit = lack;
    return result;
}

}  // namespace

std::optional<double> ReadNumber(std::string_view text, bool decimalComma)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    std::string digits(text);
    if (digits.find(decimalComma ? '.' : ',') != std::string::npos)
        return std::nullopt;
    if (decimalComma)
        std::replace(digits.begin(), digits.end(), ',', '.');
    if (!digits.empty() && digits.front() == '+')
        digits.erase(0, 1);
    double value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

DoseFactor DoseLevels(const std::string& factor, const std::vector<std::string>& labels, bool decimalComma)
{
    DoseFactor dose{factor, {}};
    if (const std::optional<std::string> why = WhyNotDoses(factor, labels, decimalComma, dose.values))
        throw ModelError("doses of " + factor + ": " + *why);
    return dose;
}

std::optional<DoseFactor> NumericLevels(const std::string& factor, const std::vector<std::string>& labels,
                                        bool decimalComma)
{
    DoseFactor dose{factor, {}};
    if (WhyNotDoses(factor, labels, decimalComma, dose.values))
        return std::nullopt;
    return dose;
}

std::vector<std::vector<double>> PolynomialCoefficients(std::span<const double> values)
{
    const Eigen::Index k = static_cast<Eigen::Index>(values.size());
    const Eigen::Index degrees = std::min<Eigen::Index>(k - 1, 3);
    if (degrees < 1)
        return {};
    // As contr.poly: the QR decomposition of the centred values' powers, each
    // column of Q signed by R's diagonal, so that every polynomial rises with
    // its highest power. The values are scaled first, which leaves each
    // normalised column as it is and keeps the powers of large doses apart.
    const Eigen::Map<const Eigen::VectorXd> x(values.data(), k);
    const Eigen::VectorXd centred = x.array() - x.mean();
    const double scale = centred.cwiseAbs().maxCoeff();
    Eigen::MatrixXd powers(k, degrees + 1);
    powers.col(0).setOnes();
    for (Eigen::Index d = 1; d <= degrees; ++d)
        powers.col(d) = powers.col(d - 1).cwiseProduct(centred / scale);
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(powers);
    const Eigen::MatrixXd Q = qr.householderQ() * Eigen::MatrixXd::Identity(k, degrees + 1);
    const Eigen::MatrixXd R = qr.matrixQR().topRows(degrees + 1).triangularView<Eigen::Upper>();
    std::vector<std::vector<double>> coefficients;
    for (Eigen::Index d = 1; d <= degrees; ++d) {
        Eigen::VectorXd c = Q.col(d) * (R(d, d) < 0 ? -1.0 : 1.0);
        coefficients.emplace_back(c.data(), c.data() + k);
    }
    return coefficients;
}

PolynomialContrasts ContrastsOf(const FactorAnalysis& factor, const DoseFactor& dose)
{
    const std::size_t k = factor.levels.size();
    std::vector<double> means;
    for (const LevelSummary& level : factor.levels)
        means.push_back(level.mean);
    Eigen::MatrixXd V;
    if (factor.meanCovariance.empty()) {
        if (factor.count < 1)
            throw ModelError("the contrasts of " + factor.name + " need a count of at least 1");
    } else {
        if (factor.meanCovariance.size() != k * k)
            throw ModelError("the means' covariance of " + factor.name + " is not " + std::to_string(k) + " x " +
                             std::to_string(k));
        V = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
            factor.meanCovariance.data(), k, k);
    }
    return Contrasts(means, V, factor.count, dose.values, factor.errorMs, factor.errorDf);
}

PolynomialContrasts ContrastsOfMeans(std::span<const double> means, double count, std::span<const double> values,
                                     double errorMs, std::int32_t errorDf)
{
    if (!(count > 0))
        throw ModelError("the contrasts need a count of at least 1, not " + std::to_string(count));
    return Contrasts(means, {}, count, values, errorMs, errorDf);
}

std::vector<ContrastsWithin> ContrastsWithinLevels(const CellMeans& cells, const DoseFactor& dose, double cellCount,
                                                   double errorMs, std::int32_t errorDf)
{
    const bool rows = cells.rowFactor == dose.factor;
    if (!rows && cells.columnFactor != dose.factor)
        throw ModelError("the cell means have no factor " + dose.factor);
    const std::vector<std::string>& others = rows ? cells.columnLabels : cells.rowLabels;
    const std::size_t doses = rows ? cells.rowLabels.size() : cells.columnLabels.size();
    std::vector<ContrastsWithin> within;
    for (std::size_t o = 0; o < others.size(); ++o) {
        std::vector<double> means;
        for (std::size_t d = 0; d < doses; ++d)
            means.push_back(rows ? cells.mean.at(d).at(o) : cells.mean.at(o).at(d));
        within.push_back({others[o], ContrastsOfMeans(means, cellCount, dose.values, errorMs, errorDf)});
    }
    return within;
}

}  // namespace orvane::model::doses
