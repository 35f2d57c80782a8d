#include "model/checked_run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/field_designs.h"
#include "model/precision_check.h"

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

}  // namespace

FieldDesignRun FindFieldDesignRun(std::string_view id)
{
    if (id == "latin-square")
        return &RunLatinSquareDesign;
    if (id == "strip")
        return &RunStripDesign;
    if (id == "split-split")
        return &RunSplitSplitDesign;
    return nullptr;
}

std::optional<AccurateAnalysis> RunChecked(const DesignInfo& design, const RunInputs& inputs, Report& report,
                                           std::vector<LevelLabels> labels, bool further)
{
    // A design the model computes has no second table to check.
    if (const FieldDesignRun run = FindFieldDesignRun(design.id); run != nullptr && design.analysis == nullptr) {
        // A caller's tally keeps the values read, as for the other designs.
        if (inputs.tally != nullptr)
            inputs.tally->keepValues = true;
        std::optional<AccurateAnalysis> analysis;
        RunAnalysis(design, inputs, report, [&](const RunInputs& in, Report& sink) {
            analysis = run(in, sink, std::move(labels), DecimalAlpha(inputs.alpha), further);
        });
        return analysis;
    }
    // The caller's tally, when it gives one, keeps the values for it too.
    DataTally ownTally;
    DataTally& tally = inputs.tally != nullptr ? *inputs.tally : ownTally;
    tally.keepValues = true;
    if (design.figures != nullptr) {
        // Sizes beyond the limit are refused by the run itself.
        if (const std::int64_t count = design.figures(inputs.sizes).valuesRead; count <= kMaxValuesRead)
            tally.values.reserve(static_cast<std::size_t>(count));
    }
    RunInputs in = inputs;
    in.tally = &tally;
    RunAnalysis(design, in, report);
    // A design from outside the catalogue has no model to check it against.
    if (FindDesign(design.id) == nullptr)
        return std::nullopt;

    try {
        AccurateAnalysis analysis =
            Analyse({.design = design.id,
                     .sizes = inputs.sizes,
                     .values = tally.values,
                     .alpha = DecimalAlpha(inputs.alpha),
                     .labels = std::move(labels),
                     .tableOnly = !further});
        std::vector<std::string> checks = PValueDisagreements(analysis, report.PrintedTable(), inputs.alpha);
        if (auto lost = LostDigits(analysis, report.PrintedTable(), inputs.alpha))
            checks.insert(checks.begin(), std::move(*lost));
        for (const std::string& check : checks) {
            report.Warn(check);
            analysis.warnings.push_back(check);
        }
        return analysis;
    } catch (const ModelError& error) {
        report.Warn(std::string("the further analyses could not be made: ") + error.what());
    }
    return std::nullopt;
}

}  // namespace orvane::model
