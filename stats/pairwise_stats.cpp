#include "stats/pairwise_stats.h"

#include <bit>
#include <cmath>
#include <limits>

#include "stats/fault_ahead.h"
#include "stats/probability.h"
#include "stats/text.h"

namespace orvane {

namespace {

// A squared ratio this far from a threshold, relatively, is on the side the
// threshold says: the computed tail moves by far more than its rounding over
// 2^-12 of x, even where it flattens for very large x.
constexpr float kNearThreshold = 1.0f / 4096;

// Below 1, ttest gives 1 - P with P an upper normal tail of at most 0.5;
// under 1E-30 its reciprocal nears the single range, where ttest raises.
constexpr float kLeastUnmarkedSquare = 1e-30f;

}  // namespace

LsdMarks::LsdMarks(std::int32_t df, float alpha) : df_(df), alpha_(alpha)
{
    if (df < 1 || !(alpha > 0 && alpha < 0.5f))
        return;
    // The least single x in [1, largest] where the mark reaches `level`, by
    // bisection on the bit patterns, which order positive singles; infinity
    // when even the largest does not reach it.
    auto least = [this](std::string_view level) {
        auto reaches = [&](std::uint32_t bits) {
            return Direct(std::bit_cast<float>(bits)).size() >= level.size();
        };
        std::uint32_t low = std::bit_cast<std::uint32_t>(1.0f);
        std::uint32_t high = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::max());
        if (!reaches(high))
            return std::numeric_limits<float>::infinity();
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            if (reaches(middle))
                high = middle;
            else
                low = middle + 1;
        }
        return std::bit_cast<float>(low);
    };
    // A fault here is not expected for df >= 1; every cell would then get
    // its own tail, and meet the fault itself.
    FaultAhead bisection;
    bisection.Run(1, 1, [&](std::int64_t) {
        single_ = least(kLsdCellMarks[1]);
        double_ = least(kLsdCellMarks[2]);
    });
    bracketed_ = !bisection.Faulted();
}

std::string_view LsdMarks::Direct(float x) const
{
    return LsdCellMark(ttestOfSquare(df_, x), alpha_);
}

// In single precision: a threshold of 1 or more times 2^-12 is exact, and x -
// threshold is exact wherever it could be that small (x within a factor 2
// of the threshold), so this is the comparison of the exact values.
bool LsdMarks::Near(float x, float threshold) const
{
    return std::isfinite(threshold) && std::fabs(x - threshold) <= threshold * kNearThreshold;
}

std::string_view LsdMarks::operator()(float t) const
{
    // t² of a single is exact in double precision, so this is its one
    // rounding to single, as in extended precision; Store raises beyond the range.
    float x = static_cast<float>(static_cast<double>(t) * t);
    if (std::isinf(x))
        x = Store(static_cast<ext>(t) * t);
    if (bracketed_) {
        if (x >= kLeastUnmarkedSquare && x < 1)
            return kLsdCellMarks[0];
        if (x >= 1 && !Near(x, single_) && !Near(x, double_))
            return kLsdCellMarks[x >= double_ ? 2 : x >= single_ ? 1 : 0];
    }
    return Direct(x);
}

// Whether no d of the table can fault: no negative variance, and the widest
// difference of means over the smallest positive pooled deviation within
// the single range. Two levels without spread make no fault: their d is 0
// or unbounded.
bool NoCohenDFaults(std::int32_t k, const std::vector<float>& mean, const std::vector<float>& variance)
{
    // The two smallest positive variances, and whether any is 0.
    ext smallest = std::numeric_limits<ext>::infinity(), second = smallest;
    bool anyZero = false;
    ext lowest = mean[1], highest = mean[1];
    for (std::int32_t i = 1; i <= k; ++i) {
        if (!(variance[i] >= 0))
            return false;
        if (variance[i] == 0) {
            anyZero = true;
        } else if (variance[i] < smallest) {
            second = smallest;
            smallest = variance[i];
        } else if (variance[i] < second) {
            second = variance[i];
        }
        lowest = std::min<ext>(lowest, mean[i]);
        highest = std::max<ext>(highest, mean[i]);
    }
    if (std::isinf(smallest))
        return true;
    const ext leastPooled = Div(anyZero ? smallest : smallest + second, 2.0L);
    return Div(highest - lowest, Sqrt(leastPooled)) < std::numeric_limits<float>::max() / 2;
}

float CohenD(float meanI, float meanJ, float varianceI, float varianceJ)
{
    const ext pooled = Div(static_cast<ext>(varianceI) + varianceJ, 2.0L);
    // Two levels without spread: equal means do not differ at all, and any
    // difference between them is beyond every bound.
    if (pooled == 0)
        return meanI == meanJ ? 0.0f : std::numeric_limits<float>::infinity();
    return Store(Div(std::fabs(static_cast<ext>(meanJ) - meanI), Sqrt(pooled)));
}

