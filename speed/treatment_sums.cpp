#include "speed/treatment_sums.h"

#include <algorithm>

#include "stats/variance_sum.h"

namespace orvane {
namespace {

// Each running sum of a treatment is a chain of roundings that waits on its
// own last step; taking a few treatments in turns, value by value, lets the
// processor overlap their chains.
constexpr std::int32_t kTreatmentsTogether = 8;

// The variances of treatments first..last (at most kTreatmentsTogether),
// taken together: each treatment's values in their own order, data row by
// data row, value by value. A group of one is the plain loop.
void TreatmentVariancesTogether(const Table& y, TreatmentBlock layout, std::int32_t first, std::int32_t last,
                                const std::vector<float>& mean, std::vector<float>& variance)
{
    // Summed here and stored once: neighbouring groups run on other cores,
    // and stores to their shared cache lines at every value would keep the
    // cores waiting on each other.
    VarianceSum sums[kTreatmentsTogether];
    for (std::int32_t i = first; i <= last; ++i)
        sums[i - first].mean = mean[i];
    for (std::int32_t k = 1; k <= layout.h; ++k) {
        for (std::int32_t j = 1; j <= layout.m; ++j) {
            for (std::int32_t i = first; i <= last; ++i)
                sums[i - first].Add(y((i - 1) * layout.h + k, j));
        }
    }
    for (std::int32_t i = first; i <= last; ++i)
        variance[i] = sums[i - first].Variance(layout.h * layout.m);
}

}  // namespace

void TreatmentVariances(Cores& cores, const Table& y, TreatmentBlock layout, const std::vector<float>& mean,
                        std::vector<float>& variance)
{
    const std::int64_t groups = (static_cast<std::int64_t>(layout.n) + kTreatmentsTogether - 1) / kTreatmentsTogether;
    // The least group that faults holds the loop's first fault.
    cores.ForEachIndex(1, groups, [&](std::int64_t group) {
        const auto first = static_cast<std::int32_t>((group - 1) * kTreatmentsTogether + 1);
        const std::int32_t last = std::min(layout.n, first + kTreatmentsTogether - 1);
        try {
            TreatmentVariancesTogether(y, layout, first, last, mean, variance);
        } catch (const FloatingPointError&) {
            // Taken in turns, the group met the fault of whichever treatment
            // got there first; one after the other, it meets the loop's.
            for (std::int32_t i = first; i <= last; ++i)
                TreatmentVariancesTogether(y, layout, i, i, mean, variance);
        }
    });
}

}  // namespace orvane
