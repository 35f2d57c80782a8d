/*
 * Analyses the values of a designed experiment into a variance table, factor summaries with
 * comparisons, and checks of the assumptions. Analyse validates the input and passes it, directly
 * or through a transformation, to an analysis chosen by the design's path, then sets standard
 * errors and adds the dose results. For layout designs the catalogue entry becomes a DesignShape,
 * and a Decomposition supplies the sums of squares and means for sets of factors given as bit
 * masks. Input that cannot be analysed throws ModelError, while a row that cannot be tested gets a
 * warning and no F. Recompare later redoes the comparisons of a finished analysis for another
 * level or control.
 */
#include "model/model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "designs/catalogue.h"
#include "model/fits/decomposition.h"
#include "model/doses/results.h"
#include "model/inference/distributions.h"
#include "model/internal.h"
#include "model/fits/layout_shape.h"

namespace orvane::model {

AccurateAnalysis AnalyseOrthogonal(const ModelInputs& inputs);   // orthogonal.cpp
AccurateAnalysis AnalyseLatinSquare(const ModelInputs& inputs);  // latin_square.cpp

namespace detail {
namespace {

// Sizes later become factors of the observation count and divisors, so zero and negative ones are
// refused here. The letter serves the messages.
std::int32_t SizeAt(const ModelInputs& in, std::size_t i, char letter)
{
    if (in.sizes.size() <= i)
        throw ModelError("the " + std::string(in.design) + " design needs its size " + letter);
    const std::int32_t size = in.sizes[i];
    if (size < 1)
        throw ModelError("the size " + std::string(1, letter) + " is " + std::to_string(size) +
                         "; it must be at least 1");
    return size;
}

}  // namespace

// Turns the catalogue's description of a layout design into the shape the analysis works on. A
// design that exists but follows another path is refused with the same message as an unknown one.
// The shape keeps a pointer to the catalogue's own record for lost values, so that record must
// outlive it.
DesignShape MakeShape(const ModelInputs& in)
{
    const DesignInfo* design = FindDesign(in.design);
    if (design == nullptr || design->model == nullptr || design->model->path != ModelPath::Layout)
        throw ModelError("there is no design called \"" + std::string(in.design) + "\"");
    const ModelLayout& layout = design->model->layout;
    std::vector<std::int64_t> sizes;
    for (std::size_t i = 0; i < design->fields.size(); ++i)
        sizes.push_back(SizeAt(in, i, design->fields[i].letter));
    DesignShape shape{{}, {}, {}, layout.groups, layout.residualTerms, layout.rowFactor, layout.columnFactor,
                      &layout.lost};
    // A negative sizeField marks a dimension the design does not use. Its size of 1 leaves the
    // product of the sizes unchanged.
    for (std::size_t d = 0; d < layout.sizeField.size(); ++d)
        shape.size[d] = layout.sizeField[d] < 0 ? 1 : sizes.at(static_cast<std::size_t>(layout.sizeField[d]));
    // The order of the rows must be kept: testedAgainst and errorRow are positions in this list.
    for (const LayoutRow& row : layout.rows)
        shape.rows.push_back({std::string(row.label), row.terms, row.testedAgainst, row.total});
    for (const LayoutFactor& factor : layout.factors)
        shape.factors.push_back({std::string(factor.name), factor.index, factor.errorRow});
    return shape;
}

namespace {

// The values of each cell of `mask`, cell after cell, by counting sort.
Groups GroupValues(const Decomposition& model, std::span<const double> y, Mask mask)
{
    // Every cell is taken to hold the same number of values, so the starts follow without a
    // counting pass: 12 values in 3 cells start at 0, 4 and 8, with 12 closing the last.
    const std::int64_t cells = model.Cells(mask), size = cells == 0 ? 0 : model.Observations() / cells;
    Groups groups;
    groups.start.resize(static_cast<std::size_t>(cells) + 1);
    for (std::int64_t g = 0; g <= cells; ++g)
        groups.start[g] = g * size;
    groups.values.resize(y.size());
    // The next free place of each cell, without the closing start. Values go in as they are met,
    // so each cell keeps the order of the data.
    std::vector<std::int64_t> next(groups.start.begin(), groups.start.end() - 1);
    for (std::int64_t i = 0; i < model.Observations(); ++i)
        groups.values[next[model.CellOf(mask, i)]++] = y[i];
    return groups;
}

}  // namespace

std::vector<std::string> Labels(const ModelInputs& in, const std::string& factor, std::int64_t levels)
{
    // The first entry whose factor name matches exactly is used, and its count must equal the
    // levels. A factor without an entry gets its level numbers from 1.
    for (const LevelLabels& given : in.labels) {
        if (given.factor != factor)
            continue;
        if (static_cast<std::int64_t>(given.labels.size()) != levels)
            throw ModelError(std::to_string(given.labels.size()) + " labels are given for the " +
                             std::to_string(levels) + " levels of " + factor);
        return given.labels;
    }
    std::vector<std::string> labels;
    for (std::int64_t level = 1; level <= levels; ++level)
        labels.push_back(std::to_string(level));
    return labels;
}

double NoiseLevel(double squares)
{
    // A sum of squares grows with the square of the values, so the relative rounding error is
    // squared too: (32 * 2.2e-16)^2 is about 5e-29, which for squares of 1000 gives a threshold of
    // about 5e-26.
    return squares * std::pow(32 * std::numeric_limits<double>::epsilon(), 2);
}

void FinishTable(AccurateAnalysis& analysis, std::vector<RowFigures> rows, double scale)
{
    const double noise = NoiseLevel(scale);
    // The zeroing is a pass of its own because a row may be tested against one further down. An
    // error row that holds rounding noise must already be exactly 0 when the test for a zero mean
    // square looks at it, or the noise would give a huge F.
    for (RowFigures& row : rows) {
        if (row.ss <= noise)
            row.ss = 0;
    }
    auto meanSquare = [&](const RowFigures& row) -> std::optional<double> {
        if (row.total || row.df <= 0)
            return std::nullopt;
        return row.ss / static_cast<double>(row.df);
    };
    for (const RowFigures& row : rows) {
        SourceLine line{row.label, row.ss, static_cast<std::int32_t>(row.df), meanSquare(row), {}, {}, {}};
        // A negative testedAgainst means that the row is not meant to be tested, so it gets
        // neither an F nor a warning.
        if (row.testedAgainst >= 0) {
            const RowFigures& error = rows[static_cast<std::size_t>(row.testedAgainst)];
            line.error = error.label;
            const std::optional<double> errorMs = meanSquare(error);
            if (row.df <= 0)
                analysis.warnings.push_back(row.label + " has 0 degrees of freedom: it is not tested");
            else if (!errorMs)
                analysis.warnings.push_back(error.label + " has 0 degrees of freedom: " + row.label +
                                            " is not tested against it");
            else if (*errorMs == 0)
                analysis.warnings.push_back("the mean square of " + error.label +
                                            " is 0 (no variation at all within it): " + row.label +
                                            " cannot be tested against it");
            else {
                // Both degrees of freedom are positive here and the error mean square is not 0. A
                // row of 30 on 3 df against an error of 20 on 10 df gives 10 / 2 = 5. A row zeroed
                // as noise has F = 0 and takes p = 1 without calling the distribution.
                line.F = *line.ms / *errorMs;
                line.p = *line.F <= 0 ? 1.0 : FUpper(*line.F, static_cast<double>(row.df),
                                                     static_cast<double>(error.df));
            }
        }
        analysis.table.push_back(std::move(line));
    }
}

namespace {

AccurateAnalysis AnalyseLayout(const ModelInputs& in)
{
    const DesignShape shape = MakeShape(in);
    // Four sizes of up to 2^31 each overflow any integer: their product is
    // formed only while it stays within the values given.
    std::int64_t observations = 1;
    for (const std::int64_t size : shape.size) {
        // The builtin stores the product and returns true if it did not fit in 64 bits. Two sizes
        // near 2^31 still fit, at about 2^62; a third of that size does not.
        if (__builtin_mul_overflow(observations, size, &observations))
            throw ModelError("the " + std::string(in.design) + " design of these sizes reads more numbers than "
                             "any data can hold; " + std::to_string(in.values.size()) + " were given");
    }
    if (static_cast<std::int64_t>(in.values.size()) != observations)
        throw ModelError("the " + std::string(in.design) + " design of these sizes reads " +
                         std::to_string(observations) + " numbers, but " + std::to_string(in.values.size()) +
                         " were given");
    // A lost value keeps its place as a NaN, so the count above holds for such data too. They
    // leave here because the steps below divide by equal cell counts.
    if (std::any_of(in.values.begin(), in.values.end(), [](double value) { return std::isnan(value); }))
        return AnalyseLostLayout(in, shape);
    const auto check = [&in] {
        if (in.checkpoint)
            in.checkpoint();
    };
    const Decomposition model(in.values, shape.size);
    check();

    AccurateAnalysis analysis{std::string(in.design), in.sizes, in.alpha, {}, model.TotalSs(), {}, {}, {}, {}, {},
                              {}, {}};
    std::vector<RowFigures> rows;
    // A row may pool several terms, whose sums of squares and degrees of freedom add up. The total
    // row takes its figures from the whole data instead; terms listed for it would be added on
    // top.
    for (const RowShape& row : shape.rows) {
        RowFigures figures{row.label, 0, 0, row.testedAgainst, row.total};
        if (row.total) {
            figures.ss = model.TotalSs();
            figures.df = observations - 1;
        }
        for (const Mask term : row.terms) {
            figures.ss += model.TermSs(term);
            figures.df += model.TermDf(term);
        }
        rows.push_back(std::move(figures));
    }
    // The total sum of squares plus n times the squared mean is the sum of the squared values
    // themselves: for 1 and 3, 2 + 2 * 4 = 10 = 1 + 9. Rounding error depends on the size of the
    // values and not on their spread, so the noise threshold is measured against this.
    const double scale = model.TotalSs() + static_cast<double>(observations) * model.GrandMean() * model.GrandMean();
    FinishTable(analysis, std::move(rows), scale);
    if (in.tableOnly)
        return analysis;

    std::vector<std::vector<std::string>> factorLabels;
    std::vector<Mask> factorMasks;
    // One bit per factor, at its dimension's position: index 2 gives the mask 4.
    for (const FactorShape& factorShape : shape.factors)
        factorMasks.push_back(1u << factorShape.index);
    check();
    const std::vector<std::vector<double>> withinSs = model.WithinSs(factorMasks);
    for (std::size_t f = 0; f < shape.factors.size(); ++f) {
        check();
        const FactorShape& factorShape = shape.factors[f];
        const Mask mask = factorMasks[f];
        const std::int64_t levels = model.Cells(mask);
        const std::int32_t count = static_cast<std::int32_t>(observations / levels);
        // errorRow is a position in the finished table, so FinishTable must have run. The
        // reference stays valid because no line is added to the table in this loop.
        const SourceLine& error = analysis.table[static_cast<std::size_t>(factorShape.errorRow)];
        FactorAnalysis factor{factorShape.name, error.source, error.ms.value_or(0), error.df, count, {}, {}, {}, {},
                              {}};
        factorLabels.push_back(Labels(in, factorShape.name, levels));
        const std::vector<double>& within = withinSs[f];
        for (std::int64_t level = 0; level < levels; ++level) {
            // The standard deviation of the values within one level, on count - 1 degrees of
            // freedom. A single value has none and gives NaN instead of 0 / 0. The standard error
            // derived from it below is provisional: Analyse replaces it with that of the error
            // stratum unless the factor has a covariance of its means.
            const double sd = count > 1 ? std::sqrt(within[level] / (count - 1))
                                        : std::numeric_limits<double>::quiet_NaN();
            factor.levels.push_back({static_cast<std::int32_t>(level + 1), factorLabels.back()[level],
                                     model.CellMean(mask, level), sd, sd / std::sqrt(static_cast<double>(count)),
                                     count});
        }
        // Without a positive error mean square there is no yardstick for a difference, so the
        // factor keeps its level summaries and gets no comparisons.
        if (error.ms && *error.ms > 0 && !in.summaryOnly)
            ComparePairs(factor, in.options, in.checkpoint);
        analysis.factors.push_back(std::move(factor));
    }

    // A negative rowFactor means that the design has no two-way table of means. rowFactor and
    // columnFactor are positions in shape.factors, whereas a factor's index is its dimension in
    // shape.size and its bit in a mask.
    if (shape.rowFactor >= 0) {
        const FactorShape& rowShape = shape.factors[static_cast<std::size_t>(shape.rowFactor)];
        const FactorShape& columnShape = shape.factors[static_cast<std::size_t>(shape.columnFactor)];
        CellMeans cells{rowShape.name, columnShape.name, factorLabels[shape.rowFactor],
                        factorLabels[shape.columnFactor], {}};
        const Mask both = (1u << rowShape.index) | (1u << columnShape.index);
        const std::int64_t columns = shape.size[columnShape.index];
        for (std::int64_t i = 0; i < shape.size[rowShape.index]; ++i) {
            cells.mean.emplace_back();
            // Cells are numbered with the column factor running fastest: with 4 columns, i = 2 and
            // j = 1 is cell 9.
            for (std::int64_t j = 0; j < columns; ++j)
                cells.mean.back().push_back(model.CellMean(both, i * columns + j));
        }
        analysis.interaction = std::move(cells);
    }

    if (in.summaryOnly)
        return analysis;
    check();
    const bool keep = static_cast<std::size_t>(observations) <= in.residualLimit;
    // Residuals are computed if they will be returned or if there are few enough observations for
    // kMostShapiroWilk. Otherwise the vector stays empty, and CheckAssumptions still learns the
    // true number from its own argument.
    const std::vector<double> residuals =
        keep || observations <= kMostShapiroWilk ? model.Residuals(shape.residualTerms) : std::vector<double>{};
    check();
    const Groups groups = GroupValues(model, in.values, shape.groups);
    check();
    analysis.assumptions = CheckAssumptions(groups, residuals, observations, NoiseLevel(scale), in.checkpoint);
    check();
    if (keep) {
        analysis.observed.assign(in.values.begin(), in.values.end());
        analysis.residuals = residuals;
        analysis.fitted.resize(residuals.size());
        // The fitted values follow from the residuals by subtraction, so observed = fitted +
        // residual holds up to rounding.
        for (std::size_t i = 0; i < residuals.size(); ++i)
            analysis.fitted[i] = analysis.observed[i] - residuals[i];
    }
    return analysis;
}

}  // namespace
}  // namespace detail

namespace detail {

AccurateAnalysis AnalyseValues(const ModelInputs& inputs)
{
    const DesignInfo* design = FindDesign(inputs.design);
    // An unknown design, or one without a model, falls through to the layout path, where MakeShape
    // throws the message that there is no such design.
    const ModelPath path = design != nullptr && design->model != nullptr ? design->model->path : ModelPath::Layout;
    AccurateAnalysis analysis = path == ModelPath::Orthogonal    ? AnalyseOrthogonal(inputs)
                                : path == ModelPath::LatinSquare ? AnalyseLatinSquare(inputs)
                                : path == ModelPath::MultiEnvironment ? AnalyseMultiEnvironment(inputs)
                                                                 : AnalyseLayout(inputs);
    for (const LevelLabels& given : inputs.labels) {
        analysis.labelledFactors.push_back(given.factor);
        if (!given.column.empty())
            analysis.columnNames.emplace_back(given.factor, given.column);
    }
    // The level and the control are kept with the result so that Recompare can tell which of them
    // a later request changes.
    analysis.compareAlpha = inputs.options.compareAlpha;
    analysis.control = inputs.options.control;
    if (!inputs.tableOnly && !inputs.summaryOnly) {
        analysis.rankTest = RankTestOf(inputs);
        NoteLittleInformation(analysis);
    }
    return analysis;
}

}  // namespace detail

namespace {

// "complete, block, ... and latin-square": the designs that take lost values.
std::string LostValueDesignIds()
{
    std::vector<std::string_view> ids;
    for (const DesignInfo& design : Designs()) {
        if (design.lostValues)
            ids.push_back(design.id);
    }
    std::string text;
    // The separator depends on the place in the list: one id stands alone, two read "a and b",
    // three read "a, b and c".
    for (std::size_t i = 0; i < ids.size(); ++i)
        text += (i == 0 ? "" : i + 1 == ids.size() ? " and " : ", ") + std::string(ids[i]);
    return text;
}

void CheckOptions(const FurtherOptions& options)
{
    // The negated form refuses a NaN too, since every comparison with it is false. The control is
    // checked from below only, as the number of levels is not known here.
    if (!(options.compareAlpha > 0 && options.compareAlpha < 1))
        throw ModelError("the comparisons' significance level is " + detail::NumberText(options.compareAlpha) +
                         "; it must lie between 0 and 1");
    if (options.control < 1)
        throw ModelError("the control level is " + std::to_string(options.control) + "; levels are numbered from 1");
}

}  // namespace

AccurateAnalysis Analyse(const ModelInputs& inputs)
{
    if (!(inputs.alpha > 0 && inputs.alpha < 1))
        throw ModelError("the significance level is " + detail::NumberText(inputs.alpha) +
                         "; it must lie between 0 and 1");
    CheckOptions(inputs.options);
    // A NaN stands for a lost value and passes if the design accepts them; an infinity is refused
    // for every design. Positions in the messages count from 1.
    for (std::size_t i = 0; i < inputs.values.size(); ++i) {
        if (std::isnan(inputs.values[i]) && !AcceptsLostValues(inputs.design))
            throw ModelError("value " + std::to_string(i + 1) + " of the data is lost, and the " +
                             std::string(inputs.design) + " design cannot analyse lost values: only the " +
                             LostValueDesignIds() + " designs can");
        if (!std::isfinite(inputs.values[i]) && !std::isnan(inputs.values[i]))
            throw ModelError("number " + std::to_string(i + 1) + " of the data is not a finite number");
    }
    AccurateAnalysis analysis;
    if (!inputs.options.transform.empty()) {
        analysis = detail::AnalyseTransformed(inputs);
    } else {
        analysis = detail::AnalyseValues(inputs);
        // A transformation is suggested only when none was asked for, and only for a full
        // analysis.
        if (!inputs.tableOnly && !inputs.summaryOnly)
            analysis.transformSuggestion = detail::SuggestTransform(inputs, analysis);
    }
    if (inputs.options.reml)
        detail::AddSplitMixed(inputs, analysis);
    // The standard error printed beside a mean is its stratum's, on which
    // its letters rest; the least-squares ones (lost values) are already so.
    for (FactorAnalysis& factor : analysis.factors) {
        // Factors with a covariance of their means keep the standard errors they came with, and a
        // count of 0 would divide by zero.
        if (!factor.meanCovariance.empty() || factor.count <= 0)
            continue;
        // All levels of a factor share one standard error: an error mean square of 8 on 4 values
        // per level gives sqrt(2), about 1.41.
        for (LevelSummary& level : factor.levels)
            level.se = std::sqrt(factor.errorMs / factor.count);
    }
    // This comes last because it is handed the whole analysis, standard errors included.
    if (!inputs.tableOnly && !inputs.summaryOnly)
        analysis.doseResults = doses::AnalyseDoseOptions(analysis, inputs);
    return analysis;
}

void Recompare(AccurateAnalysis& analysis, const FurtherOptions& options, const std::function<void()>& checkpoint)
{
    // Checked before anything is changed, so refused options leave the analysis as it was.
    CheckOptions(options);
    const bool newControl = options.control != analysis.control;
    if (!newControl && options.compareAlpha == analysis.compareAlpha)
        return;
    const auto recompare = [&](FactorAnalysis& factor) {
        // An empty lsd marks a factor without comparisons, for which there is nothing to redo.
        if (factor.lsd.empty())
            return;
        // The comparison with the control is redone only when the control itself changes. For a
        // new level alone a null pointer goes to SetLevel instead of a distribution.
        const std::optional<detail::ControlDistribution> control =
            newControl ? detail::CompareWithControl(factor, options.control, checkpoint) : std::nullopt;
        detail::SetLevel(factor, options.compareAlpha, checkpoint, control ? &*control : nullptr);
    };
    for (FactorAnalysis& factor : analysis.factors)
        recompare(factor);
    // The adjusted means are compared at the same threshold and control.
    if (analysis.doseResults && analysis.doseResults->covariance) {
        // A copy of the results is changed and swapped in once all its factors are done, so
        // whoever shares the previous pointer keeps that object.
        auto results = std::make_shared<doses::DoseResults>(*analysis.doseResults);
        for (FactorAnalysis& factor : results->covariance->factors)
            recompare(factor);
        analysis.doseResults = std::move(results);
    }
    // Recorded last: if a checkpoint throws midway, the old settings remain, and a repeated call
    // with the same options does not return early.
    analysis.compareAlpha = options.compareAlpha;
    analysis.control = options.control;
}

}  // namespace orvane::model
