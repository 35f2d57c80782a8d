// The designs computed once, in double precision, by the accurate model: the
// Latin square, the strip plot and the split-split plot. Each reads and
// echoes its data, makes the model and writes its report from it with the
// report's text conventions, and returns the model for the further analyses.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "stats/report.h"
#include "stats/run_inputs.h"

namespace orvane::model {

// `alpha` is the user's significance level as a decimal (0.001, not its
// single's neighbour); the inputs' own decides the report's legend. Without
// `further` the model returned holds what the report needs (summaryOnly).
using FieldDesignRun = AccurateAnalysis (*)(const RunInputs& inputs, Report& report,
                                            std::vector<LevelLabels> labels, double alpha, bool further);

// The run of a design the model computes; null for any other.
FieldDesignRun FindFieldDesignRun(std::string_view id);

// A design the model computes: its catalogue id beside its run, in the
// design's own file.
struct FieldDesign {
    std::string_view id;
    FieldDesignRun run;
};
extern const FieldDesign kLatinSquareRun, kStripRun, kSplitSplitRun, kMultiEnvironmentRun;
extern const FieldDesign kAlphaLatticeRun, kAugmentedRun;

AccurateAnalysis RunLatinSquareDesign(const RunInputs& inputs, Report& report, std::vector<LevelLabels> labels,
                                      double alpha, bool further);
AccurateAnalysis RunStripDesign(const RunInputs& inputs, Report& report, std::vector<LevelLabels> labels,
                                double alpha, bool further);
// Its lost plots (NaN among the values, the tally's lostValues set) are
// estimated within their environments.
AccurateAnalysis RunMultiEnvironmentDesign(const RunInputs& inputs, Report& report, std::vector<LevelLabels> labels,
                                           double alpha, bool further);
// The incomplete-block designs (model/runs/incomplete_blocks_run.cpp); the
// inputs' randomTreatments and satterthwaite choose their mixed model.
AccurateAnalysis RunAlphaLatticeDesign(const RunInputs& inputs, Report& report, std::vector<LevelLabels> labels,
                                       double alpha, bool further);
AccurateAnalysis RunAugmentedDesign(const RunInputs& inputs, Report& report, std::vector<LevelLabels> labels,
                                    double alpha, bool further);
AccurateAnalysis RunSplitSplitDesign(const RunInputs& inputs, Report& report, std::vector<LevelLabels> labels,
                                     double alpha, bool further);

// The run of a design that accepts lost values on data that hold some ("NA"
// or "*", read as NaN by the tally's lostValues): the model of what was
// harvested, refused before any line where it cannot be made, and its report.
AccurateAnalysis RunWithLostValues(std::string_view design, const RunInputs& inputs, Report& report,
                                   std::vector<LevelLabels> labels, double alpha, bool further,
                                   const FurtherOptions& options);

// Why n·n treatment codes (row after row) are not a Latin square of n
// treatments, naming the row or column and the treatment; nothing when they are.
std::optional<std::string> LatinSquareFault(std::span<const double> codes, std::int64_t n);

}  // namespace orvane::model
