// A design's run with the accurate model made beside its report: the checks
// of the report's figures against it, and the further analyses.
#pragma once

#include <exception>
#include <optional>
#include <vector>

#include "designs/catalogue.h"
#include "model/model.h"
#include "stats/report.h"

namespace orvane::model {

// Runs the design as RunAnalysis does, raising what it raises. Once the
// report is complete, its table is checked against the accurate model
// (lost digits, p values on the other side of alpha; told as warnings of the
// report) and the model is returned for the further analyses; nothing when
// the model could not be made, which is told as a warning too. A tally in
// the inputs is told what was read, every value kept. With `further`
// false the model holds its table only.
//
// A report that stops at a fault of its single-precision arithmetic after
// every number was read (large values with a small spread, whose sums of
// squares cancel) has data the double-precision model can still analyse:
// given `stopped`, the fault is kept there instead of raised and the model
// is made and returned, with the fault among its warnings.
//
// `options` shape the further analyses only, never the report.
std::optional<AccurateAnalysis> RunChecked(const DesignInfo& design, const RunInputs& inputs, Report& report,
                                           std::vector<LevelLabels> labels = {}, bool further = true,
                                           std::exception_ptr* stopped = nullptr, const FurtherOptions& options = {});

}  // namespace orvane::model
