// The charts of a run (--charts DIR). Drawing needs Qt, whose libraries took
// about 0.1 s to load here, several times a small run: orvane-cli goes without
// them and hands a run that asks for charts to orvane-cli-charts, the same
// command line built with them.
#pragma once

#include <string>
#include <vector>

#include "model/model.h"

namespace orvane::cli {

struct ChartsRequest {
    std::string dir;  // none asked for when empty
    std::string format = "svg";
    int dotsPerInch = 300;  // PNG only
};

// Before the run: orvane-cli replaces itself by orvane-cli-charts (found
// beside it) with the same arguments, and returns only when it cannot, with
// the reason; orvane-cli-charts returns an empty string.
std::string PrepareCharts(char** argv);

// After a complete run; throws OutputError naming what could not be
// written. No chart replaces one of the `kept` files.
void WriteRunCharts(const model::AccurateAnalysis& analysis, const ChartsRequest& request,
                    const std::vector<std::string>& kept);

}  // namespace orvane::cli
