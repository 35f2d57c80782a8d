// Pairwise comparisons of a factor's levels: Fisher's LSD, Tukey's HSD and
// the compact letter display of each.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>

#include "model/inference/distributions.h"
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
// different levels share, and drop letters whose levels another holds (of
// equal ones, all but the first). Levels are positions in the order of
// descending means.
//
// Only the letters a split made can be dropped: the letters before it hold
// none within another, and a letter left whole lies within no part of a
// split one, as it lies within no whole one. So each split compares its
// parts with the letters alone, not every letter with every other, which
// kept the letters of a thousand levels of unequal standard errors
// (Tukey-Kramer) from taking a minute.
std::vector<LevelSet> InsertAndAbsorb(std::size_t k, const std::function<bool(std::size_t, std::size_t)>& significant)
{
    std::vector<LevelSet> letters{LevelSet(k, true)};
    std::vector<char> split;
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = i + 1; j < k; ++j) {
            if (!significant(i, j))
                continue;
            const std::size_t before = letters.size();
            split.assign(before, 0);
            for (std::size_t c = 0; c < before; ++c) {
                if (letters[c].Has(i) && letters[c].Has(j)) {
                    letters.push_back(letters[c]);
                    letters[c].Remove(i);
                    letters.back().Remove(j);
                    split[c] = 1;
                }
            }
            if (letters.size() == before)
                continue;
            split.resize(letters.size(), 1);
            std::vector<char> absorbed(letters.size(), 0);
            for (std::size_t c = 0; c < letters.size(); ++c) {
                for (std::size_t d = 0; split[c] && d < letters.size() && !absorbed[c]; ++d)
                    absorbed[c] = d != c && letters[c].Within(letters[d]) && (letters[c] != letters[d] || d < c);
            }
            std::size_t kept = 0;
            for (std::size_t c = 0; c < letters.size(); ++c) {
                if (absorbed[c])
                    continue;
                if (kept != c)
                    letters[kept] = std::move(letters[c]);
                ++kept;
            }
            letters.resize(kept, LevelSet(0));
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

std::vector<double> HolmAdjusted(std::span<const double> p)
{
    std::vector<std::size_t> order(p.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    std::vector<double> adjusted(p.size());
    double running = 0;
    const double m = static_cast<double>(p.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        running = std::max(running, std::min(1.0, (m - static_cast<double>(i)) * p[order[i]]));
        adjusted[order[i]] = running;
    }
    return adjusted;
}

double DifferenceSe(const FactorAnalysis& factor, std::size_t a, std::size_t b)
{
    if (factor.meanCovariance.empty())
        return std::sqrt(2.0) * std::sqrt(factor.errorMs / factor.count);
    const std::size_t k = factor.levels.size();
    const std::vector<double>& v = factor.meanCovariance;
    return std::sqrt(factor.errorMs * std::max(0.0, v[a * k + a] + v[b * k + b] - 2 * v[a * k + b]));
}

namespace {

// Pair (a, b), a < b, 0-based, is entry a·k - a(a+1)/2 + (b - a - 1).
std::size_t PairIndex(std::size_t k, std::size_t a, std::size_t b)
{
    return a * k - a * (a + 1) / 2 + (b - a - 1);
}

// The studentized range of `levels` means with df degrees of freedom, made
// once and kept among the last few: a range costs some 20 ms to make, and a
// strip plot's two factors, a factor's Tukey p, intervals and widest span,
// and a window's recomparisons ask for the same one. Each is made by the
// first to ask, the others waiting for it alone.
std::shared_ptr<const StudentizedRange> RangeOf(double levels, double df)
{
    struct Made {
        std::once_flag once;
        std::optional<StudentizedRange> range;
    };
    // Duncan's spans of a thousand levels ask for some 25.
    constexpr std::size_t kKept = 32;
    static std::mutex mutex;
    static std::vector<std::pair<std::pair<double, double>, std::shared_ptr<Made>>> kept;  // the latest last
    std::shared_ptr<Made> entry;
    {
        const std::lock_guard lock(mutex);
        const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& item) {
            return item.first == std::pair{levels, df};
        });
        if (found != kept.end()) {
            entry = found->second;
            kept.erase(found);
        } else {
            entry = std::make_shared<Made>();
            if (kept.size() == kKept)
                kept.erase(kept.begin());
        }
        kept.emplace_back(std::pair{levels, df}, entry);
    }
    std::call_once(entry->once, [&] { entry->range.emplace(levels, df); });
    return {entry, &*entry->range};
}

// The upper tails of the studentized range of `levels` means at every q,
// equal q evaluated once (common with whole-number data), falling as q
// grows: the integration's noise must not make a larger difference less
// significant than a smaller one, which would also break the letters' runs.
std::vector<double> RangeTails(const StudentizedRange& range, std::span<const double> q,
                               const std::function<void()>& checkpoint)
{
    std::vector<double> distinct(q.begin(), q.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<double> tails = RangeTail(range, checkpoint).At(distinct);
    for (std::size_t i = 1; i < tails.size(); ++i)
        tails[i] = std::min(tails[i], tails[i - 1]);
    std::vector<double> p(q.size());
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (checkpoint && i % 65536 == 0)
            checkpoint();
        p[i] = tails[static_cast<std::size_t>(std::lower_bound(distinct.begin(), distinct.end(), q[i]) -
                                              distinct.begin())];
    }
    return p;
}

// The upper tail of the studentized range of every span r = 2 .. most means
// at any q up to `widest`, as Duncan's and the Newman-Keuls tests need:
// series in log(1 + q) of its logarithm, made exactly for spans up to
// kExact and at spans a ratio kRatio apart beyond, and between those
// interpolated in log(r - 1) through the nearest six. A studentized range
// costs some 30 ms to make, so a thousand levels make some 25 of them in
// place of a thousand; the interpolation keeps p within about 1e-4 of
// itself (6e-5 the worst measured over spans 9 to 59 of 60 levels).
class SpanTails {
public:
    // `whole`, the range of all `most` means, is the last span's.
    // `smallest` is the least range above 0 and `widest` the largest.
    SpanTails(const StudentizedRange& whole, std::size_t most, double df, double smallest, double widest,
              const std::function<void()>& checkpoint)
        : from_(std::log(smallest)), to_(std::log(widest)), checkpoint_(checkpoint)
    {
        constexpr double kExact = 8, kRatio = 1.4;
        std::vector<double> spans;
        for (double r = 2; r <= static_cast<double>(most); r = r < kExact ? r + 1 : std::round(r * kRatio))
            spans.push_back(r);
        if (spans.empty() || spans.back() != static_cast<double>(most))
            spans.push_back(static_cast<double>(most));
        const double top = std::log1p(widest);
        for (const double r : spans) {
            if (checkpoint)
                checkpoint();
            const std::shared_ptr<const StudentizedRange> own =
                r == static_cast<double>(most) ? nullptr : RangeOf(r, df);
            const StudentizedRange& range = own ? *own : whole;
            nodes_.push_back({r, std::log(r - 1), own, &range,
                              PiecewiseSeries(
                                  [&](double t) {
                                      if (checkpoint)
                                          checkpoint();
                                      return range.LogUpper(std::expm1(t));
                                  },
                                  0, std::max(top, 1e-3), 1e-9, 0, 10),
                              {}});
        }
    }
    double LogUpper(double q, std::size_t span)
    {
        const double t = std::log1p(q);
        return Interpolated(span, [&](const Node& node) { return node.logTail(t); });
    }
    // log P(Q_r < q) for q > 0, from series in log q of each span's lower
    // tail (made when first asked for), interpolated as the tail per mean
    // spanned, log P / (r - 1), which varies little with r.
    double LogLower(double q, std::size_t span)
    {
        const double v = std::clamp(std::log(q), from_, std::max(from_, to_));
        const double perMean = Interpolated(span, [&](Node& node) { return Lower(node)(v) / (node.r - 1); });
        return std::min(0.0, perMean * (static_cast<double>(span) - 1));
    }

private:
    struct Node {
        double r, x;
        std::shared_ptr<const StudentizedRange> own;
        const StudentizedRange* range;
        PiecewiseSeries logTail;
        std::optional<PiecewiseSeries> logLower;
    };

    const PiecewiseSeries& Lower(Node& node)
    {
        if (!node.logLower)
            node.logLower.emplace(
                [&](double v) {
                    if (checkpoint_)
                        checkpoint_();
                    return node.range->LogLower(std::exp(v));
                },
                from_, std::max(from_ + 1e-3, to_), 1e-9, 1e-12, 10);
        return *node.logLower;
    }

    // A span's value, at a node or through the nearest six in log(r - 1).
    template <class NodeValue>
    double Interpolated(std::size_t span, NodeValue value)
    {
        std::vector<Node>& nodes = nodes_;
        const double r = static_cast<double>(span);
        const auto at = std::lower_bound(nodes.begin(), nodes.end(), r,
                                         [](const Node& node, double given) { return node.r < given; });
        if (at != nodes.end() && at->r == r)
            return value(*at);
        constexpr std::ptrdiff_t kPoints = 6;
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(nodes.size());
        const std::ptrdiff_t first = std::clamp<std::ptrdiff_t>((at - nodes.begin()) - kPoints / 2, 0,
                                                                std::max<std::ptrdiff_t>(0, n - kPoints));
        const std::ptrdiff_t last = std::min(n, first + kPoints);
        const double x = std::log(r - 1);
        double sum = 0;
        for (std::ptrdiff_t i = first; i < last; ++i) {
            double weight = 1;
            for (std::ptrdiff_t j = first; j < last; ++j) {
                if (j != i)
                    weight *= (x - nodes[static_cast<std::size_t>(j)].x) /
                              (nodes[static_cast<std::size_t>(i)].x - nodes[static_cast<std::size_t>(j)].x);
            }
            sum += weight * value(nodes[static_cast<std::size_t>(i)]);
        }
        return sum;
    }

    std::vector<Node> nodes_;
    double from_, to_;  // the lower tails' series span log q from `smallest` to `widest`
    const std::function<void()>& checkpoint_;
};

// Duncan's, the Newman-Keuls', Scheffé's, Bonferroni's and Holm's p of every
// pair, from the ranges and LSD p values ComparePairs has made.
void FurtherTests(FactorAnalysis& factor, const StudentizedRange& whole, const std::vector<std::size_t>& order,
                  const std::vector<double>& ranges, const std::vector<double>& lsdP, std::vector<double> scheffe,
                  const std::vector<std::vector<std::size_t>>& bySpan, const std::vector<double>& tukey,
                  const std::function<void()>& checkpoint)
{
    const auto check = [&checkpoint] {
        if (checkpoint)
            checkpoint();
    };
    const std::size_t k = factor.levels.size(), pairs = ranges.size();
    const double df = factor.errorDf;
    double widest = 0, smallest = HUGE_VAL;
    for (const double q : ranges) {
        widest = std::max(widest, q);
        if (q > 0)
            smallest = std::min(smallest, q);
    }
    SpanTails spans(whole, k, df, std::min(smallest, widest), widest, checkpoint);
    std::vector<double> duncan(pairs), snk(pairs);
    for (std::size_t span = 1; span < k; ++span) {
        check();
        const double r = static_cast<double>(span + 1);
        double previous = 0, previousLower = -HUGE_VAL;
        // Within a span, a larger range is never less significant (see RangeTails).
        std::vector<std::size_t> members = bySpan[span - 1];
        std::sort(members.begin(), members.end(), [&](std::size_t x, std::size_t y) { return ranges[x] < ranges[y]; });
        for (std::size_t j = 0; j < members.size(); ++j) {
            const std::size_t i = members[j];
            // The full span is Tukey's range, already evaluated.
            double P = span + 1 == k ? tukey[i] : std::exp(std::min(0.0, spans.LogUpper(ranges[i], span + 1)));
            if (j > 0)
                P = std::min(P, previous);
            previous = P;
            snk[i] = P;
            // 1 - (1 - P)^(1/(r-1)), small P kept to its digits. Above 1/2,
            // 1 - P is the range's lower tail formed directly: from P, a
            // pair of nearly equal means spanning many would keep none of
            // its digits, and Duncan's p would be the noise of P's last bits.
            double logLower = P > 0.5 && ranges[i] > 0 ? spans.LogLower(ranges[i], span + 1) : std::log1p(-P);
            logLower = std::max(logLower, previousLower);
            previousLower = logLower;
            duncan[i] = -std::expm1(logLower / (r - 1));
        }
    }
    // Newman and Keuls, and Duncan, test a range only inside ranges found
    // different: a pair is decided on the largest p of the ranges that hold
    // it, from the widest span inwards, while its own p is reported. This
    // also gives the letters their runs, where unnested decisions would cost
    // the letters k^3 steps.
    std::vector<double> snkDecided = snk, duncanDecided = duncan;
    for (const auto p : {&snkDecided, &duncanDecided}) {
        for (std::size_t span = k - 2; span >= 1; --span) {
            check();
            for (std::size_t u = 0; u + span < k; ++u) {
                const auto at = [&](std::size_t x, std::size_t y) {
                    return PairIndex(k, std::min(order[x], order[y]), std::max(order[x], order[y]));
                };
                double& here = (*p)[at(u, u + span)];
                if (u > 0)
                    here = std::max(here, (*p)[at(u - 1, u + span)]);
                if (u + span + 1 < k)
                    here = std::max(here, (*p)[at(u, u + span + 1)]);
            }
        }
    }
    std::vector<double> bonferroni(pairs);
    for (std::size_t i = 0; i < pairs; ++i)
        bonferroni[i] = std::min(1.0, static_cast<double>(pairs) * lsdP[i]);
    check();
    std::vector<double> holm = HolmAdjusted(lsdP);
    factor.tests.push_back({"duncan", std::move(duncan), {}, std::move(duncanDecided)});
    factor.tests.push_back({"snk", std::move(snk), {}, std::move(snkDecided)});
    factor.tests.push_back({"scheffe", std::move(scheffe), {}});
    factor.tests.push_back({"bonferroni", std::move(bonferroni), {}});
    factor.tests.push_back({"holm", std::move(holm), {}});
}

}  // namespace

