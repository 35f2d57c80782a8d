#include "model/checked_run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/field_designs.h"
#include "model/precision_check.h"
#include "stats/checked.h"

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
                                           std::vector<LevelLabels> labels, bool further, std::exception_ptr* stopped,
                                           const FurtherOptions& options)
{
    // A design the model computes has no second table to check.
    if (const FieldDesignRun run = FindFieldDesignRun(design.id); run != nullptr && design.analysis == nullptr) {
        // The tally keeps the values read from their digits, which are the model's.
        DataTally ownTally;
        RunInputs withTally = inputs;
        if (withTally.tally == nullptr)
            withTally.tally = &ownTally;
        withTally.tally->keepValues = true;
        std::optional<AccurateAnalysis> analysis;
        RunAnalysis(design, withTally, report, [&](const RunInputs& in, Report& sink) {
            analysis = run(in, sink, std::move(labels), DecimalAlpha(inputs.alpha), further);
        });
        if (analysis && further) {
            try {
                Recompare(*analysis, options, [&report] { report.StopIfCancelled(); });
            } catch (const ModelError& error) {
                report.Warn(std::string("the further analyses could not be made: ") + error.what());
                return std::nullopt;
            }
        }
        return analysis;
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

    try {
        AccurateAnalysis analysis =
            Analyse({.design = design.id,
                     .sizes = inputs.sizes,
                     .values = tally.values,
                     .alpha = DecimalAlpha(inputs.alpha),
                     .labels = std::move(labels),
                     .tableOnly = !further,
                     .checkpoint = [&report] { report.StopIfCancelled(); },
                     .options = options});
        if (!stop.empty()) {
            analysis.warnings.insert(analysis.warnings.begin(),
                                     "the report stopped, so these figures are the double-precision model's of every "
                                     "number read: " + stop);
            return analysis;
        }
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
