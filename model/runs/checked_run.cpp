#include "model/runs/checked_run.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "model/doses/results.h"
#include "model/runs/field_designs.h"
#include "model/inference/precision_check.h"
#include "stats/checked.h"
#include "stats/shown_text.h"

namespace orvane::model {
namespace {

// The threshold the user chose, 0.001, rather than its single-precision
// neighbour 0.0010000000474974513: seven digits tell every single apart.
double DecimalAlpha(float alpha)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(alpha));
    return std::strtod(text, nullptr);
}

// The further analyses of the transformed responses in place of the
// untransformed model the report was checked against, whose warnings they
// keep. A value the transformation cannot take throws ModelError.
AccurateAnalysis Transformed(const AccurateAnalysis& checked, ModelInputs inputs, const FurtherOptions& options)
{
    inputs.options = options;
    inputs.tableOnly = false;
    inputs.summaryOnly = false;
    AccurateAnalysis analysis = Analyse(inputs);
    analysis.warnings.insert(analysis.warnings.begin(), checked.warnings.begin(), checked.warnings.end());
    return analysis;
}

// A design whose report the model made: its further analyses are those of
// the transformed values when a transformation is asked for.
std::optional<AccurateAnalysis> FurtherOfModelRun(std::optional<AccurateAnalysis> analysis, const DesignInfo& design,
                                                  const RunInputs& inputs, std::span<const double> values,
                                                  std::vector<LevelLabels> labels, bool further,
                                                  const FurtherOptions& options, Report& report)
{
    if (!analysis || !further)
        return analysis;
    try {
        // The model of the report was compared at the default threshold and control.
        // The incomplete-block designs' mixed model is of the data as read, and says so.
        if (!options.transform.empty() && analysis->incompleteBlocks)
            report.Warn("the further analyses are of the data as read: the " + std::string(design.title) +
                        " makes no transformation (" + options.transform + ")");
        if (options.transform.empty() || analysis->incompleteBlocks) {
            Recompare(*analysis, options, [&report] { report.StopIfCancelled(); });
            // The designs the model runs alone made it without the options: the doses named are made again.
            if (design.analysis == nullptr && (!options.doseFactors.empty() || options.priceRatio))
                analysis->doseResults = doses::AnalyseDoseOptions(
                    *analysis, {.design = design.id,
                                .sizes = inputs.sizes,
                                .values = values,
                                .checkpoint = [&report] { report.StopIfCancelled(); },
                                .options = options});
            return analysis;
        }
        return Transformed(*analysis,
                           {.design = design.id,
                            .sizes = inputs.sizes,
                            .values = values,
                            .alpha = DecimalAlpha(inputs.alpha),
                            .labels = std::move(labels),
                            .checkpoint = [&report] { report.StopIfCancelled(); }},
                           options);
    } catch (const ModelError& error) {
        report.Warn(std::string("the further analyses could not be made: ") + error.what());
    }
    return std::nullopt;
}

// The first lost value among the numbers the design reads; nothing for data
// without any, which then run exactly as they always did.
std::optional<LostToken> FirstLostValue(const DesignInfo& design, const RunInputs& inputs)
{
    if (design.figures == nullptr)
        return std::nullopt;
    const std::int64_t count = design.figures(inputs.sizes).valuesRead;
    // Sizes beyond the limit are refused by the run itself.
    if (count <= 0 || count > kMaxValuesRead)
        return std::nullopt;
    return FindLostValue(inputs.dataFile, inputs.dataText, count);
}

std::optional<AccurateAnalysis> RunLostValues(const DesignInfo& design, const RunInputs& inputs, Report& report,
                                              const LostToken& first, std::vector<LevelLabels> labels, bool further,
                                              const FurtherOptions& options)
{
    DataTally ownTally;
    RunInputs withTally = inputs;
    if (withTally.tally == nullptr)
        withTally.tally = &ownTally;
    withTally.tally->keepValues = true;
    withTally.tally->lostValues = true;
    std::optional<AccurateAnalysis> analysis;
    const std::vector<LevelLabels> kept = further && !options.transform.empty() ? labels : std::vector<LevelLabels>{};
    // The report is of the values as read; a transformation is for the further analyses.
    FurtherOptions untransformed = options;
    untransformed.transform.clear();
    RunAnalysis(design, withTally, report, [&](const RunInputs& in, Report& sink) {
        if (!AcceptsLostValues(design.id))
            throw InputError("value " + std::to_string(first.position) + " (line " + std::to_string(first.line) +
                             ") of " + ShownText(inputs.dataFile) + " is lost, and the " + std::string(design.title) +
                             " cannot analyse lost values; the designs that can are the " + LostValueDesignTitles(true));
        // The multi-environment trial estimates its lost plots environment by environment in its own run.
        if (design.model != nullptr && design.model->path == ModelPath::MultiEnvironment)
            analysis = RunMultiEnvironmentDesign(in, sink, std::move(labels), DecimalAlpha(inputs.alpha), further);
        else
            analysis = RunWithLostValues(design.id, in, sink, std::move(labels), DecimalAlpha(inputs.alpha), further,
                                         untransformed);
    });
    return FurtherOfModelRun(std::move(analysis), design, inputs, withTally.tally->values, kept, further, options,
                             report);
}

}  // namespace