void ComparePairs(FactorAnalysis& factor, const FurtherOptions& options, const std::function<void()>& checkpoint)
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
    const bool every = options.methods == PairMethods::Every;
    // Equal standard errors keep one for all pairs; unequal ones give each
    // pair its own, every range taken over it as Kramer (1956) has it.
    const bool equal = factor.meanCovariance.empty();
    const double seDiff = std::sqrt(2.0) * std::sqrt(factor.errorMs / factor.count);
    // Duncan's and the Newman-Keuls ranges span the means from one of the
    // pair to the other in descending order, equal means in level order.
    std::vector<std::size_t> order(k), rank(k);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return factor.levels[a].mean > factor.levels[b].mean; });
    for (std::size_t i = 0; i < k; ++i)
        rank[order[i]] = i;

    const std::size_t pairs = k * (k - 1) / 2;
    factor.lsd.clear();
    factor.tukey.clear();
    factor.tests.clear();
    factor.dunnett.clear();
    factor.lsd.reserve(pairs);
    factor.tukey.reserve(pairs);
    std::vector<double> ranges, lsdP, scheffe;
    ranges.reserve(pairs);
    lsdP.reserve(pairs);
    if (every)
        scheffe.reserve(pairs);
    // The pairs by the number of means their range spans, less 2.
    std::vector<std::vector<std::size_t>> bySpan(every ? k - 1 : 0);
    for (std::size_t a = 0; a < k; ++a) {
        check();
        for (std::size_t b = a + 1; b < k; ++b) {
            const double diff = factor.levels[b].mean - factor.levels[a].mean;
            const double se = equal ? seDiff : DifferenceSe(factor, a, b);
            const std::int32_t la = static_cast<std::int32_t>(a + 1), lb = static_cast<std::int32_t>(b + 1);
            const double p = TTwoSided(diff / se, df);
            factor.lsd.push_back({la, lb, diff, 0, 0, p});
            factor.tukey.push_back({la, lb, diff, 0, 0, 0});
            lsdP.push_back(p);
            ranges.push_back(std::abs(diff) / (se / std::sqrt(2.0)));
            if (!every)
                continue;
            scheffe.push_back(FUpper(diff * diff / (se * se) / static_cast<double>(k - 1), static_cast<double>(k - 1),
                                     df));
            const std::size_t span = rank[a] > rank[b] ? rank[a] - rank[b] : rank[b] - rank[a];
            bySpan[span - 1].push_back(factor.lsd.size() - 1);
        }
    }
    check();
    // The range of all k means serves Tukey's p, his intervals and the widest span.
    const std::shared_ptr<const StudentizedRange> range = RangeOf(static_cast<double>(k), df);
    const StudentizedRange& whole = *range;
    const std::vector<double> tukey = RangeTails(whole, ranges, checkpoint);
    for (std::size_t i = 0; i < pairs; ++i)
        factor.tukey[i].p = tukey[i];
    if (options.methods == PairMethods::Tables)
        return;
    if (every)
        FurtherTests(factor, whole, order, ranges, lsdP, std::move(scheffe), bySpan, tukey, checkpoint);
    // Dunnett's distribution, costly with unequal standard errors, serves his p and his intervals.
    const std::optional<ControlDistribution> control =
        every ? CompareWithControl(factor, options.control, checkpoint) : std::nullopt;
    SetLevel(factor, options.compareAlpha, checkpoint, control ? &*control : nullptr);
}

