// The treatments' variances on every core, as a loop over the treatments
// gives them.
#pragma once

#include <cstdint>
#include <vector>

#include "stats/cores.h"
#include "stats/run_inputs.h"

namespace orvane {

// Where a treatment's values stand: treatment i holds the h data rows
// (i - 1)·h + 1 .. i·h of the table, m values each (counts already checked).
struct TreatmentBlock {
    std::int32_t n, h, m;
};

// The variances (divisor h·m - 1) of treatments 1..n about their stored
// means, each summed row by row and value by value, and the first fault a
// loop over the treatments would meet.
void TreatmentVariances(Cores& cores, const Table& y, TreatmentBlock layout, const std::vector<float>& mean,
                        std::vector<float>& variance);

}  // namespace orvane
