// The treatments' variances on every core, as a loop over the treatments
// gives them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "designs/design.h"
#include "designs/one_factor.h"
#include "speed/cores.h"

namespace orvane {

// The variances of treatments 1..n (TreatmentVariance of each), and the
// first fault a loop over the treatments would meet.
void TreatmentVariances(Cores& cores, const Table& y, const TreatmentRows& layout, const std::vector<float>& mean,
                        std::vector<float>& variance);

// Each running sum of a treatment is a chain of roundings that waits on its
// own last step; taking a few treatments in turns, value by value, lets the
// processor overlap their chains.
constexpr std::int32_t kTreatmentsTogether = 8;

// What TreatmentVariance gives for each of treatments first..last (at most
// kTreatmentsTogether), taken together: each treatment's values in their own
// order, data row by data row, value by value.
void TreatmentVariancesTogether(const Table& y, const TreatmentRows& layout, std::int32_t first, std::int32_t last,
                                const std::vector<float>& mean, std::vector<float>& variance);

}  // namespace orvane
