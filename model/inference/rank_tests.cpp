// Rank tests of the treatments, which need no normality: Kruskal-Wallis with
// Dunn's pairs for the completely randomized design, Friedman with Conover's
// pairs for randomized blocks. Ties share the mean of their ranks, and each
// statistic carries its ties correction, as R's kruskal.test and
// friedman.test have it.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "model/inference/distributions.h"
#include "designs/catalogue.h"
#include "model/internal.h"

namespace orvane::model::detail {
namespace {

// Mid-ranks of `values` (1-based) into `ranks`; returns the sum of t^3 - t
// over the groups of t tied values.
double MidRanks(std::span<const double> values, std::vector<double>& ranks)
{
    // Sorts indices rather than values, so that the ranks can be written back in input order. The
    // values must hold no NaN, which would break the ordering; both callers drop them beforehand.
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    ranks.assign(values.size(), 0);
    double ties = 0;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && values[order[j]] == values[order[i]])
            ++j;
        // The group fills sorted places i + 1 to j, and the mean of those ranks is the mean of its
        // ends. For 3, 5, 5, 9 the two fives have i = 1, j = 3 and get (2 + 3) / 2 = 2.5.
        const double rank = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2;
        for (std::size_t k = i; k < j; ++k)
            ranks[order[k]] = rank;
        const double t = static_cast<double>(j - i);
        // An untied value has t = 1 and adds 0; a tied pair adds 8 - 2 = 6.
        ties += t * t * t - t;
        i = j;
    }
    return ties;
}

// The pairs' p values adjusted by Holm's method.
void Holm(std::vector<RankPair>& pairs)
{
    // The raw p values are overwritten, while the pairs' statistics and order stay as they are.
    // This has to run before Letters, which reads the adjusted values.
    std::vector<double> p;
    p.reserve(pairs.size());
    for (const RankPair& pair : pairs)
        p.push_back(pair.p);
    const std::vector<double> adjusted = HolmAdjusted(p);
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairs[i].p = adjusted[i];
}

// Needs rankFigures filled and every pair present in the order the loops of the two tests push
// them, since a pair is found by position and not by its stored numbers.
void Letters(RankTest& test, double alpha)
{
    const std::size_t k = test.rankFigures.size();
    // The pairs run (1,2), (1,3), ..., (2,3), ...: row a starts after the
    // rows above it.
    auto index = [k](std::int32_t a, std::int32_t b) {
        // Here a and b count from 0 and a must be below b, or the unsigned subtraction wraps. With
        // k = 4 the pair (1, 2) gives 1 * 6 / 2 + 0 = 3, just after the three pairs of row 0.
        const std::size_t i = static_cast<std::size_t>(a), j = static_cast<std::size_t>(b);
        return i * (2 * k - i - 1) / 2 + (j - i - 1);
    };
    test.letters = CompactLetters(test.rankFigures,
                                  [&](std::int32_t a, std::int32_t b) { return test.pairs[index(a, b)].p <= alpha; });
}

