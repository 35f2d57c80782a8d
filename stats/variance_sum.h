// A sample variance summed as the report sums it: each square of a
// deviation from the stored mean added in extended precision and stored.
#pragma once

#include <cstdint>

#include "stats/checked.h"

namespace orvane {

// A sample variance about a stored mean, gathered a value at a time.
struct VarianceSum {
    float mean = 0;
    float sum = 0;

    void Add(float x)
    {
        const ext deviation = static_cast<ext>(x) - mean;
        sum = Store(static_cast<ext>(sum) + deviation * deviation);
    }
    // Divisor count - 1.
    float Variance(std::int32_t count) const { return Store(Div(sum, count - 1)); }
};

// The sample variance (divisor count - 1) about `mean` of the values that
// `visit` hands to its callback, summed in the order it gives them.
template <class Visit>
float SampleVariance(float mean, std::int32_t count, Visit visit)
{
    VarianceSum sum{mean};
    visit([&](float x) { sum.Add(x); });
    return sum.Variance(count);
}

}  // namespace orvane
