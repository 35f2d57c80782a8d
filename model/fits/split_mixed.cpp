/*
 * Fits a split design's observations as a mixed model and stores the result beside the analysis
 * already made. AddSplitMixed turns the flat list of values into responses with level numbers, has
 * the REML fit estimate the variances, and then uses that one fit for the Kenward-Roger tests and
 * for the mean of each treatment combination. The order of the fixed terms ties these steps
 * together, since tests and means find their columns by term number. A design too large, or a fit
 * that fails, leaves a warning and no mixed section.
 */
#include "model/fits/split_mixed.h"

#include <cmath>
#include <string_view>

#include "model/mixed/mixed_model.h"
#include "model/model.h"

namespace orvane::model::detail {
namespace {

namespace mixed = orvane::model::mixed;

// Labels given for a factor are used only if their number matches its levels; otherwise the levels
// are numbered from 1, so the result has count entries in either case.
std::vector<std::string> LabelsOf(const ModelInputs& in, std::string_view factor, std::int32_t count)
{
    for (const LevelLabels& given : in.labels) {
        if (given.factor == factor && static_cast<std::int32_t>(given.labels.size()) == count)
            return given.labels;
    }
    std::vector<std::string> labels;
    for (std::int32_t i = 1; i <= count; ++i)
        labels.push_back(std::to_string(i));
    return labels;
}

// A main effect averaged over the other factor's levels: the differences of
// its marginal means from the first level's, the hypothesis lmerTest's type
// III tests, whatever the coding. The interaction's own columns are its.
Eigen::MatrixXd MainEffect(const mixed::MixedInputs& in, const mixed::MixedFit& fit, std::size_t factor)
{
    const Eigen::MatrixXd means = mixed::MarginalMeanRows(in, fit, factor);
    // Three marginal means give two rows, second less first and third less first. The return type
    // makes Eigen evaluate the expression while means still exists.
    return means.bottomRows(means.rows() - 1).rowwise() - means.row(0);
}

// Kenward-Roger holds a few dense matrices of the fixed effects' size: at
// 3 000 columns each takes 72 MB, and the test well under a minute.
constexpr std::int64_t kMostFixedColumns = 3000;

}  // namespace

void AddSplitMixed(const ModelInputs& inputs, AccurateAnalysis& analysis)
{
    if (inputs.design != "split")
        throw ModelError("--reml fits the split design's mixed model; the " + std::string(inputs.design) +
                         " design has none");
    const std::int32_t a = inputs.sizes.at(0), b = inputs.sizes.at(1), blocks = inputs.sizes.at(2);
    // An intercept, a - 1, b - 1 and (a - 1)(b - 1) columns add up to a * b, so this product is
    // the number of fixed columns. It is formed in 64 bits to avoid overflow.
    if (static_cast<std::int64_t>(a) * b > kMostFixedColumns) {
        analysis.warnings.push_back("no mixed model (--reml): " + std::to_string(a) + " main treatments by " +
                                    std::to_string(b) + " sub-treatments are more than the " +
                                    std::to_string(kMostFixedColumns) + " treatment combinations it fits");
        return;
    }
    mixed::MixedInputs in;
    in.checkpoint = inputs.checkpoint;
    in.factors = {{"main-treatments", {}, a}, {"sub-treatments", {}, b}};
    in.fixed = {{"main-treatments", {0}}, {"sub-treatments", {1}}, {"main-sub interactions", {0, 1}}};
    in.random = {{"blocks", {}, blocks}, {"main plots", {}, a * blocks}};
    for (std::int32_t i = 0; i < a; ++i)
        for (std::int32_t j = 0; j < b; ++j)
            for (std::int32_t k = 0; k < blocks; ++k) {
                const double value = inputs.values[static_cast<std::size_t>((i * b + j) * blocks + k)];
                // A lost value is skipped before anything is appended, which keeps y and the four
                // level lists the same length and in step.
                if (std::isnan(value))
                    continue;
                in.y.push_back(value);
                in.factors[0].level.push_back(i);
                in.factors[1].level.push_back(j);
                in.random[0].level.push_back(k);
                // Each main treatment within a block is a plot of its own: with a = 3, block 1 and
                // treatment 2 give 5, the last of that block's numbers 3 to 5.
                in.random[1].level.push_back(k * a + i);
            }
    mixed::MixedFit fit;
    try {
        fit = mixed::FitReml(in);
    } catch (const mixed::MixedModelError& error) {
        // Nothing has been written to analysis.mixed at this point, so the caller keeps its other
        // results and gains only the warning.
        analysis.warnings.push_back(std::string("no mixed model (--reml): ") + error.what());
        return;
    }

    SplitMixedModel section;
    section.logLikelihood = fit.logLikelihood;
    for (const mixed::VarianceComponent& c : fit.components)
        section.components.push_back({c.name, c.variance});
    // The main effects are tested through contrasts of marginal means, while the interaction is
    // named by its position in in.fixed.
    const std::vector<mixed::FixedTest> tests{mixed::KenwardRoger(in, fit, MainEffect(in, fit, 0), in.fixed[0].name),
                                              mixed::KenwardRoger(in, fit, MainEffect(in, fit, 1), in.fixed[1].name),
                                              mixed::KenwardRoger(in, fit, 2)};
    for (const mixed::FixedTest& t : tests)
        section.tests.push_back({.term = t.term, .method = t.method, .dfNum = t.dfNum, .dfDen = t.dfDen, .F = t.F, .p = t.p});

    // Each combination's mean: the intercept, its two main effects' columns
    // and its interaction column (the first factor's level fastest), each
    // first level the reference.
    const std::vector<std::string> mains = LabelsOf(inputs, "main-treatments", a);
    const std::vector<std::string> subs = LabelsOf(inputs, "sub-treatments", b);
    for (std::int32_t i = 0; i < a; ++i)
        for (std::int32_t j = 0; j < b; ++j) {
            Eigen::RowVectorXd row = Eigen::RowVectorXd::Zero(fit.beta.size());
            row(0) = 1;
            if (i > 0)
                row(static_cast<Eigen::Index>(fit.termStart[0]) + i - 1) = 1;
            if (j > 0)
                row(static_cast<Eigen::Index>(fit.termStart[1]) + j - 1) = 1;
            // With a = 3, the combination i = 1, j = 2 lands on (2 - 1) * 2 + 0 = 2, the third
            // interaction column. Combinations at a first level have no such column.
            if (i > 0 && j > 0)
                row(static_cast<Eigen::Index>(fit.termStart[2]) + (j - 1) * (a - 1) + i - 1) = 1;
            // The mean is a linear combination of the coefficients, so its variance is the row
            // times their covariance matrix times the row again.
            section.blues.push_back({mains[static_cast<std::size_t>(i)] + " / " + subs[static_cast<std::size_t>(j)],
                                     row.dot(fit.beta), std::sqrt(row * fit.vcov * row.transpose())});
        }
    analysis.mixed = std::move(section);
}

}  // namespace orvane::model::detail