std::optional<RankTest> KruskalWallis(const ModelInputs& in)
{
    // Values lie treatment by treatment, `each` to a treatment. Lost ones are NaN and are skipped
    // one by one, so the groups may end up unequal in size.
    const std::int64_t levels = in.sizes[0], each = in.sizes[1];
    RankTest test{"kruskal_wallis"};
    std::vector<double> observed;
    std::vector<std::int32_t> group;
    test.counts.assign(static_cast<std::size_t>(levels), 0);
    for (std::int64_t t = 0; t < levels; ++t) {
        for (std::int64_t r = 0; r < each; ++r) {
            const double v = in.values[static_cast<std::size_t>(t * each + r)];
            if (std::isnan(v))
                continue;
            observed.push_back(v);
            group.push_back(static_cast<std::int32_t>(t));
            ++test.counts[static_cast<std::size_t>(t)];
        }
    }
    // Every count is a divisor further down, so an empty treatment has to stop the test here. The
    // result still carries the counts and the note, but no rank figures or pairs.
    if (std::find(test.counts.begin(), test.counts.end(), 0) != test.counts.end()) {
        test.notes.push_back("no Kruskal-Wallis test: a treatment has no value");
        return test;
    }
    if (levels < 2)
        return std::nullopt;
    std::vector<double> ranks;
    const double ties = MidRanks(observed, ranks);
    const double n = static_cast<double>(observed.size());
    // If all n values are tied, ties equals n^3 - n and the correction that divides the statistic
    // would be 0.
    if (n * n * n - n <= ties) {
        test.notes.push_back("no Kruskal-Wallis test: every value is the same");
        return test;
    }
    test.rankFigures.assign(static_cast<std::size_t>(levels), 0);
    for (std::size_t i = 0; i < ranks.size(); ++i)
        test.rankFigures[static_cast<std::size_t>(group[i])] += ranks[i];
    double sum = 0;
    for (std::size_t t = 0; t < test.rankFigures.size(); ++t) {
        // The square needs the rank sum, so the division that turns the figure into a mean rank
        // comes after it. Dunn's pairs and the letters use the means.
        sum += test.rankFigures[t] * test.rankFigures[t] / test.counts[t];
        test.rankFigures[t] /= test.counts[t];
    }
    // For groups {1, 2} and {3, 4} the rank sums are 3 and 7, sum is 4.5 + 24.5 = 29, and the
    // statistic is 12 * 29 / 20 - 15 = 2.4 with no ties to correct for.
    test.statistic = (12 * sum / (n * (n + 1)) - 3 * (n + 1)) / (1 - ties / (n * n * n - n));
    test.df = static_cast<double>(levels - 1);
    test.p = ChiSquareUpper(test.statistic, test.df);

    // Dunn (1964): mean ranks over the standard error of their difference,
    // its variance corrected for ties.
    const double variance = n * (n + 1) / 12 - ties / (12 * (n - 1));
    // The variance is above 0 here, because ties below n^3 - n keeps its correction smaller than n
    // (n + 1) / 12.
    for (std::int32_t a = 0; a < levels; ++a) {
        if (in.checkpoint)
            in.checkpoint();
        for (std::int32_t b = a + 1; b < levels; ++b) {
            // Positive when the later treatment ranks higher. In the example of {1, 2} and {3, 4},
            // z = 2 / sqrt(20 / 12) = 1.549, whose square is the 2.4 of the overall test.
            const double z = (test.rankFigures[b] - test.rankFigures[a]) /
                             std::sqrt(variance * (1.0 / test.counts[a] + 1.0 / test.counts[b]));
            test.pairs.push_back({a + 1, b + 1, z, 2 * NormalUpper(std::abs(z), 0, 1)});
        }
    }
    Holm(test.pairs);
    Letters(test, in.options.compareAlpha);
    return test;
}

