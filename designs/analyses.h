// The entry point of each design's analysis.
#pragma once

#include "designs/design.h"

namespace orvane {

void RunCompleteDesign(const RunInputs& inputs, Report& report);
void RunSplitDesign(const RunInputs& inputs, Report& report);
void RunOrthogonalDesign(const RunInputs& inputs, Report& report);

}  // namespace orvane
