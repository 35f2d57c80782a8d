// The treatments' variances on every core, as a loop over the treatments
// gives them.
#pragma once

#include <cstdint>
#include <vector>

#include "designs/design.h"
#include "designs/one_factor.h"
#include "speed/cores.h"

namespace orvane {

// The variances of treatments 1..n (TreatmentVariance of each), and the
// first fault a loop over the treatments would meet.
void TreatmentVariances(Cores& cores, const Table& y, const TreatmentRows& layout, const std::vector<float>& mean,
                        std::vector<float>& variance);

}  // namespace orvane
