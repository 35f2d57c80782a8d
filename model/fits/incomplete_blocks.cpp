// The alpha-lattice's and the augmented design's analyses: the intra-block
// tables by sparse least squares, then the
// REML fit with blocks random. Every sum of squares is a difference of two
// fits' residual sums, so each row is its term adjusted for those before it.
#include "model/fits/incomplete_blocks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Sparse>

#include "model/inference/distributions.h"
#include "model/mixed/mixed_model.h"
#include "model/model.h"

namespace orvane::model {
namespace {

using mixed::Factor;
using mixed::FixedTerm;
using mixed::MixedFit;
using mixed::MixedInputs;

Factor MakeFactor(std::string name, std::vector<std::int32_t> level, std::int32_t levels)
{
    return Factor{std::move(name), std::move(level), levels};
}

MixedFit Fit(const MixedInputs& in)
{
    try {
        return mixed::FitReml(in);
    } catch (const mixed::MixedModelError& error) {
        throw ModelError(error.what());
    }
}

// Least squares of factors' main effects (treatment contrasts after the
// intercept) by the sparse normal equations: the residual sum of squares
// and, for one factor, its level means averaged over the other factors'
// levels with equal weights (as emmeans) with their standard errors. No
// dense matrix of the effects' size is made.
struct SparseLeastSquares {
    double rss = 0;
    Eigen::Index columns = 0;
    std::vector<double> mean{}, se{};
};

SparseLeastSquares FitLeastSquares(const std::vector<double>& y, const std::vector<Factor>& factors,
                                   std::optional<std::size_t> meansOf = std::nullopt)
{
    const Eigen::Index n = static_cast<Eigen::Index>(y.size());
    std::vector<Eigen::Triplet<double>> cells;
    cells.reserve(static_cast<std::size_t>(n) * (factors.size() + 1));
    std::vector<Eigen::Index> first;
    Eigen::Index columns = 1;
    for (Eigen::Index i = 0; i < n; ++i)
        cells.emplace_back(i, 0, 1.0);
    for (const Factor& f : factors) {
        first.push_back(columns);
        for (Eigen::Index i = 0; i < n; ++i)
            if (const std::int32_t level = f.level[static_cast<std::size_t>(i)]; level > 0)
                cells.emplace_back(i, columns + level - 1, 1.0);
        columns += f.levels - 1;
    }
    if (n <= columns)
        throw ModelError("the model of " + std::to_string(columns) + " effects fits the " + std::to_string(n) +
                         " plots exactly: nothing is left for the error");
    Eigen::SparseMatrix<double> X(n, columns);
    X.setFromTriplets(cells.begin(), cells.end());
    const Eigen::Map<const Eigen::VectorXd> Y(y.data(), n);
    const Eigen::SparseMatrix<double> XtX = X.transpose() * X;
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(XtX);
    // A pivot near 0 is a design whose effects cannot all be estimated.
    if (solver.info() != Eigen::Success || solver.vectorD().minCoeff() <= 1e-9 * solver.vectorD().maxCoeff())
        throw ModelError("the effects of the intra-block model cannot all be estimated: the blocks and "
                         "treatments are not connected");
    const Eigen::VectorXd b = solver.solve(X.transpose() * Y);
    SparseLeastSquares out{(Y - X * b).squaredNorm(), columns};
    if (!meansOf)
        return out;
    // Row l of the means: the intercept, each other factor's mean effect, level l's own.
    const std::size_t m = *meansOf;
    const std::int32_t levels = factors[m].levels;
    Eigen::VectorXd common = Eigen::VectorXd::Zero(columns);
    common(0) = 1;
    for (std::size_t f = 0; f < factors.size(); ++f)
        if (f != m)
            common.segment(first[f], factors[f].levels - 1).setConstant(1.0 / factors[f].levels);
    const double s2 = out.rss / static_cast<double>(n - columns);
    // In slices of columns, so that the solves' right-hand sides stay small.
    constexpr std::int32_t kSlice = 256;
    for (std::int32_t from = 0; from < levels; from += kSlice) {
        const std::int32_t count = std::min(kSlice, levels - from);
        Eigen::MatrixXd L(columns, count);
        for (std::int32_t j = 0; j < count; ++j) {
            L.col(j) = common;
            if (from + j > 0)
                L(first[m] + from + j - 1, j) = 1;
        }
        const Eigen::MatrixXd Z = solver.solve(L);
        for (std::int32_t j = 0; j < count; ++j) {
            out.mean.push_back(L.col(j).dot(b));
            out.se.push_back(std::sqrt(s2 * L.col(j).dot(Z.col(j))));
        }
    }
    return out;
}

double SumOfSquaresAboutMean(const std::vector<double>& y)
{
    double mean = 0;
    for (double v : y)
        mean += v;
    mean /= static_cast<double>(y.size());
    double ss = 0;
    for (double v : y)
        ss += (v - mean) * (v - mean);
    return ss;
}

// A difference of residual sums below their rounding is none at all.
double Difference(double larger, double smaller, double total)
{
    const double d = larger - smaller;
    return d <= 1e-12 * total ? 0.0 : d;
}

void TestAgainstError(std::vector<BlockSource>& rows)
{
    const BlockSource& error = rows.back();
    const double mse = error.ss / error.df;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        BlockSource& row = rows[i];
        row.ms = row.ss / row.df;
        if (mse > 0) {
            row.F = *row.ms / mse;
            row.p = detail::FUpper(*row.F, row.df, error.df);
        }
    }
    rows.back().ms = mse;
}

BlockSource Row(std::string source, double ss, std::int64_t df)
{
    return BlockSource{std::move(source), ss, static_cast<std::int32_t>(df)};
}

std::vector<MixedTermTest> Tests(const MixedInputs& in, const MixedFit& fit, const MixedChoices& choices)
{
    std::vector<MixedTermTest> tests;
    for (std::size_t term = 0; term < in.fixed.size(); ++term) {
        const mixed::FixedTest t = choices.satterthwaite ? mixed::Satterthwaite(in, fit, term)
                                                         : mixed::KenwardRoger(in, fit, term);
        tests.push_back({t.term, t.method, t.dfNum, t.dfDen, t.F, t.p});
    }
    return tests;
}

std::vector<ComponentEstimate> Components(const MixedFit& fit)
{
    std::vector<ComponentEstimate> out;
    for (const mixed::VarianceComponent& c : fit.components)
        out.push_back({c.name, c.variance, c.boundary});
    return out;
}

// The BLUEs of one factor's levels (equal weights over the other fixed
// factors), their SEs and covariance, and the summary of their SEDs.
void Blues(const MixedInputs& in, const MixedFit& fit, std::size_t factor, MixedSummary& out)
{
    // The rows hold a few non-zeros each: a sparse product keeps the
    // covariance of thousands of treatments to the cost of its own size.
    const Eigen::SparseMatrix<double> rows = mixed::MarginalMeanRows(in, fit, factor).sparseView();
    const Eigen::VectorXd means = rows * fit.beta;
    const Eigen::MatrixXd half = rows * fit.vcov;
    const Eigen::MatrixXd cov = half * rows.transpose();
    const Eigen::Index t = means.size();
    out.blue.assign(means.data(), means.data() + t);
    out.blueSe.resize(static_cast<std::size_t>(t));
    out.blueCovariance.resize(static_cast<std::size_t>(t * t));
    for (Eigen::Index i = 0; i < t; ++i) {
        out.blueSe[static_cast<std::size_t>(i)] = std::sqrt(cov(i, i));
        for (Eigen::Index j = 0; j < t; ++j)
            out.blueCovariance[static_cast<std::size_t>(i * t + j)] = cov(i, j);
    }
    SedSummary sed{0, std::numeric_limits<double>::infinity(), 0};
    double pairs = 0;
    for (Eigen::Index i = 0; i < t; ++i)
        for (Eigen::Index j = i + 1; j < t; ++j) {
            const double v = std::sqrt(std::max(0.0, cov(i, i) + cov(j, j) - 2 * cov(i, j)));
            sed.mean += v;
            sed.min = std::min(sed.min, v);
            sed.max = std::max(sed.max, v);
            pairs += 1;
        }
    if (pairs > 0) {
        sed.mean /= pairs;
        out.sed = sed;
    }
}

// The mean variance of a difference of two predictions among levels
// [first, first + count): (count tr P - 1'P1) / (count (count - 1) / 2).
double MeanDifferenceVariance(const Eigen::MatrixXd& P, Eigen::Index first, Eigen::Index count)
{
    const Eigen::MatrixXd block = P.block(first, first, count, count);
    const double sum = block.sum(), trace = block.trace();
    return (static_cast<double>(count) * trace - sum) / (static_cast<double>(count) * (count - 1) / 2.0);
}

double ComponentOf(const MixedFit& fit, std::size_t i)
{
    return fit.components[i].variance;
}

// The treatments as a random factor: their BLUPs and the heritabilities,
// over the levels [first, first + count) of random factor 0. The overall
// mean is the mean of `meanFactor`'s marginal means at `meanLevels`.
void Blups(const MixedInputs& in, const MixedFit& fit, std::size_t meanFactor, std::vector<Eigen::Index> meanLevels,
           Eigen::Index first, Eigen::Index count, double replicates, MixedSummary& out)
{
    const Eigen::MatrixXd rows = mixed::MarginalMeanRows(in, fit, meanFactor);
    const Eigen::VectorXd means = rows * fit.beta;
    double overall = 0;
    for (Eigen::Index level : meanLevels)
        overall += means(level);
    out.overallMean = overall / static_cast<double>(meanLevels.size());
    const Eigen::VectorXd& u = fit.blups[0];
    out.blup.assign(u.data() + first, u.data() + first + count);
    const double s2g = ComponentOf(fit, 0), s2e = fit.components.back().variance;
    if (s2g > 0) {
        out.heritabilityStandard = s2g / (s2g + s2e / replicates);
        if (count >= 2) {
            out.meanBlupDifferenceVariance = MeanDifferenceVariance(fit.predictionCovariance[0], first, count);
            out.heritabilityCullis = 1 - out.meanBlupDifferenceVariance / (2 * s2g);
        }
    } else {
        out.heritabilityStandard = 0.0;
    }
}

// The BLUEs of factor `factor` in the model `fixed`, where the treatments
// are fixed, beside a fit that took them as random. They only set the BLUPs
// beside what the plots say: where that fit fails, the analysis the user
// asked for goes on without them.
void FixedBlues(const MixedInputs& fixed, std::size_t factor, IncompleteBlocks& out)
{
    try {
        MixedSummary blues;
        Blues(fixed, Fit(fixed), factor, blues);
        out.fixedBlue = std::move(blues.blue);
        out.fixedBlueSe = std::move(blues.blueSe);
    } catch (const ModelError&) {
        out.fixedBlue.clear();
        out.fixedBlueSe.clear();
    } catch (const mixed::MixedModelError&) {
        out.fixedBlue.clear();
        out.fixedBlueSe.clear();
    }
}

void RequireLevels(const BlockPlots& plots)
{
    const std::size_t n = plots.y.size();
    if (plots.block.size() != n || plots.treatment.size() != n || plots.replicate.size() != n)
        throw ModelError("the plots' blocks, treatments and values are not of one length");
    if (static_cast<std::int32_t>(plots.labels.size()) != plots.treatments)
        throw ModelError("the treatments' labels are " + std::to_string(plots.labels.size()) + " for " +
                         std::to_string(plots.treatments) + " treatments");
}

}  // namespace

