// Pairwise comparisons of a factor's levels: Fisher's LSD, Tukey's HSD and
// the compact letter display of each.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "model/distributions.h"
#include "model/internal.h"

namespace orvane::model::detail {
namespace {

// A set of levels, one bit each.
class LevelSet {
public:
    explicit LevelSet(std::size_t levels, bool all = false) : words_((levels + 63) / 64, all ? ~0ull : 0ull)
    {
        if (all && levels % 64 != 0)
            words_.back() = (1ull << (levels % 64)) - 1;
    }
    bool Has(std::size_t i) const { return (words_[i / 64] >> (i % 64)) & 1u; }
    void Remove(std::size_t i) { words_[i / 64] &= ~(1ull << (i % 64)); }
    bool Within(const LevelSet& other) const
    {
        for (std::size_t w = 0; w < words_.size(); ++w) {
            if (words_[w] & ~other.words_[w])
                return false;
        }
        return true;
    }
    bool operator==(const LevelSet&) const = default;
    std::size_t First() const
    {
        for (std::size_t w = 0; w < words_.size(); ++w) {
            if (words_[w] != 0)
                return w * 64 + static_cast<std::size_t>(std::countr_zero(words_[w]));
        }
        return words_.size() * 64;
    }

private:
    std::vector<std::uint64_t> words_;
};

std::string LetterName(std::size_t index)
{
    if (index < 26)
        return std::string(1, static_cast<char>('a' + index));
    if (index < 52)
        return std::string(1, static_cast<char>('A' + index - 26));
    return "[" + std::to_string(index + 1) + "]";
}

// Piepho (2004), "An algorithm for a letter-based representation of
// all-pairwise comparisons", J. Comput. Graph. Stat. 13(2), 456-466: start
// with one letter shared by all, split every letter that two significantly
// different levels share, and drop letters whose levels another holds.
// Levels are positions in the order of descending means.
std::vector<LevelSet> InsertAndAbsorb(std::size_t k, const std::function<bool(std::size_t, std::size_t)>& significant)
{
    std::vector<LevelSet> letters{LevelSet(k, true)};
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = i + 1; j < k; ++j) {
            if (!significant(i, j))
                continue;
            const std::size_t before = letters.size();
            for (std::size_t c = 0; c < before; ++c) {
                if (letters[c].Has(i) && letters[c].Has(j)) {
                    letters.push_back(letters[c]);
                    letters[c].Remove(i);
                    letters.back().Remove(j);
                }
            }
            if (letters.size() == before)
                continue;
            std::vector<LevelSet> kept;
            for (std::size_t c = 0; c < letters.size(); ++c) {
                bool absorbed = false;
                for (std::size_t d = 0; d < letters.size() && !absorbed; ++d)
                    absorbed = d != c && letters[c].Within(letters[d]) && (letters[c] != letters[d] || d < c);
                if (!absorbed)
                    kept.push_back(letters[c]);
            }
            letters = std::move(kept);
        }
    }
    return letters;
}

// When each level differs from exactly the levels beyond a reach in mean
// order (as with one standard error for every pair), the letters are the
// longest runs of levels within reach of each other: found in one pass,
// and the fewest possible.
std::optional<std::vector<LevelSet>> Runs(std::size_t k, const std::function<bool(std::size_t, std::size_t)>& significant)
{
    std::vector<std::size_t> reach(k);
    for (std::size_t i = 0; i < k; ++i) {
        std::size_t j = i + 1;
        while (j < k && !significant(i, j))
            ++j;
        reach[i] = j;  // one past the last level within reach
        if (i > 0 && reach[i] < reach[i - 1])
            return std::nullopt;
        for (std::size_t beyond = j; beyond < k; ++beyond) {
            if (!significant(i, beyond))
                return std::nullopt;
        }
    }
    std::vector<LevelSet> letters;
    for (std::size_t i = 0; i < k; ++i) {
        if (i > 0 && reach[i] == reach[i - 1])
            continue;
        LevelSet run(k, true);
        for (std::size_t j = 0; j < k; ++j) {
            if (j < i || j >= reach[i])
                run.Remove(j);
        }
        letters.push_back(std::move(run));
    }
    return letters;
}

}  // namespace

std::vector<std::string> CompactLetters(std::span<const double> means,
                                        const std::function<bool(std::int32_t, std::int32_t)>& significant)
{
    const std::size_t k = means.size();
    std::vector<std::size_t> order(k);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return means[a] > means[b]; });
    const auto bySignificance = [&](std::size_t u, std::size_t v) {
        const std::size_t a = std::min(order[u], order[v]), b = std::max(order[u], order[v]);
        return significant(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
    };
    std::optional<std::vector<LevelSet>> letters = Runs(k, bySignificance);
    if (!letters)
        letters = InsertAndAbsorb(k, bySignificance);
    std::stable_sort(letters->begin(), letters->end(),
                     [](const LevelSet& a, const LevelSet& b) { return a.First() < b.First(); });
    std::vector<std::string> text(k);
    for (std::size_t c = 0; c < letters->size(); ++c) {
        for (std::size_t u = 0; u < k; ++u) {
            if ((*letters)[c].Has(u))
                text[order[u]] += LetterName(c);
        }
    }
    return text;
}