std::optional<RankTest> Friedman(const ModelInputs& in)
{
    const std::int64_t k = in.sizes[0], blocks = in.sizes[1];
    // Tested first because k - 1 divides the ties correction and the pairs' variance.
    if (k < 2)
        return std::nullopt;
    RankTest test{"friedman"};
    test.rankFigures.assign(static_cast<std::size_t>(k), 0);
    std::vector<double> block(static_cast<std::size_t>(k)), ranks;
    double ties = 0, squares = 0;
    std::int64_t kept = 0;
    for (std::int64_t b = 0; b < blocks; ++b) {
        for (std::int64_t t = 0; t < k; ++t)
            block[static_cast<std::size_t>(t)] = in.values[static_cast<std::size_t>(t * blocks + b)];
        // A rank within a block means something only beside all k treatments, so one lost value
        // drops the whole block, unlike the Kruskal-Wallis test, which drops just the value.
        if (std::any_of(block.begin(), block.end(), [](double v) { return std::isnan(v); }))
            continue;
        // Ranks start afresh in each block, so differences between blocks drop out. The ties add
        // up over the kept blocks.
        ties += MidRanks(block, ranks);
        for (std::size_t t = 0; t < ranks.size(); ++t) {
            test.rankFigures[t] += ranks[t];
            squares += ranks[t] * ranks[t];
        }
        ++kept;
    }
    if (kept < blocks)
        test.notes.push_back(std::to_string(blocks - kept) + " of the " + std::to_string(blocks) +
                             " blocks have a lost value and are left out: Friedman's test ranks whole blocks");
    test.counts.assign(static_cast<std::size_t>(k), static_cast<std::int32_t>(kept));
    const double n = static_cast<double>(kept), kd = static_cast<double>(k);
    // If every kept block is tied throughout, ties is n (k^3 - k) and the two terms cancel to 0.
    const double denominator = n * kd * (kd + 1) - ties / (kd - 1);
    if (kept == 0 || denominator <= 0) {
        test.notes.push_back(kept == 0 ? "no Friedman test: no block is whole"
                                       : "no Friedman test: every block's values are all the same");
        // Partial or meaningless sums are not handed on: without a test the result has counts and
        // notes only.
        test.rankFigures.clear();
        return test;
    }
    double deviations = 0, sumSquares = 0;
    for (const double sum : test.rankFigures) {
        // With no treatment effect each rank sum is expected at n (k + 1) / 2. Two blocks both
        // ranked 1, 2, 3 give sums 2, 4, 6 about 4, so deviations is 8 and the statistic 12 * 8 /
        // 24 = 4.
        deviations += (sum - n * (kd + 1) / 2) * (sum - n * (kd + 1) / 2);
        sumSquares += sum * sum;
    }
    test.statistic = 12 * deviations / denominator;
    test.df = kd - 1;
    test.p = ChiSquareUpper(test.statistic, test.df);

    // Conover (1999, sec. 5.8): rank sums' differences over
    // sqrt(2 (b A - sum R_j^2) / ((b - 1)(k - 1))), t with (b - 1)(k - 1) df.
    const double df = (n - 1) * (kd - 1);
    // One whole block leaves df at 0, which must not divide. Blocks that agree fully give 0 as
    // well: for two blocks ranked 1, 2, 3, 2 * 28 - 56 = 0.
    const double variance = df > 0 ? 2 * (n * squares - sumSquares) / df : 0;
    if (!(variance > 0)) {
        test.notes.push_back(df > 0 ? "no pairwise comparisons: every block ranks the treatments alike"
                                    : "no pairwise comparisons: they need at least two whole blocks");
        // The overall statistic, its p and the rank sums are kept; only pairs and letters stay
        // empty.
        return test;
    }
    for (std::int32_t a = 0; a < k; ++a) {
        if (in.checkpoint)
            in.checkpoint();
        for (std::int32_t b = a + 1; b < k; ++b) {
            // Rank sums serve here without division by counts, as every treatment appears in the
            // same kept blocks.
            const double t = (test.rankFigures[b] - test.rankFigures[a]) / std::sqrt(variance);
            test.pairs.push_back({a + 1, b + 1, t, TTwoSided(t, df)});
        }
    }
    Holm(test.pairs);
    Letters(test, in.options.compareAlpha);
    return test;
}

}  // namespace

std::optional<RankTest> RankTestOf(const ModelInputs& in)
{
    const DesignInfo* design = FindDesign(in.design);
    // An unknown design, or one without a model, counts as having no rank test and gives an empty
    // result.
    switch (design != nullptr && design->model != nullptr ? design->model->rankTest : RankTestKind::None) {
    case RankTestKind::KruskalWallis:
        return KruskalWallis(in);
    case RankTestKind::Friedman:
        return Friedman(in);
    case RankTestKind::None:
        break;
    }
    return std::nullopt;
}

}  // namespace orvane::model::detail
