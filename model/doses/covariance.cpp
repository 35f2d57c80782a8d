/*
 * Fits a response as a linear model of a design's factors plus one covariate, giving the variance
 * table, the slope, a test of equal slopes and the adjusted means. MakeLayout turns the design's
 * catalogue entry and sizes into factors, terms and levels; AnalyseCovariance codes them into one
 * matrix whose columns are the intercept, the terms in order and, last, the centred covariate.
 * LeastSquares solves it once with the inverse, and the table, slope and means are read from that
 * fit. A second, wider fit serves the equal-slopes test.
 */
#include "model/doses/covariance.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <Eigen/Dense>

#include "designs/catalogue.h"
#include "model/inference/distributions.h"
#include "model/doses/contrasts.h"
#include "model/internal.h"

namespace orvane::model::doses {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// The dense model matrices are bounded before they are made.
constexpr double kMostMatrixCells = 1e7;

struct Factor {
    std::string name;  // as FactorAnalysis::name
    std::int64_t levels;
    // Counted from 0 and indexed by the observation's place in the inputs, lost ones included, not
    // by its row in the model matrix.
    std::vector<std::int64_t> level;  // by observation
};

struct Term {
    std::string label;  // the design's table row
    // Indices into Layout::factors. Their order fixes the order of the term's columns, the last
    // factor varying fastest.
    std::vector<std::size_t> factors;
};

struct Layout {
    std::vector<Factor> factors;
    std::vector<Term> terms;
    std::vector<std::size_t> compared;  // factors with adjusted means
    std::vector<std::size_t> slopeGroups;  // the factors whose cells may each have their own slope
    bool total = true;
};

std::int64_t SizeOf(const ModelInputs& in, std::size_t i, char letter)
{
    // A size below 1 has to stop here, because MakeLayout later divides by products of the sizes
    // and takes remainders by them.
    if (in.sizes.size() <= i)
        throw ModelError("the " + std::string(in.design) + " design needs its size " + letter);
    const std::int64_t size = in.sizes[i];
    if (size < 1)
        throw ModelError("the size " + std::string(1, letter) + " is " + std::to_string(size) +
                         "; it must be at least 1");
    return size;
}

// The design's factors and table from its catalogue entry, each factor's
// level of observation i from the layout's reading order.
Layout MakeLayout(const ModelInputs& in)
{
    const std::string_view d = in.design;
    const DesignInfo* design = FindDesign(d);
    if (design == nullptr || design->model == nullptr || !design->model->covariance)
        throw ModelError("the covariance analysis takes the complete, block and two-factor designs, not " +
                         std::string(d));
    const CovarianceLayout& facts = *design->model->covariance;
    std::vector<std::int64_t> fieldSizes;
    for (std::size_t i = 0; i < design->fields.size(); ++i)
        fieldSizes.push_back(SizeOf(in, i, design->fields[i].letter));
    // Each of the four layout positions names the design field that holds its size. A negative
    // entry marks an unused position, which gets size 1 and so changes neither the product nor the
    // strides.
    const std::array<int, 4>& sizeField = design->model->layout.sizeField;
    std::array<std::int64_t, 4> size{};
    std::int64_t expected = 1;
    for (std::size_t k = 0; k < size.size(); ++k) {
        size[k] = sizeField[k] < 0 ? 1 : fieldSizes.at(static_cast<std::size_t>(sizeField[k]));
        expected *= size[k];
    }
    const std::int64_t N = static_cast<std::int64_t>(in.values.size());
    Layout layout;
    // The level vectors are filled only when the sizes account for every value. Otherwise the
    // factors stay empty, and the mismatch is thrown below before they are indexed.
    if (expected == N) {
        for (const CovarianceFactor& factor : facts.factors) {
            const std::size_t at = static_cast<std::size_t>(factor.index);
            // The stride is how many consecutive observations share a level, the last position
            // varying fastest. With sizes 3, 4, 1, 1, the observation at index 6 has level 6 / 4 %
            // 3 = 1 of the first factor and 6 / 1 % 4 = 2 of the second.
            std::int64_t stride = 1;
            for (std::size_t k = at + 1; k < size.size(); ++k)
                stride *= size[k];
            Factor made{std::string(factor.name), size[at], std::vector<std::int64_t>(static_cast<std::size_t>(N))};
            for (std::int64_t i = 0; i < N; ++i)
                made.level[static_cast<std::size_t>(i)] = i / stride % size[at];
            layout.factors.push_back(std::move(made));
        }
    }
    for (const CovarianceTerm& term : facts.terms)
        layout.terms.push_back({std::string(term.label), term.factors});
    layout.compared = facts.compared;
    layout.slopeGroups = facts.slopeGroups;
    layout.total = facts.total;
    if (expected != N)
        throw ModelError("the " + std::string(d) + " design's sizes make " + std::to_string(expected) +
                         " observations, but " + std::to_string(N) + " values are given");
    // This follows the size check, since only then does layout.factors hold entries. A factor with
    // one level would get no effect columns and leave no pair to compare.
    for (std::size_t f : layout.compared)
        if (layout.factors[f].levels < 2)
            throw ModelError("the covariance analysis needs at least 2 levels of " + layout.factors[f].name);
    return layout;
}

// Sum-to-zero coding: level l < L - 1 is the unit vector l, the last level -1 throughout.
VectorXd Code(std::int64_t level, std::int64_t levels)
{
    // Three levels are coded (1, 0), (0, 1) and (-1, -1), so the last level's effect is minus the
    // sum of the others. A single level gives an empty vector.
    VectorXd code = VectorXd::Zero(levels - 1);
    if (level < levels - 1)
        code(level) = 1;
    else
        code.setConstant(-1);
    return code;
}

// The coding of a term at one observation: the Kronecker product of its factors' codes.
VectorXd TermCode(const Layout& layout, const std::vector<std::size_t>& factors, const std::vector<std::int64_t>& at)
{
    VectorXd code = VectorXd::Ones(1);
    for (std::size_t f : factors) {
        const VectorXd one = Code(at[f], layout.factors[f].levels);
        VectorXd next(code.size() * one.size());
        // Each entry so far is spread over a block as long as the new factor's code. Codes (0, 1)
        // and (-1, -1) combine to (0, 0, -1, -1).
        for (Eigen::Index i = 0; i < code.size(); ++i)
            next.segment(i * one.size(), one.size()) = code(i) * one;
        code = next;
    }
    return code;
}

// Must agree with the length of TermCode's result, since the matrix is sized from this count and
// filled from that code. Factors of 3 and 4 levels give 2 * 3 = 6 columns.
Eigen::Index TermColumns(const Layout& layout, const std::vector<std::size_t>& factors)
{
    Eigen::Index columns = 1;
    for (std::size_t f : factors)
        columns *= layout.factors[f].levels - 1;
    return columns;
}

// Only the rank is meaningful when it is below the number of columns: theta is then empty and rss
// is 0. The inverse is filled only on request, so callers check the rank first.
struct Fit {
    Eigen::Index rank;
    VectorXd theta;
    MatrixXd inverse;  // (X'X)^-1
    double rss;
};

// Solves by QR with column pivoting instead of forming X'X, which would square the condition
// number. The floor of 1e-300 on the column norms avoids a division by zero: a column of zeros
// stays zero and shows up as missing rank.
Fit LeastSquares(const MatrixXd& X, const VectorXd& y, bool wantInverse)
{
    // Columns scaled to unit length, so that the covariate's units do not
    // decide the rank.
    const VectorXd scale = X.colwise().norm().transpose().cwiseMax(1e-300).cwiseInverse();
    Eigen::ColPivHouseholderQR<MatrixXd> qr(X * scale.asDiagonal());
    // A pivot no larger than 1e-9 of the largest counts as zero, so nearly dependent columns are
    // treated as dependent.
    qr.setThreshold(1e-9);
    Fit fit{qr.rank(), {}, {}, 0};
    if (fit.rank < X.cols())
        return fit;
    // The QR solved for the scaled columns; multiplying by the same scale brings the coefficients
    // back to the units of X.
    fit.theta = scale.asDiagonal() * qr.solve(y);
    fit.rss = (y - X * fit.theta).squaredNorm();
    if (wantInverse) {
        const Eigen::Index p = X.cols();
        // With scaled X times P equal to QR, the inverse of its cross-product is P R^-1 R^-T P'.
        // Applying the scale on both sides then undoes the column scaling.
        const MatrixXd R = qr.matrixR().topLeftCorner(p, p).triangularView<Eigen::Upper>();
        const MatrixXd Rinv = R.triangularView<Eigen::Upper>().solve(MatrixXd::Identity(p, p));
        fit.inverse = scale.asDiagonal() *
                      (qr.colsPermutation() * (Rinv * Rinv.transpose()) * qr.colsPermutation().transpose()) *
                      scale.asDiagonal();
    }
    return fit;
}

std::string Figure(double value)
{
    return detail::NumberText(value);
}

}  // namespace

