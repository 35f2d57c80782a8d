// Checks of the model's assumptions: equal variances in the treatment groups
// (Levene's test in Brown and Forsythe's median-centred form, and Bartlett's
// test) and normal residuals (the Shapiro-Wilk test by Royston's algorithm).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/inference/distributions.h"
#include "model/internal.h"

namespace orvane::model::detail {
namespace {

// A view into the groups' values without a copy, valid only while they live unchanged. It reads
// start[g + 1], so start needs an entry beyond the last group.
std::span<const double> Group(const Groups& groups, std::int64_t g)
{
    return std::span<const double>(groups.values).subspan(
        static_cast<std::size_t>(groups.start[g]), static_cast<std::size_t>(groups.start[g + 1] - groups.start[g]));
}

// Reorders the values it is given, so callers pass a copy, and needs at least one value. For 4, 1,
// 3, 2 the upper middle is 3, the largest of the part before it is 2, and the result is 2.5.
double Median(std::vector<double>& values)
{
    const std::size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half), values.end());
    const double upper = values[half];
    if (values.size() % 2 == 1)
        return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half));
    return lower + (upper - lower) / 2;
}

// Sum and sum of squared deviations about the mean, by two passes.
struct Spread {
    double mean = 0, ss = 0;
};
template <class Values>
Spread SpreadOf(const Values& values)
{
    Spread spread;
    // An empty list returns zeros here instead of dividing by its size.
    if (values.empty())
        return spread;
    for (const auto value : values)
        spread.mean += static_cast<double>(value);
    spread.mean /= static_cast<double>(values.size());
    for (const auto value : values)
        spread.ss += (static_cast<double>(value) - spread.mean) * (static_cast<double>(value) - spread.mean);
    return spread;
}

// Polynomial with coefficients from the constant term up.
double Poly(std::span<const double> c, double x)
{
    double value = 0;
    // Horner's scheme from the highest coefficient down: 1, 2, 3 at x = 2 gives (3 * 2 + 2) * 2 +
    // 1 = 17. The decrement inside the condition lets the unsigned index stop after 0.
    for (std::size_t i = c.size(); i-- > 0;)
        value = value * x + c[i];
    return value;
}

}  // namespace

// A one-way analysis of variance on the distances from each group's median. Groups 1, 2, 6 and 4,
// 5, 6 have distances 1, 0, 4 and 1, 0, 1, which give 1.5 between on 1 df, 9.33 within on 4 df and
// F of about 0.64. Where no test is possible the result is empty and whyNot holds the reason.
std::optional<TestStatistic> Levene(const Groups& groups, std::string& whyNot,
                                    const std::function<void()>& checkpoint)
{
    const std::int64_t g = groups.Count(), N = static_cast<std::int64_t>(groups.values.size());
    if (g < 2 || N - g < 1) {
        whyNot = "Levene's test needs at least 2 treatment groups and more values than groups";
        return std::nullopt;
    }
    std::vector<double> z;
    std::vector<Spread> spread(static_cast<std::size_t>(g));
    double zSum = 0;
    for (std::int64_t i = 0; i < g; ++i) {
        if (checkpoint)
            checkpoint();
        const std::span<const double> y = Group(groups, i);
        z.assign(y.begin(), y.end());
        const double median = Median(z);
        // Median has shuffled z, so the distances are taken from the untouched y and overwrite it.
        for (std::size_t k = 0; k < y.size(); ++k)
            z[k] = std::abs(static_cast<double>(y[k]) - median);
        spread[i] = SpreadOf(z);
        // Weighted by group size, so that zMean is the mean over all values even when the groups
        // differ in size.
        zSum += spread[i].mean * static_cast<double>(y.size());
    }
    const double zMean = zSum / static_cast<double>(N);
    double between = 0, within = 0;
    for (std::int64_t i = 0; i < g; ++i) {
        const double size = static_cast<double>(groups.start[i + 1] - groups.start[i]);
        between += size * (spread[i].mean - zMean) * (spread[i].mean - zMean);
        within += spread[i].ss;
    }
    // In a group of two both distances from its median are half their
    // difference, so a layout of pairs leaves no spread within groups: the
    // ratio is 0/0, whatever rounding makes of it.
    bool pairs = true;
    for (std::int64_t i = 0; i < g; ++i)
        pairs = pairs && groups.start[i + 1] - groups.start[i] <= 2;
    // Written as a negation so that a NaN spread is turned away along with zero.
    if (pairs || !(within > 0)) {
        whyNot = pairs ? "Levene's test cannot be made: with at most 2 values in every treatment group both distances "
                         "from a group's median are equal, which leaves nothing to compare (0/0)"
                       : "Levene's test cannot be made: the distances from the group medians are the same within "
                         "every group";
        return std::nullopt;
    }
    const double df1 = static_cast<double>(g - 1), df2 = static_cast<double>(N - g);
    const double F = (between / df1) / (within / df2);
    return TestStatistic{F, df1, df2, F <= 0 ? 1.0 : FUpper(F, df1, df2)};
}