IncompleteBlocks AnalyseAlphaLattice(const BlockPlots& plots, const MixedChoices& choices)
{
    RequireLevels(plots);
    const std::vector<double>& y = plots.y;
    const Factor rep = MakeFactor("replicates", plots.replicate, plots.replicates);
    const Factor block = MakeFactor("blocks within replicates", plots.block, plots.blocks);
    const Factor trt = MakeFactor("treatments", plots.treatment, plots.treatments);

    IncompleteBlocks out;
    out.design = std::string(kAlphaLatticeId);
    out.labels = plots.labels;
    const double total = SumOfSquaresAboutMean(y);
    const std::int64_t n = static_cast<std::int64_t>(y.size());

    // Blocks within replicates hold the replicates: block + treatment is the full model.
    SparseLeastSquares error = FitLeastSquares(y, {block, trt}, 1);
    const SparseLeastSquares repTrt = FitLeastSquares(y, {rep, trt});
    const SparseLeastSquares blocksOnly = FitLeastSquares(y, {block});
    const SparseLeastSquares repsOnly = FitLeastSquares(y, {rep});
    out.intraBlock = {
        Row("REPLICATES", Difference(total, repsOnly.rss, total), repsOnly.columns - 1),
        Row("BLOCKS WITHIN REPLICATES (ADJ.)", Difference(repTrt.rss, error.rss, total), error.columns - repTrt.columns),
        Row("TREATMENTS (ADJ.)", Difference(blocksOnly.rss, error.rss, total), error.columns - blocksOnly.columns),
        Row("ERROR", error.rss, n - error.columns),
    };
    TestAgainstError(out.intraBlock);
    out.intraBlock.push_back(Row("TOTAL", total, n - 1));
    out.lsMean = std::move(error.mean);
    out.lsSe = std::move(error.se);

    // The mixed model: replicates fixed, blocks within replicates random.
    MixedSummary& m = out.mixed;
    m.randomTreatments = choices.randomTreatments;
    MixedInputs fixed;
    fixed.y = y;
    fixed.factors = {rep, trt};
    fixed.fixed = {{rep.name, {0}}, {trt.name, {1}}};
    fixed.random = {block};
    MixedInputs in = fixed;
    if (choices.randomTreatments) {
        FixedBlues(fixed, 1, out);
        in.factors = {rep};
        in.fixed = {{rep.name, {0}}};
        in.random = {trt, block};
    }
    const MixedFit fit = Fit(in);
    m.components = Components(fit);
    m.logLikelihood = fit.logLikelihood;
    m.tests = Tests(in, fit, choices);
    if (choices.randomTreatments) {
        std::vector<Eigen::Index> reps(static_cast<std::size_t>(plots.replicates));
        for (std::size_t i = 0; i < reps.size(); ++i)
            reps[i] = static_cast<Eigen::Index>(i);
        m.predicted = plots.labels;
        Blups(in, fit, 0, reps, 0, plots.treatments, plots.replicates, m);
    } else {
        Blues(in, fit, 1, m);
        // The RCBD's variance of a difference, 2 (s2e + s2b) / r from the same
        // fit, over the design's mean variance of a difference.
        const double s2b = ComponentOf(fit, 0), s2e = fit.components.back().variance;
        if (m.sed) {
            double meanSquare = 0, pairs = 0;
            const std::size_t t = m.blue.size();
            for (std::size_t i = 0; i < t; ++i)
                for (std::size_t j = i + 1; j < t; ++j) {
                    meanSquare += m.blueCovariance[i * t + i] + m.blueCovariance[j * t + j] -
                                  2 * m.blueCovariance[i * t + j];
                    pairs += 1;
                }
            meanSquare /= pairs;
            m.efficiency = 2 * (s2e + s2b) / plots.replicates / meanSquare;
        }
    }
    return out;
}