void SetLevel(FactorAnalysis& factor, double alpha, const std::function<void()>& checkpoint,
              const ControlDistribution* control)
{
    const std::size_t k = factor.levels.size();
    if (factor.lsd.empty())
        return;
    const auto check = [&checkpoint] {
        if (checkpoint)
            checkpoint();
    };
    const double df = factor.errorDf;
    const bool equal = factor.meanCovariance.empty();
    const double seDiff = std::sqrt(2.0) * std::sqrt(factor.errorMs / factor.count);
    const double t = TQuantile(1 - alpha / 2, df);
    const double q = RangeOf(static_cast<double>(k), df)->Quantile(1 - alpha);
    for (std::size_t i = 0; i < factor.lsd.size(); ++i) {
        if (i % 65536 == 0)
            check();
        Comparison& lsd = factor.lsd[i];
        Comparison& hsd = factor.tukey[i];
        const double se = equal ? seDiff : DifferenceSe(factor, static_cast<std::size_t>(lsd.a - 1),
                                                        static_cast<std::size_t>(lsd.b - 1));
        lsd.lower = lsd.diff - t * se;
        lsd.upper = lsd.diff + t * se;
        hsd.lower = hsd.diff - q * se / std::sqrt(2.0);
        hsd.upper = hsd.diff + q * se / std::sqrt(2.0);
    }
    SetControlIntervals(factor, alpha, checkpoint, control);

    std::vector<double> means;
    for (const LevelSummary& level : factor.levels)
        means.push_back(level.mean);
    // The letters ask about pairs many times over: the checkpoint comes every so many questions.
    std::size_t asked = 0;
    const auto letters = [&](const auto& p) {
        check();
        return CompactLetters(means, [&](std::int32_t a, std::int32_t b) {
            if (++asked % 4096 == 0)
                check();
            return p(PairIndex(k, static_cast<std::size_t>(a), static_cast<std::size_t>(b))) <= alpha;
        });
    };
    factor.lsdLetters = letters([&](std::size_t i) { return factor.lsd[i].p; });
    factor.tukeyLetters = letters([&](std::size_t i) { return factor.tukey[i].p; });
    for (PairTest& test : factor.tests)
        test.letters = letters([&](std::size_t i) { return test.decided.empty() ? test.p[i] : test.decided[i]; });
}

}  // namespace orvane::model::detail