// Compares the log of the pooled variance with the df-weighted logs of the groups' own. Two groups
// of three with variances 1 and 4 pool to 2.5; 4 ln 2.5 - 2 ln 4 is about 0.893, and divided by
// the correction 1.25 it gives about 0.714 on 1 df.
std::optional<TestStatistic> Bartlett(const Groups& groups, std::string& whyNot)
{
    const std::int64_t g = groups.Count(), N = static_cast<std::int64_t>(groups.values.size());
    if (g < 2) {
        whyNot = "Bartlett's test needs at least 2 treatment groups";
        return std::nullopt;
    }
    double pooled = 0, logSum = 0, reciprocalSum = 0;
    for (std::int64_t i = 0; i < g; ++i) {
        const std::span<const double> y = Group(groups, i);
        if (y.size() < 2) {
            whyNot = "Bartlett's test needs at least 2 values in every treatment group";
            return std::nullopt;
        }
        const double df = static_cast<double>(y.size() - 1);
        const double variance = SpreadOf(y).ss / df;
        // A zero variance would send its logarithm to minus infinity, so one constant group rules
        // out the whole test.
        if (!(variance > 0)) {
            whyNot = "Bartlett's test cannot be made: the values of treatment group " + std::to_string(i + 1) +
                     " are all equal (variance 0)";
            return std::nullopt;
        }
        pooled += df * variance;
        logSum += df * std::log(variance);
        reciprocalSum += 1 / df;
    }
    const double dfTotal = static_cast<double>(N - g), k = static_cast<double>(g);
    pooled /= dfTotal;
    const double correction = 1 + (reciprocalSum - 1 / dfTotal) / (3 * (k - 1));
    // Equal variances make the difference zero, and rounding can push it slightly below; the floor
    // keeps the statistic in the chi-square range.
    const double K2 = std::max(0.0, (dfTotal * std::log(pooled) - logSum) / correction);
    return TestStatistic{K2, k - 1, 0, ChiSquareUpper(K2, k - 1)};
}

// Royston, P. (1995). Remark AS R94: A remark on algorithm AS 181, the
// W-test for normality. Applied Statistics 44(4), 547-551. The coefficients
// are his approximations to those of Shapiro and Wilk (1965); the p value
// comes from his normalising transformations of W.
std::optional<TestStatistic> ShapiroWilk(std::span<const double> values, std::string& whyNot)
{
    const std::int64_t n = static_cast<std::int64_t>(values.size());
    if (n < 3 || n > kMostShapiroWilk) {
        whyNot = "the Shapiro-Wilk test takes 3 to " + std::to_string(kMostShapiroWilk) + " residuals; there are " +
                 std::to_string(n);
        return std::nullopt;
    }
    std::vector<double> x(values.begin(), values.end());
    std::sort(x.begin(), x.end());
    const Spread spread = SpreadOf(x);
    // The second condition is not covered by the first: differences small enough can underflow to
    // 0 when squared, and W divides by that sum.
    if (!(x.back() - x.front() > 0) || !(spread.ss > 0)) {
        whyNot = "the Shapiro-Wilk test cannot be made: the residuals are all equal";
        return std::nullopt;
    }

    const std::int64_t half = n / 2;
    const double an = static_cast<double>(n);
    // Counted from 1 as in the published formulas, with slot 0 unused. Only half the weights are
    // stored, since the other half mirrors them with opposite sign.
    std::vector<double> a(static_cast<std::size_t>(half) + 1);
    if (n == 3) {
        a[1] = std::numbers::sqrt2 / 2;
    } else {
        static constexpr double c1[] = {0.0, 0.221157, -0.147981, -2.07119, 4.434685, -2.706056};
        static constexpr double c2[] = {0.0, 0.042981, -0.293762, -1.752461, 5.682633, -3.582633};
        double summ2 = 0;
        for (std::int64_t i = 1; i <= half; ++i) {
            // Approximate expected normal order statistics for the lower half, so they are
            // negative. With n = 10 the first is the quantile at 0.625 / 10.25, about 0.061.
            a[i] = NormalQuantile((static_cast<double>(i) - 0.375) / (an + 0.25));
            summ2 += a[i] * a[i];
        }
        summ2 *= 2;
        const double ssumm2 = std::sqrt(summ2), rsn = 1 / std::sqrt(an);
        const double a1 = Poly(c1, rsn) - a[1] / ssumm2;
        std::int64_t first;
        double fac;
        if (n > 5) {
            first = 3;
            const double a2 = -a[2] / ssumm2 + Poly(c2, rsn);
            // The one or two outermost weights come from the polynomials. This factor rescales the
            // rest so that the squares of all n weights still sum to 1.
            fac = std::sqrt((summ2 - 2 * a[1] * a[1] - 2 * a[2] * a[2]) / (1 - 2 * a1 * a1 - 2 * a2 * a2));
            a[2] = a2;
        } else {
            first = 2;
            fac = std::sqrt((summ2 - 2 * a[1] * a[1]) / (1 - 2 * a1 * a1));
        }
        a[1] = a1;
        for (std::int64_t i = first; i <= half; ++i)
            a[i] /= -fac;
    }
    double numerator = 0;
    // Pairs the sorted values from the outside in: for n = 5 these are x[4] - x[0] and x[3] -
    // x[1]. The middle value of an odd sample has weight 0 and is left out.
    for (std::int64_t i = 1; i <= half; ++i)
        numerator += a[i] * (x[n - i] - x[i - 1]);
    const double W = std::min(1.0, numerator * numerator / spread.ss);

    double p;
    // Handled first because the general case below takes log(1 - W), which has no finite value at
    // W = 1.
    if (W >= 1) {
        p = 1;
    } else if (n == 3) {
        // For three values the p value has a closed form: W = 0.75, the smallest possible, gives
        // 0, and W = 1 would give 1. The floor absorbs rounding near the lower end.
        p = std::max(0.0, 6 / std::numbers::pi * (std::asin(std::sqrt(W)) - std::numbers::pi / 3));
    } else {
        double y = std::log(1 - W), m, s;
        if (n <= 11) {
            static constexpr double g[] = {-2.273, 0.459};
            static constexpr double c3[] = {0.544, -0.39978, 0.025054, -6.714e-4};
            static constexpr double c4[] = {1.3822, -0.77857, 0.062767, -0.0020322};
            const double gamma = Poly(g, an);
            // The next step takes log(gamma - y), which needs y below gamma. For n = 4 gamma is
            // about -0.437, so a W under about 0.354 ends here with p = 0.
            if (y >= gamma)
                return TestStatistic{W, an, 0, 0};
            y = -std::log(gamma - y);
            m = Poly(c3, an);
            s = std::exp(Poly(c4, an));
        } else {
            static constexpr double c5[] = {-1.5861, -0.31082, -0.083751, 0.0038915};
            static constexpr double c6[] = {-0.4803, -0.082676, 0.0030302};
            const double ln = std::log(an);
            m = Poly(c5, ln);
            s = std::exp(Poly(c6, ln));
        }
        // A poor fit means a small W and so a large y, in both size ranges; that is why the upper
        // tail is the p value.
        p = NormalUpper(y, m, s);
    }
    return TestStatistic{W, an, 0, p};
}

