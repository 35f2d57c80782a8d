// The entry point of each design's analysis.
#pragma once

#include "stats/run_inputs.h"

namespace orvane {

void RunCompleteDesign(const RunInputs& inputs, Report& report);
void RunBlockDesign(const RunInputs& inputs, Report& report);
void RunSubsamplesDesign(const RunInputs& inputs, Report& report);
void RunNestedDesign(const RunInputs& inputs, Report& report);
void RunTwoFactorDesign(const RunInputs& inputs, Report& report);
void RunTwoFactorBlockDesign(const RunInputs& inputs, Report& report);
void RunSplitDesign(const RunInputs& inputs, Report& report);
void RunOrthogonalDesign(const RunInputs& inputs, Report& report);

}  // namespace orvane