FieldDesignRun FindFieldDesignRun(std::string_view id)
{
    for (const FieldDesign* design :
         {&kLatinSquareRun, &kStripRun, &kSplitSplitRun, &kMultiEnvironmentRun, &kAlphaLatticeRun, &kAugmentedRun}) {
        if (design->id == id)
            return design->run;
    }
    return nullptr;
}

std::optional<AccurateAnalysis> RunChecked(const DesignInfo& design, const RunInputs& inputs, Report& report,
                                           std::vector<LevelLabels> labels, bool further, std::exception_ptr* stopped,
                                           const FurtherOptions& options)
{
    if (const std::optional<LostToken> lost = FirstLostValue(design, inputs))
        return RunLostValues(design, inputs, report, *lost, std::move(labels), further, options);
    // A design the model computes has no second table to check.
    if (const FieldDesignRun run = FindFieldDesignRun(design.id); run != nullptr && design.analysis == nullptr) {
        // The tally keeps the values read from their digits, which are the model's.
        DataTally ownTally;
        RunInputs withTally = inputs;
        if (withTally.tally == nullptr)
            withTally.tally = &ownTally;
        withTally.tally->keepValues = true;
        std::optional<AccurateAnalysis> analysis;
        const std::vector<LevelLabels> kept = further && !options.transform.empty() ? labels : std::vector<LevelLabels>{};
        RunAnalysis(design, withTally, report, [&](const RunInputs& in, Report& sink) {
            analysis = run(in, sink, std::move(labels), DecimalAlpha(inputs.alpha), further);
        });
        return FurtherOfModelRun(std::move(analysis), design, inputs, withTally.tally->values, kept, further, options,
                                 report);
    }
    // The caller's tally, when it gives one, keeps the values for it too.
    DataTally ownTally;
    DataTally& tally = inputs.tally != nullptr ? *inputs.tally : ownTally;
    tally.keepValues = true;
    std::int64_t count = -1;
    if (design.figures != nullptr) {
        count = design.figures(inputs.sizes).valuesRead;
        // Sizes beyond the limit are refused by the run itself.
        if (count <= kMaxValuesRead)
            tally.values.reserve(static_cast<std::size_t>(count));
    }
    RunInputs in = inputs;
    in.tally = &tally;
    std::string stop;
    try {
        RunAnalysis(design, in, report);
    } catch (const FloatingPointError& error) {
        if (stopped == nullptr || count < 0 || static_cast<std::int64_t>(tally.values.size()) != count)
            throw;
        *stopped = std::current_exception();
        stop = error.what();
    }
    report.Completed();
    report.StopIfCancelled();
    // A design from outside the catalogue has no model to check it against.
    if (FindDesign(design.id) == nullptr)
        return std::nullopt;

    // With a transformation, the report is checked against the untransformed
    // table and the further analyses are of the transformed values.
    const bool transform = further && !options.transform.empty();
    try {
        ModelInputs model{.design = design.id,
                          .sizes = inputs.sizes,
                          .values = tally.values,
                          .alpha = DecimalAlpha(inputs.alpha),
                          .labels = std::move(labels),
                          .tableOnly = !further || transform,
                          .checkpoint = [&report] { report.StopIfCancelled(); },
                          .options = options};
        model.options.transform.clear();
        AccurateAnalysis analysis = Analyse(model);
        if (!stop.empty()) {
            analysis.warnings.insert(analysis.warnings.begin(),
                                     "the report stopped, so these figures are the double-precision model's of every "
                                     "number read: " + stop);
            return transform ? Transformed(analysis, std::move(model), options) : analysis;
        }
        std::vector<std::string> checks = PValueDisagreements(analysis, report.PrintedTable(), inputs.alpha);
        if (auto lost = LostDigits(analysis, report.PrintedTable(), inputs.alpha))
            checks.insert(checks.begin(), std::move(*lost));
        for (const std::string& check : checks) {
            report.Warn(check);
            analysis.warnings.push_back(check);
        }
        return transform ? Transformed(analysis, std::move(model), options) : analysis;
    } catch (const ModelError& error) {
        report.Warn(std::string("the further analyses could not be made: ") + error.what());
    }
    return std::nullopt;
}

}  // namespace orvane::model
