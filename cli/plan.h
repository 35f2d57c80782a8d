// orvane-cli plan: a randomised field plan written as a field book and,
// with --map, drawn.
#pragma once

#include <string>
#include <vector>

#include "planning/plan.h"

namespace orvane::cli {

// The whole of `orvane-cli plan ...` (argv[1] is "plan"); the exit status.
int RunPlan(int argc, char** argv);

// Draws the plan into `path` (.svg, .pdf or .png), replacing none of the
// `kept` files. orvane-cli draws none itself: a plan with --map is handed to
// orvane-cli-charts, as a run with charts is.
void WritePlanMap(const planning::Plan& plan, const std::string& path, const std::vector<std::string>& kept);

}  // namespace orvane::cli