IncompleteBlocks AnalyseAugmented(const BlockPlots& plots, const MixedChoices& choices)
{
    RequireLevels(plots);
    const std::vector<double>& y = plots.y;
    const std::int32_t c = plots.checks, t = plots.treatments, b = plots.blocks;
    const std::int64_t n = static_cast<std::int64_t>(y.size());
    const Factor block = MakeFactor("blocks", plots.block, b);
    const Factor trt = MakeFactor("treatments", plots.treatment, t);
    // The checks apart, the entries one level (c), and checks against entries.
    std::vector<std::int32_t> pooled(plots.treatment), group(plots.treatment.size());
    for (std::size_t i = 0; i < pooled.size(); ++i) {
        group[i] = pooled[i] < c ? 0 : 1;
        pooled[i] = std::min(pooled[i], c);
    }
    const Factor checksApart = MakeFactor("checks", pooled, c + 1);
    const Factor checkOrEntry = MakeFactor("check or entry", group, 2);

    IncompleteBlocks out;
    out.design = std::string(kAugmentedId);
    out.labels = plots.labels;
    out.checks = c;
    const double total = SumOfSquaresAboutMean(y);
    const SparseLeastSquares error = FitLeastSquares(y, {block, trt});
    const SparseLeastSquares treatmentsOnly = FitLeastSquares(y, {trt});
    const SparseLeastSquares blocksOnly = FitLeastSquares(y, {block});
    const SparseLeastSquares grouped = FitLeastSquares(y, {block, checkOrEntry});
    const SparseLeastSquares checked = FitLeastSquares(y, {block, checksApart});
    out.intraBlock = {
        Row("BLOCKS (ADJ.)", Difference(treatmentsOnly.rss, error.rss, total), error.columns - treatmentsOnly.columns),
        Row("TREATMENTS (ADJ.)", Difference(blocksOnly.rss, error.rss, total), error.columns - blocksOnly.columns),
        Row("CHECKS", Difference(grouped.rss, checked.rss, total), checked.columns - grouped.columns),
        Row("ENTRIES", Difference(checked.rss, error.rss, total), error.columns - checked.columns),
        Row("CHECKS VS ENTRIES", Difference(blocksOnly.rss, grouped.rss, total), grouped.columns - blocksOnly.columns),
        Row("ERROR", error.rss, n - error.columns),
    };
    TestAgainstError(out.intraBlock);
    out.intraBlock.push_back(Row("TOTAL", total, n - 1));

    // Block effects from the checks alone: the block's check mean less the
    // mean of every check plot.
    std::vector<double> blockSum(static_cast<std::size_t>(b)), blockCount(static_cast<std::size_t>(b));
    std::vector<double> checkSum(static_cast<std::size_t>(c)), checkCount(static_cast<std::size_t>(c));
    double allChecks = 0, checkPlots = 0;
    for (std::size_t i = 0; i < y.size(); ++i)
        if (plots.treatment[i] < c) {
            blockSum[static_cast<std::size_t>(plots.block[i])] += y[i];
            blockCount[static_cast<std::size_t>(plots.block[i])] += 1;
            checkSum[static_cast<std::size_t>(plots.treatment[i])] += y[i];
            checkCount[static_cast<std::size_t>(plots.treatment[i])] += 1;
            allChecks += y[i];
            checkPlots += 1;
        }
    allChecks /= checkPlots;
    out.adjustedMean.assign(static_cast<std::size_t>(t), 0.0);
    for (std::int32_t i = 0; i < c; ++i)
        out.adjustedMean[static_cast<std::size_t>(i)] = checkSum[static_cast<std::size_t>(i)] / checkCount[static_cast<std::size_t>(i)];
    for (std::size_t i = 0; i < y.size(); ++i)
        if (plots.treatment[i] >= c) {
            const std::size_t j = static_cast<std::size_t>(plots.block[i]);
            out.adjustedMean[static_cast<std::size_t>(plots.treatment[i])] = y[i] - (blockSum[j] / blockCount[j] - allChecks);
        }
    const double mse = *out.intraBlock[5].ms, bb = b, cc = c;
    out.augmentedSed = AugmentedSed{std::sqrt(2 * mse / bb), std::sqrt(2 * mse), std::sqrt(2 * mse * (1 + 1 / cc)),
                                    std::sqrt(mse * (1 + 1 / bb + 1 / cc - 1 / (bb * cc)))};

    // The mixed model: blocks random; the entries random beside the checks'
    // fixed means (the checks' own random effects lie in the fixed part,
    // where REML cannot see them), or every treatment fixed.
    MixedSummary& m = out.mixed;
    m.randomTreatments = choices.randomTreatments;
    MixedInputs fixed;
    fixed.y = y;
    fixed.factors = {trt};
    fixed.fixed = {{trt.name, {0}}};
    fixed.random = {block};
    MixedInputs in = fixed;
    if (choices.randomTreatments) {
        FixedBlues(fixed, 0, out);
        in.factors = {checksApart};
        in.fixed = {{checksApart.name, {0}}};
        in.random = {MakeFactor("entries", plots.treatment, t), block};
    }
    const MixedFit fit = Fit(in);
    m.components = Components(fit);
    m.logLikelihood = fit.logLikelihood;
    m.tests = Tests(in, fit, choices);
    if (choices.randomTreatments) {
        m.predicted.assign(plots.labels.begin() + c, plots.labels.end());
        Blups(in, fit, 0, {static_cast<Eigen::Index>(c)}, c, t - c, 1.0, m);
    } else {
        Blues(in, fit, 0, m);
    }
    return out;
}