// Tests the same catalogue conditions as MakeLayout, so a design accepted here is not refused
// there for its kind. The two must change together.
bool TakesCovariate(std::string_view design)
{
    const DesignInfo* info = FindDesign(design);
    return info != nullptr && info->model != nullptr && info->model->covariance.has_value();
}

std::vector<double> ReadCovariate(const std::string& column, const std::vector<std::string>& cells,
                                  std::int64_t firstRow, bool decimalComma)
{
    std::vector<double> values;
    values.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The first unreadable cell ends the reading. Its row counts on from firstRow: with
        // firstRow 2, the third cell is reported as row 4.
        const std::optional<double> value = ReadNumber(cells[i], decimalComma);
        if (!value)
            throw ModelError("the covariate " + column + " at row " +
                             std::to_string(firstRow + static_cast<std::int64_t>(i)) + " holds \"" + cells[i] +
                             "\", not a number");
        values.push_back(*value);
    }
    return values;
}

CovarianceAnalysis AnalyseCovariance(const ModelInputs& in, std::span<const double> covariate,
                                     const std::string& covariateName)
{
    const auto check = [&in] {
        if (in.checkpoint)
            in.checkpoint();
    };
    const Layout layout = MakeLayout(in);
    if (covariate.size() != in.values.size())
        throw ModelError("the covariate " + covariateName + " has " + std::to_string(covariate.size()) +
                         " values for " + std::to_string(in.values.size()) + " observations");
    // Maps each row of the matrices back to its observation. Levels and covariate values are
    // looked up through it, because lost responses make the two numberings differ.
    std::vector<std::size_t> units;  // the observations with a response
    for (std::size_t i = 0; i < in.values.size(); ++i) {
        // A lost response is skipped before its covariate is checked, so that covariate may itself
        // be missing.
        if (std::isnan(in.values[i]))
            continue;
        if (!std::isfinite(in.values[i]))
            throw ModelError("the value " + std::to_string(i + 1) + " is not a finite number");
        if (!std::isfinite(covariate[i]))
            throw ModelError("the covariate " + covariateName + " is not a finite number at observation " +
                             std::to_string(i + 1));
        units.push_back(i);
    }
    const Eigen::Index N = static_cast<Eigen::Index>(units.size());
    Eigen::Index designColumns = 1;
    for (const Term& term : layout.terms)
        designColumns += TermColumns(layout, term.factors);
    // The number of cells that get their own slope in the second model, the product of the
    // grouping factors' levels.
    Eigen::Index groupCells = 1;
    for (std::size_t f : layout.slopeGroups)
        groupCells *= layout.factors[f].levels;
    const Eigen::Index p = designColumns + 1;
    // Checked before either matrix is allocated, and in floating point so that the product cannot
    // overflow. p + groupCells also covers the wider second matrix, which has one column fewer
    // than that.
    if (static_cast<double>(N) * static_cast<double>(p + groupCells) > kMostMatrixCells)
        throw ModelError("the covariance analysis of " + std::to_string(N) + " observations with " +
                         std::to_string(p) + " effects is too large");
    // Leaves at least one degree of freedom for error, which divides the residual sum of squares
    // below.
    if (N <= p)
        throw ModelError("the covariance analysis needs more than " + std::to_string(p) + " observations, not " +
                         std::to_string(N));

    VectorXd y(N), x(N);
    for (Eigen::Index u = 0; u < N; ++u) {
        y(u) = in.values[units[static_cast<std::size_t>(u)]];
        x(u) = covariate[units[static_cast<std::size_t>(u)]];
    }
    CovarianceAnalysis result;
    result.covariate = covariateName;
    result.covariateMean = x.mean();
    // Centring puts the mean covariate at 0, so the adjusted means need no covariate part. The
    // slope itself is unchanged.
    const VectorXd centred = x.array() - result.covariateMean;
    // The tolerance is relative to the covariate's size: values near 1000 must depart from their
    // mean by more than about 1e-9. For values below 1 it stays at 1e-12.
    if (!(centred.cwiseAbs().maxCoeff() > 1e-12 * std::max(1.0, x.cwiseAbs().maxCoeff())))
        throw ModelError("the covariate " + covariateName + " is constant (" + Figure(x(0)) +
                         "): it can adjust nothing");

    MatrixXd X(N, p);
    std::vector<Eigen::Index> termStart;
    std::vector<std::int64_t> at(layout.factors.size());
    for (Eigen::Index u = 0; u < N; ++u) {
        for (std::size_t f = 0; f < layout.factors.size(); ++f)
            at[f] = layout.factors[f].level[units[static_cast<std::size_t>(u)]];
        Eigen::Index column = 0;
        X(u, column++) = 1;
        // The starts are the same for every row, so rebuilding them leaves one entry per term. The
        // sums of squares and the adjusted means use them to find a term's columns.
        termStart.clear();
        for (const Term& term : layout.terms) {
            termStart.push_back(column);
            const VectorXd code = TermCode(layout, term.factors, at);
            X.row(u).segment(column, code.size()) = code.transpose();
            column += code.size();
        }
        X(u, column) = centred(u);
    }
    check();
    const Fit fit = LeastSquares(X, y, true);
    if (fit.rank < p) {
        // Refitting without the covariate tells the two causes apart: if the design's columns
        // alone are dependent, observations are missing; otherwise the covariate brought the
        // dependence.
        if (LeastSquares(X.leftCols(designColumns), y, false).rank < designColumns)
            throw ModelError("some cell of the design has no observation: its effects cannot be estimated");
        throw ModelError("the covariate " + covariateName +
                         " is confounded with the design's factors: it is a sum of their effects");
    }

    const std::int64_t errorDf = N - p;
    const double mse = fit.rss / static_cast<double>(errorDf);
    // Type III: each term's sum of squares is the Wald statistic of its
    // effects, what dropping them from the full model costs.
    std::vector<detail::RowFigures> rows;
    // The index of the ERROR row in the table, after the terms and COVARIATE. With three terms
    // these take rows 0 to 3 and ERROR is row 4. Adding or moving a row means changing this too.
    const int errorRow = static_cast<int>(layout.terms.size()) + 1;
    for (std::size_t t = 0; t < layout.terms.size(); ++t) {
        const Eigen::Index start = termStart[t], columns = TermColumns(layout, layout.terms[t].factors);
        const VectorXd effects = fit.theta.segment(start, columns);
        // Solving with the term's own block of the inverse gives the increase in residual sum of
        // squares without refitting the model for each term.
        const double ss = effects.dot(fit.inverse.block(start, start, columns, columns).ldlt().solve(effects));
        rows.push_back({layout.terms[t].label, ss, columns, errorRow});
    }
    const double slopeVariance = fit.inverse(p - 1, p - 1);
    result.slope = fit.theta(p - 1);
    // The same statistic for a single column: a slope of 2 with an inverse entry of 0.5 gives 4 /
    // 0.5 = 8.
    rows.push_back({"COVARIATE", result.slope * result.slope / slopeVariance, 1, errorRow});
    rows.push_back({"ERROR", fit.rss, errorDf});
    // Taken about the plain mean of the observed responses. The adjusted rows above need not add
    // up to it.
    if (layout.total)
        rows.push_back({"TOTAL", (y.array() - y.mean()).square().sum(), N - 1, -1, true});
    AccurateAnalysis table;
    detail::FinishTable(table, std::move(rows), y.squaredNorm());
    result.table = std::move(table.table);
    result.warnings = std::move(table.warnings);
    // The square of slope / slopeSe equals the COVARIATE sum of squares over mse, so this t test
    // agrees with an F test on that row.
    result.slopeSe = std::sqrt(mse * slopeVariance);
    result.slopeP = detail::TTwoSided(result.slope / result.slopeSe, static_cast<double>(errorDf));

    // Equal slopes: the model with a slope for each cell of the slope groups.
    MatrixXd X2(N, p + groupCells - 1);
    // The common slope stays in the matrix and the added columns hold the cells' departures from
    // it. The first model is thus nested in this one, as the F test requires.
    X2.leftCols(p) = X;
    for (Eigen::Index u = 0; u < N; ++u) {
        for (std::size_t f = 0; f < layout.factors.size(); ++f)
            at[f] = layout.factors[f].level[units[static_cast<std::size_t>(u)]];
        // Numbers the cells with the last grouping factor fastest: for factors of 3 and 4 levels,
        // levels 2 and 1 give cell 2 * 4 + 1 = 9.
        std::int64_t cell = 0;
        for (std::size_t f : layout.slopeGroups)
            cell = cell * layout.factors[f].levels + at[f];
        X2.row(u).tail(groupCells - 1) = Code(cell, groupCells).transpose() * centred(u);
    }
    check();
    const Fit separate = LeastSquares(X2, y, false);
    // The rank falls short when, for instance, a cell's covariate does not vary, and then rss
    // carries no information. A residual of exactly 0 would leave F without a denominator.
    if (separate.rank == X2.cols() && N > X2.cols() && separate.rss > 0) {
        EqualSlopes slopes;
        slopes.dfNum = static_cast<std::int32_t>(groupCells - 1);
        slopes.dfDen = static_cast<std::int32_t>(N - X2.cols());
        // If the residual falls from 30 to 20 with 2 and 10 degrees of freedom, F is (10 / 2) /
        // (20 / 10) = 2.5.
        slopes.F = ((fit.rss - separate.rss) / slopes.dfNum) / (separate.rss / slopes.dfDen);
        slopes.p = detail::FUpper(slopes.F, slopes.dfNum, slopes.dfDen);
        if (slopes.p < 0.05)
            result.warnings.push_back("the slopes on " + covariateName + " differ between the treatments (F = " +
                                      Figure(slopes.F) + ", p = " + Figure(slopes.p) +
                                      "): the adjustment by one common slope may mislead");
        result.equalSlopes = slopes;
    } else {
        result.warnings.push_back("the equality of the slopes cannot be tested: no degrees of freedom are left");
    }

    // The adjusted means: the intercept and the level's own effects, every
    // other term at its average (0 under sum-to-zero coding), the covariate at its mean.
    for (std::size_t f : layout.compared) {
        const Factor& factor = layout.factors[f];
        // Finds the term made of this factor alone, whose columns hold its main effects. Each
        // compared factor needs such a term in the catalogue entry.
        const std::size_t mainTerm = static_cast<std::size_t>(
            std::find_if(layout.terms.begin(), layout.terms.end(),
                         [f](const Term& term) { return term.factors == std::vector<std::size_t>{f}; }) -
            layout.terms.begin());
        const Eigen::Index L = factor.levels;
        // One row per level, zero for the other terms and the covariate. For the last of three
        // levels the row starts with 1 and has -1, -1 in the factor's columns.
        MatrixXd C = MatrixXd::Zero(L, p);
        for (Eigen::Index l = 0; l < L; ++l) {
            C(l, 0) = 1;
            C.row(l).segment(termStart[mainTerm], L - 1) = Code(l, L).transpose();
        }
        const VectorXd means = C * fit.theta;
        // The covariance of the means without the factor mse. It goes into meanCovariance in this
        // form, while the standard errors multiply it in.
        const MatrixXd V = C * fit.inverse * C.transpose();
        std::vector<std::int32_t> counts(static_cast<std::size_t>(L), 0);
        for (std::size_t u : units)
            ++counts[static_cast<std::size_t>(factor.level[u])];
        FactorAnalysis analysis;
        analysis.name = factor.name;
        analysis.error = "ERROR";
        analysis.errorMs = mse;
        analysis.errorDf = static_cast<std::int32_t>(errorDf);
        // Levels may have lost different numbers of units, so the smallest count stands for the
        // factor and each level keeps its own.
        analysis.count = *std::min_element(counts.begin(), counts.end());
        const std::vector<std::string> labels = detail::Labels(in, factor.name, L);
        for (Eigen::Index l = 0; l < L; ++l) {
            // The adjusted standard error comes from the fit, not from the count. The figure
            // stored before it is the spread that would give this se with plain replication: se 2
            // with count 9 gives 6.
            const double se = std::sqrt(mse * V(l, l));
            const std::int32_t count = counts[static_cast<std::size_t>(l)];
            analysis.levels.push_back({static_cast<std::int32_t>(l + 1), labels[static_cast<std::size_t>(l)],
                                       means(l), se * std::sqrt(static_cast<double>(count)), se, count});
        }
        for (Eigen::Index a = 0; a < L; ++a)
            for (Eigen::Index b = 0; b < L; ++b)
                analysis.meanCovariance.push_back(V(a, b));
        // Runs last because the analysis object carries what it needs from the fit: means, counts,
        // error and covariance.
        detail::ComparePairs(analysis, in.options, in.checkpoint);
        result.factors.push_back(std::move(analysis));
    }
    return result;
}

}  // namespace orvane::model::doses