// Runs the three tests independently: one that cannot be made stays empty and adds its reason to
// the notes, and the others still go ahead. The shared whyNot works because each test fills it
// whenever it returns nothing.
Assumptions CheckAssumptions(const Groups& groups, std::span<const double> residuals, std::int64_t observations,
                             double residualNoise, const std::function<void()>& checkpoint)
{
    const auto check = [&checkpoint] {
        if (checkpoint)
            checkpoint();
    };
    Assumptions checks;
    std::string whyNot;
    checks.levene = Levene(groups, whyNot, checkpoint);
    if (!checks.levene)
        checks.notes.push_back(whyNot);
    check();
    checks.bartlett = Bartlett(groups, whyNot);
    if (!checks.bartlett)
        checks.notes.push_back(whyNot);
    // This must come before any use of the residuals, because AnalyseOrthogonal can pass an empty
    // list when there are more observations than the test takes.
    if (observations > kMostShapiroWilk) {
        checks.notes.push_back("the Shapiro-Wilk test takes 3 to " + std::to_string(kMostShapiroWilk) +
                               " residuals; there are " + std::to_string(observations));
        return checks;
    }
    check();
    double ss = 0;
    for (const double residual : residuals)
        ss += residual * residual;
    // In a saturated layout the residuals are pure rounding error, and testing those for normality
    // would say nothing about the data. The caller supplies the level below which their sum of
    // squares counts as zero.
    if (ss <= residualNoise) {
        checks.notes.push_back("the Shapiro-Wilk test cannot be made: the model fits every observation exactly "
                               "(all residuals are 0)");
        return checks;
    }
    checks.shapiroWilk = ShapiroWilk(residuals, whyNot);
    if (!checks.shapiroWilk)
        checks.notes.push_back(whyNot);
    return checks;
}

// Goes up the table from its last line, so where several lines serve as errors the lowest is
// taken. Returns -1 if no line is tested against another.
std::int64_t ResidualDf(const AccurateAnalysis& analysis)
{
    // The residuals' own error line: the last line that another is tested against.
    for (auto row = analysis.table.rbegin(); row != analysis.table.rend(); ++row) {
        if (std::any_of(analysis.table.begin(), analysis.table.end(),
                        [&](const SourceLine& line) { return line.error == row->source; }))
            return row->df;
    }
    return -1;
}

// Appends to the existing notes, so it has to run once the table and the assumptions are both
// filled; assigning the assumptions later would drop the note.
void NoteLittleInformation(AccurateAnalysis& analysis)
{
    const std::int64_t df = ResidualDf(analysis);
    // The lower bound excludes the -1 that stands for no error line, while 0 df does get the note.
    if (df >= 0 && df < kLeastInformativeDf)
        analysis.assumptions.notes.push_back("the checks of the assumptions rest on " + std::to_string(df) +
                                             " error degrees of freedom: below " +
                                             std::to_string(kLeastInformativeDf) +
                                             " they carry little information, and nothing is suggested from them");
}

}  // namespace orvane::model::detail
