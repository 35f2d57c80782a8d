// orvane-cli plan: a randomised field plan written as a field book and,
// with --map, drawn.
#pragma once

#include <string>
#include <vector>

#include "planning/plan.h"

namespace orvane::cli {

// The whole of `orvane-cli plan ...` (argv[1] is "plan"); the exit status.
int RunPlan(int argc, char** argv);

// The plan's map as the file `path` names it (.svg, .pdf or .png).
// orvane-cli draws none itself: a plan with --map is handed to
// orvane-cli-charts, as a run with charts is.
std::string PlanMapBytes(const planning::Plan& plan, const std::string& path, const planning::MapPaper& paper);

}  // namespace orvane::cli