namespace {

// d in double precision. Four roundings of at most 2^-53 each (difference,
// sum, root, quotient) put it within 2^-51 of the exact quotient, relatively,
// as the extended quotient is within 2^-62 of it. The arithmetic is
// unchecked: it serves only tables where no d can fault, and its single is
// taken only where it must agree with the checked extended form's.
double CohenDQuotient(float meanI, float meanJ, float varianceI, float varianceJ)
{
    return std::fabs(static_cast<double>(meanJ) - meanI) / std::sqrt((static_cast<double>(varianceI) + varianceJ) / 2);
}

// The single of a quotient q that lies within 2^-51 of an exact quotient, as
// the extended one does: with no rounding boundary of the singles (a
// midpoint between neighbours) within 2^-48 of q, all of them round to the
// same single. Nothing when one is that close. In the range of normal
// singles every boundary of q's binade has the same 29 low bits in q's
// significand, 2^28, and 2^-48 of q is at most 32 of q's units there. q is at
// least 0 and below the largest single.
inline std::optional<float> SingleOfNearQuotient(double q)
{
    if (q < 0x1p-126)
        return q == 0 ? std::optional<float>(0.0f) : std::nullopt;
    constexpr std::uint64_t kBelowSingle = (std::uint64_t{1} << 29) - 1, kBoundary = std::uint64_t{1} << 28;
    constexpr std::uint64_t kMargin = 32;
    const std::uint64_t low = std::bit_cast<std::uint64_t>(q) & kBelowSingle;
    if (low - (kBoundary - kMargin) <= 2 * kMargin)
        return std::nullopt;
    return static_cast<float>(q);
}

// Whether a pair's pooled variance is 0, where the quotient is not a number
// or infinite and CohenD decides the cell.
bool NoSpread(float varianceI, float varianceJ)
{
    return varianceI == 0 && varianceJ == 0;
}

}  // namespace

// The d of row i against levels k down to i + 1, in the order the row shows
// them. The quotients are taken together first, which lets the processor
// work on several at once.
std::vector<float> CohenDRow(std::int32_t i, std::int32_t k, const std::vector<float>& mean,
                             const std::vector<float>& variance)
{
    const auto cells = static_cast<std::size_t>(k - i);
    std::vector<double> quotient(cells);
    for (std::size_t c = 0; c < cells; ++c) {
        const auto j = static_cast<std::size_t>(k) - c;
        // A pair without spread has no quotient; CohenD gives its d below.
        quotient[c] =
            NoSpread(variance[i], variance[j]) ? 0 : CohenDQuotient(mean[i], mean[j], variance[i], variance[j]);
    }
    std::vector<float> d(cells);
    for (std::size_t c = 0; c < cells; ++c) {
        const auto j = static_cast<std::size_t>(k) - c;
        const auto single = SingleOfNearQuotient(quotient[c]);
        d[c] = single && !NoSpread(variance[i], variance[j]) ? *single
                                                               : CohenD(mean[i], mean[j], variance[i], variance[j]);
    }
    return d;
}

namespace {

// An LSD cell's t ratio in double precision, as for Cohen's d: two roundings
// of the operands and one of the quotient.
double LsdQuotient(float meanI, float meanJ, double standardError)
{
    return (static_cast<double>(meanI) - meanJ) / standardError;
}

}  // namespace

// The t ratios of row i of the LSD table against columns k down to i + 1,
// for a table where no ratio can fault.
std::vector<float> LsdRatioRow(std::int32_t i, std::int32_t k, const std::vector<float>& mean, ext standardError)
{
    const auto cells = static_cast<std::size_t>(k - i);
    const auto error = static_cast<double>(standardError);
    std::vector<double> quotient(cells);
    for (std::size_t c = 0; c < cells; ++c)
        quotient[c] = LsdQuotient(mean[i], mean[static_cast<std::size_t>(k) - c], error);
    std::vector<float> t(cells);
    for (std::size_t c = 0; c < cells; ++c) {
        const auto single = SingleOfNearQuotient(std::fabs(quotient[c]));
        t[c] = single ? std::copysign(*single, static_cast<float>(quotient[c]))
                      : LsdRatio(mean[i], mean[static_cast<std::size_t>(k) - c], standardError);
    }
    return t;
}

float LsdRatio(float meanI, float meanJ, ext standardError)
{
    return Store(Div(static_cast<ext>(meanI) - meanJ, standardError));
}

std::optional<float> LsdRatioByDouble(float meanI, float meanJ, ext standardError)
{
    const double q = LsdQuotient(meanI, meanJ, static_cast<double>(standardError));
    const auto single = SingleOfNearQuotient(std::fabs(q));
    if (!single)
        return std::nullopt;
    return std::copysign(*single, static_cast<float>(q));
}

std::optional<float> CohenDByDouble(float meanI, float meanJ, float varianceI, float varianceJ)
{
    if (NoSpread(varianceI, varianceJ))
        return CohenD(meanI, meanJ, varianceI, varianceJ);
    return SingleOfNearQuotient(CohenDQuotient(meanI, meanJ, varianceI, varianceJ));
}

}  // namespace orvane