std::vector<double> RangeTail::At(std::span<const double> q) const
{
    std::vector<double> tail(q.size());
    // Few points: each directly.
    constexpr std::size_t kDirect = 512;
    const double top = q.empty() ? 0 : std::log1p(*std::max_element(q.begin(), q.end()));
    if (q.size() <= kDirect || !(top > 0)) {
        for (std::size_t i = 0; i < q.size(); ++i) {
            if (checkpoint_)
                checkpoint_();
            tail[i] = range_.Upper(q[i]);
        }
        return tail;
    }
    // Many points: log p is an analytic function of t = log(1 + q), whose
    // series take it to the accuracy of the direct values from a few dozen
    // of them. The error in log p is the relative error in p, so a p of
    // 1e-200 is as exact as one of 0.5.
    const PiecewiseSeries logTail(
        [&](double t) {
            if (checkpoint_)
                checkpoint_();
            return range_.LogUpper(std::expm1(t));
        },
        0, top, 1e-9, 0, 10);
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (checkpoint_ && i % 65536 == 0)
            checkpoint_();
        tail[i] = std::exp(std::min(0.0, logTail(std::log1p(q[i]))));
    }
    return tail;
}

double DifferenceSe(const FactorAnalysis& factor, std::size_t a, std::size_t b)
{
    if (factor.meanCovariance.empty())
        return std::sqrt(2.0) * std::sqrt(factor.errorMs / factor.count);
    const std::size_t k = factor.levels.size();
    const std::vector<double>& v = factor.meanCovariance;
    return std::sqrt(factor.errorMs * std::max(0.0, v[a * k + a] + v[b * k + b] - 2 * v[a * k + b]));
}

void ComparePairs(FactorAnalysis& factor, double alpha, const std::function<void()>& checkpoint)
{
    const auto check = [&checkpoint] {
        if (checkpoint)
            checkpoint();
    };
    const std::size_t k = factor.levels.size();
    if (k < 2 || factor.errorDf < 1 || !(factor.errorMs > 0))
        return;
    if (!factor.meanCovariance.empty() && factor.meanCovariance.size() != k * k)
        throw ModelError("the means' covariance of " + factor.name + " is not " + std::to_string(k) + " x " +
                         std::to_string(k));
    const double df = factor.errorDf;
    const double t975 = TQuantile(0.975, df);
    const StudentizedRange range(static_cast<double>(k), df);
    const double q95 = range.Quantile(0.95);
    // Equal standard errors keep one for all pairs; unequal ones give each
    // pair its own, Tukey's range taken over it as Kramer (1956) has it.
    const bool equal = factor.meanCovariance.empty();
    const double seMean = std::sqrt(factor.errorMs / factor.count), seDiff = std::sqrt(2.0) * seMean;

    const std::size_t pairs = k * (k - 1) / 2;
    factor.lsd.reserve(pairs);
    factor.tukey.reserve(pairs);
    std::vector<double> ranges;
    ranges.reserve(pairs);
    for (std::size_t a = 0; a < k; ++a) {
        check();
        for (std::size_t b = a + 1; b < k; ++b) {
            const double diff = factor.levels[b].mean - factor.levels[a].mean;
            const double se = equal ? seDiff : DifferenceSe(factor, a, b);
            const double half = equal ? seMean : se / std::sqrt(2.0);
            const double tHalf = t975 * se, qHalf = q95 * half;
            const std::int32_t la = static_cast<std::int32_t>(a + 1), lb = static_cast<std::int32_t>(b + 1);
            factor.lsd.push_back({la, lb, diff, diff - tHalf, diff + tHalf, TTwoSided(diff / se, df)});
            factor.tukey.push_back({la, lb, diff, diff - qHalf, diff + qHalf, 0});
            ranges.push_back(std::abs(diff) / half);
        }
    }
    // Tukey's p depends on the pair only through its range: equal ranges
    // (common with whole-number data) are evaluated once.
    std::vector<double> distinct = ranges;
    check();
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    check();
    std::vector<double> tails = RangeTail(range, checkpoint).At(distinct);
    // The tail falls as the range grows; the integration's noise must not
    // make a larger difference less significant than a smaller one, which
    // would also break the letters' runs.
    for (std::size_t i = 1; i < tails.size(); ++i)
        tails[i] = std::min(tails[i], tails[i - 1]);
    check();
    for (std::size_t i = 0; i < pairs; ++i) {
        if (i % 65536 == 0)
            check();
        const auto at = std::lower_bound(distinct.begin(), distinct.end(), ranges[i]) - distinct.begin();
        factor.tukey[i].p = tails[static_cast<std::size_t>(at)];
    }

    std::vector<double> means;
    for (const LevelSummary& level : factor.levels)
        means.push_back(level.mean);
    // Pair (a, b), a < b, is entry a·k - a(a+1)/2 + (b - a - 1).
    auto pairIndex = [k](std::int32_t a, std::int32_t b) {
        const std::size_t i = static_cast<std::size_t>(a), j = static_cast<std::size_t>(b);
        return i * k - i * (i + 1) / 2 + (j - i - 1);
    };
    // The letters ask about pairs many times over: the checkpoint comes every so many questions.
    std::size_t asked = 0;
    const auto checked = [&](bool answer) {
        if (++asked % 4096 == 0)
            check();
        return answer;
    };
    check();
    factor.lsdLetters = CompactLetters(
        means, [&](std::int32_t a, std::int32_t b) { return checked(factor.lsd[pairIndex(a, b)].p <= alpha); });
    factor.tukeyLetters = CompactLetters(
        means, [&](std::int32_t a, std::int32_t b) { return checked(factor.tukey[pairIndex(a, b)].p <= alpha); });
}

}  // namespace orvane::model::detail