MixedSummary AnalyseEntriesAcrossEnvironments(const EnvironmentPlots& plots, const MixedChoices& choices,
                                               std::function<void()> checkpoint)
{
    constexpr std::int64_t kMaxDfEffects = 6500;
    const std::int64_t t = plots.treatments, e = plots.environments, r = plots.blocks;
    if (static_cast<std::int64_t>(plots.values.size()) != t * e * r)
        throw ModelError("the trial holds " + std::to_string(plots.values.size()) + " plots, not the " +
                         std::to_string(t * e * r) + " of its entries, environments and blocks");
    if (static_cast<std::int64_t>(plots.labels.size()) != t)
        throw ModelError("the entries' labels are " + std::to_string(plots.labels.size()) + " for " +
                         std::to_string(t) + " entries");
    std::vector<double> y;
    std::vector<std::int32_t> environment, entry, cell, block;
    for (std::int64_t j = 0; j < e; ++j)
        for (std::int64_t i = 0; i < t; ++i)
            for (std::int64_t k = 0; k < r; ++k) {
                const double value = plots.values[static_cast<std::size_t>((j * t + i) * r + k)];
                if (std::isnan(value))
                    continue;
                y.push_back(value);
                environment.push_back(static_cast<std::int32_t>(j));
                entry.push_back(static_cast<std::int32_t>(i));
                cell.push_back(static_cast<std::int32_t>(i * e + j));
                block.push_back(static_cast<std::int32_t>(j * r + k));
            }
    MixedInputs in;
    in.checkpoint = std::move(checkpoint);
    in.y = std::move(y);
    in.factors = {MakeFactor("environments", std::move(environment), static_cast<std::int32_t>(e))};
    in.fixed = {{"environments", {0}}};
    // The entries first: Blups reads random factor 0, the one prediction
    // covariance made (the interaction's would be (t e)^2).
    in.predictionCovarianceOf = {0};
    in.random = {MakeFactor("treatments", std::move(entry), static_cast<std::int32_t>(t)),
                 MakeFactor("treatments x environments", std::move(cell), static_cast<std::int32_t>(t * e)),
                 MakeFactor("blocks within environments", std::move(block), static_cast<std::int32_t>(e * r))};
    const MixedFit fit = Fit(in);
    MixedSummary m;
    m.randomTreatments = true;
    m.components = Components(fit);
    m.logLikelihood = fit.logLikelihood;
    // Kenward-Roger's and Satterthwaite's df hold dense matrices of the
    // random effects' number squared (300 entries in 20 environments of 3
    // blocks, 6 360 effects, peak at 1.9 GB): beyond the bound the
    // environments are tested by Wald's chi-square, which needs none.
    const std::int64_t effects = t + t * e + e * r;
    if (effects <= kMaxDfEffects) {
        m.tests = Tests(in, fit, choices);
    } else {
        const mixed::FixedTest w = mixed::Wald(in, fit, 0);
        m.tests.push_back({w.term, w.method, w.dfNum, w.dfDen, w.F, w.p});
    }
    m.predicted = plots.labels;
    std::vector<Eigen::Index> environments(static_cast<std::size_t>(e));
    for (std::size_t j = 0; j < environments.size(); ++j)
        environments[j] = static_cast<Eigen::Index>(j);
    Blups(in, fit, 0, environments, 0, static_cast<Eigen::Index>(t), static_cast<double>(r), m);
    // An entry's mean over e environments of r blocks each holds s2ge / e
    // and s2e / (e r) beside s2g.
    const double s2g = ComponentOf(fit, 0), s2ge = ComponentOf(fit, 1), s2e = fit.components.back().variance;
    if (s2g > 0)
        m.heritabilityStandard = s2g / (s2g + s2ge / static_cast<double>(e) + s2e / static_cast<double>(e * r));
    return m;
}

}  // namespace orvane::model
