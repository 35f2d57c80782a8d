#include "planning/incomplete_blocks.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

#include <Eigen/Dense>

#include "stats/spreadsheet_field.h"

namespace orvane::planning {
namespace {

using Array = std::vector<std::vector<std::int32_t>>;

// The array's search is the same for every plan of the same sizes.
constexpr std::uint64_t kArraySeed = 19760101;
// Arrays of concurrences 0 and 1 compared; tries of a row before the
// search starts the array again, and arrays started before giving up.
constexpr int kCandidates = 8;
constexpr int kRowTries = 50;
constexpr int kStarts = 200;

std::size_t Size(std::int32_t value)
{
    return static_cast<std::size_t>(value);
}

std::int32_t Mod(std::int64_t value, std::int32_t s)
{
    const auto m = static_cast<std::int32_t>(value % s);
    return m < 0 ? m + s : m;
}

// Two treatments of rows i and i' meet in replicate j when their x differ
// by array[i][j] - array[i'][j]: the count of j giving each difference is
// their concurrence.
std::int32_t MaxConcurrence(const Array& array, std::int32_t s)
{
    std::int32_t most = 0;
    std::vector<std::int32_t> count(Size(s));
    for (std::size_t i = 0; i < array.size(); ++i)
        for (std::size_t h = 0; h < i; ++h) {
            std::fill(count.begin(), count.end(), 0);
            for (std::size_t j = 0; j < array[i].size(); ++j)
                most = std::max(most, ++count[Size(Mod(array[i][j] - array[h][j], s))]);
        }
    return most;
}

// Row after row, each entry drawn among those that repeat no difference
// with an earlier row (strict) or that repeat fewest (not strict). Empty
// when a strict row cannot be completed in kRowTries.
Array DrawArray(std::int32_t k, std::int32_t r, std::int32_t s, Generator& random, bool strict)
{
    Array array(Size(k), std::vector<std::int32_t>(Size(r), 0));
    std::vector<std::int32_t> repeats(Size(s));
    std::vector<std::int32_t> best;
    for (std::int32_t i = 1; i < k; ++i) {
        bool done = false;
        for (int attempt = 0; attempt < kRowTries && !done; ++attempt) {
            done = true;
            for (std::int32_t j = 1; j < r; ++j) {
                std::fill(repeats.begin(), repeats.end(), 0);
                for (std::int32_t h = 0; h < i; ++h)
                    for (std::int32_t before = 0; before < j; ++before) {
                        // v repeats the difference of column `before` with row h
                        const std::int32_t d = array[Size(i)][Size(before)] - array[Size(h)][Size(before)];
                        ++repeats[Size(Mod(static_cast<std::int64_t>(array[Size(h)][Size(j)]) + d, s))];
                    }
                const std::int32_t fewest = *std::min_element(repeats.begin(), repeats.end());
                if (strict && fewest > 0) {
                    done = false;
                    break;
                }
                best.clear();
                for (std::int32_t v = 0; v < s; ++v)
                    if (repeats[Size(v)] == fewest)
                        best.push_back(v);
                array[Size(i)][Size(j)] = best[random.Below(best.size())];
            }
        }
        if (!done)
            return {};
    }
    return array;
}

// array[i][j] = i j mod s: concurrences 0 and 1 where no (i - i')(j - j')
// is a multiple of s (every s prime to the smaller differences, any prime
// s of at least k and r), where a random search at the edge (k = s, r = s)
// would rarely find one. Empty where it does not hold.
Array MultiplicativeArray(std::int32_t k, std::int32_t r, std::int32_t s)
{
    for (std::int64_t di = 1; di < k; ++di)
        for (std::int64_t dj = 1; dj < r; ++dj)
            if (di * dj % s == 0)
                return {};
    Array array(Size(k), std::vector<std::int32_t>(Size(r)));
    for (std::int32_t i = 0; i < k; ++i)
        for (std::int32_t j = 0; j < r; ++j)
            array[Size(i)][Size(j)] = Mod(static_cast<std::int64_t>(i) * j, s);
    return array;
}

void CheckSizes(std::int32_t t, std::int32_t k, std::int32_t r)
{
    if (k < 2)
        throw PlanError("-k, the plots in a block, must be at least 2, not " + std::to_string(k));
    if (t < 1 || t % k != 0)
        throw PlanError("-n " + std::to_string(t) + " treatments do not fill blocks of " + std::to_string(k) +
                        " plots: the treatments must be a multiple of -k");
    if (t / k < 2)
        throw PlanError("-n " + std::to_string(t) + " treatments in blocks of " + std::to_string(k) +
                        " make one block per replicate: that is a complete block design");
    if (r < 2 || r > kMaxAlphaReplicates)
        throw PlanError("-r, the replicates, must be from 2 to " + std::to_string(kMaxAlphaReplicates) + ", not " +
                        std::to_string(r));
    if (static_cast<std::int64_t>(t) * r > kMaxBookRows)
        throw PlanError("-n " + std::to_string(t) + " treatments in " + std::to_string(r) + " replicates ask for more than " +
                        std::to_string(kMaxBookRows) + " rows in the field book, more than one plan holds");
}

void CheckFirstPlot(std::int32_t firstPlot)
{
    if (firstPlot != 1 && firstPlot != 101 && firstPlot != 1001)
        throw PlanError("--first-plot is 1, 101 or 1001, not " + std::to_string(firstPlot));
}

std::vector<std::int32_t> Order(std::int32_t n, Generator& random)
{
    std::vector<std::int32_t> order(Size(n));
    std::iota(order.begin(), order.end(), 0);
    random.Shuffle(order);
    return order;
}

}  // namespace

std::int32_t AlphaTreatment(const AlphaDesign& d, std::int32_t replicate, std::int32_t block, std::int32_t plot)
{
    return plot * d.blocksPerReplicate + Mod(static_cast<std::int64_t>(block) + d.array[Size(plot)][Size(replicate)],
                                             d.blocksPerReplicate);
}

double AlphaEfficiency(const AlphaDesign& d)
{
    const std::int32_t k = d.blockSize, r = d.replicates, s = d.blocksPerReplicate;
    // Frequency 0 holds the overall mean (eigenvalue 0 of C) and k - 1
    // contrasts between the rows' groups, which no block confounds.
    double inverseSum = k - 1;
    Eigen::MatrixXcd A(k, r);
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen;
    for (std::int32_t m = 1; m < s; ++m) {
        for (std::int32_t i = 0; i < k; ++i)
            for (std::int32_t j = 0; j < r; ++j)
                A(i, j) = std::polar(1.0, 2 * std::numbers::pi * static_cast<double>(Mod(
                                                 static_cast<std::int64_t>(m) * d.array[Size(i)][Size(j)], s)) / s);
        eigen.compute(A * A.adjoint(), Eigen::EigenvaluesOnly);
        for (Eigen::Index e = 0; e < k; ++e) {
            const double efficiency = 1 - eigen.eigenvalues()(e) / (static_cast<double>(r) * k);
            if (efficiency < 1e-9)
                return 0;
            inverseSum += 1 / efficiency;
        }
    }
    return (static_cast<double>(d.treatments) - 1) / inverseSum;
}

AlphaDesign MakeAlphaDesign(std::int32_t t, std::int32_t k, std::int32_t r)
{
    CheckSizes(t, k, r);
    AlphaDesign design;
    design.treatments = t;
    design.blockSize = k;
    design.replicates = r;
    design.blocksPerReplicate = t / k;
    const std::int32_t s = design.blocksPerReplicate;
    // At most p = r (s - 1) of the t - 1 canonical efficiencies fall below 1
    // (N has rank r s - r + 1 at most), and those sum to (r - 1)(s - 1): the
    // harmonic mean is at most (Patterson and Williams 1976)
    //   (t - 1)(r - 1) / ((t - 1)(r - 1) + r (s - 1)),
    // or the mean (t - s) / (t - 1) where p exceeds t - 1.
    const double t1 = t - 1.0, free = static_cast<double>(r) * (s - 1);
    design.upperBound = free <= t1 ? t1 * (r - 1) / (t1 * (r - 1) + free) : (t - s) / t1;

    Generator random(kArraySeed);
    int found = 0;
    auto consider = [&](Array array) {
        if (array.empty())
            return;
        ++found;
        AlphaDesign candidate = design;
        candidate.array = std::move(array);
        candidate.efficiency = AlphaEfficiency(candidate);
        if (design.array.empty() || candidate.efficiency > design.efficiency)
            design = std::move(candidate);
    };
    if (r <= s)
        consider(MultiplicativeArray(k, r, s));
    for (int start = 0; start < kStarts && found < kCandidates && r <= s; ++start)
        consider(DrawArray(k, r, s, random, true));
    if (design.array.empty()) {
        // Of a few arrays that repeat fewest concurrences entry by entry, the
        // one whose most repeated concurrence is lowest.
        std::int32_t fewest = 0;
        for (int draw = 0; draw < kCandidates / 2; ++draw) {
            Array array = DrawArray(k, r, s, random, false);
            const std::int32_t most = MaxConcurrence(array, s);
            if (design.array.empty() || most < fewest) {
                design.array = std::move(array);
                fewest = most;
            }
        }
        design.efficiency = AlphaEfficiency(design);
    }
    design.maxConcurrence = MaxConcurrence(design.array, s);
    // Concurrences 0 and 1 fix the free efficiencies' squares too
    // (Williams, Patterson and John 1977): tr (N N')^2 = t r (r + k - 1).
    // On (0, 1], 1/e lies above the quadratic tangent to it at x0 and
    // through (1, 1), its third derivative being negative, so sum 1/e_i is
    // at least that of the two points x0 and 1 of the same mean and mean
    // square.
    if (design.maxConcurrence <= 1 && free <= t1) {
        const double mean = (r - 1.0) * (s - 1) / free;
        const double squares = free - 2.0 * (s - 1) + s * (r + k - 1.0) / (static_cast<double>(r) * k) - 1;
        const double meanSquare = squares / free;
        const double x0 = (mean - meanSquare) / (1 - mean), w = (1 - mean) / (1 - x0);
        if (x0 > 0 && x0 < 1)
            design.upperBound = std::min(design.upperBound, t1 / (t1 - free + free * (w / x0 + 1 - w)));
    }
    return design;
}

BlockPlan RandomisedAlpha(const AlphaDesign& d, std::uint64_t seed, std::int32_t firstPlot)
{
    CheckFirstPlot(firstPlot);
    Generator random(seed);
    BlockPlan plan;
    plan.seed = seed;
    for (std::int32_t i = 1; i <= d.treatments; ++i)
        plan.labels.push_back(std::to_string(i));
    const std::int32_t k = d.blockSize, s = d.blocksPerReplicate;
    plan.plots.reserve(Size(d.treatments) * Size(d.replicates));
    std::int64_t number = firstPlot;
    const std::vector<std::int32_t> replicates = Order(d.replicates, random);
    for (std::int32_t rep = 0; rep < d.replicates; ++rep) {
        const std::vector<std::int32_t> blocks = Order(s, random);
        for (std::int32_t b = 0; b < s; ++b) {
            const std::vector<std::int32_t> plots = Order(k, random);
            for (std::int32_t p = 0; p < k; ++p) {
                const std::int32_t treatment =
                    AlphaTreatment(d, replicates[Size(rep)], blocks[Size(b)], plots[Size(p)]);
                plan.plots.push_back({number++, rep + 1, b + 1, treatment + 1, rep * k + p + 1, b + 1});
            }
        }
    }
    return plan;
}

BlockPlan AugmentedPlan(const std::vector<std::string>& checks, std::int32_t entries, std::int32_t blocks,
                        std::uint64_t seed, std::int32_t firstPlot)
{
    CheckFirstPlot(firstPlot);
    if (checks.size() < 2)
        throw PlanError("--checks names " + std::to_string(checks.size()) +
                        " check; an augmented design needs at least 2 to estimate its error");
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (const std::string problem = LabelProblem(checks[i]); !problem.empty())
            throw PlanError("--checks, check " + std::to_string(i + 1) + ": " + problem);
        for (std::size_t h = 0; h < i; ++h)
            if (checks[h] == checks[i])
                throw PlanError("--checks names check " + std::to_string(i + 1) + " twice");
    }
    if (blocks < 2)
        throw PlanError("-m, the blocks, must be at least 2, not " + std::to_string(blocks));
    if (entries < 1)
        throw PlanError("--entries must be positive, not " + std::to_string(entries));
    const std::int64_t plots = static_cast<std::int64_t>(checks.size()) * blocks + entries;
    if (checks.size() > Size(kMaxBookRows) || plots > kMaxBookRows)
        throw PlanError("the checks in " + std::to_string(blocks) + " blocks and " + std::to_string(entries) +
                        " entries ask for more than " + std::to_string(kMaxBookRows) +
                        " rows in the field book, more than one plan holds");
    Generator random(seed);
    BlockPlan plan;
    plan.seed = seed;
    plan.labels = checks;
    const auto c = static_cast<std::int32_t>(checks.size());
    for (std::int32_t e = 1; e <= entries; ++e)
        plan.labels.push_back("E" + std::to_string(e));
    // The entries dealt to the blocks in random order, the first blocks one more.
    const std::vector<std::int32_t> dealt = Order(entries, random);
    std::int64_t number = firstPlot;
    std::size_t next = 0;
    for (std::int32_t b = 0; b < blocks; ++b) {
        std::vector<std::int32_t> block(Size(c));
        std::iota(block.begin(), block.end(), 0);
        const std::int32_t share = entries / blocks + (b < entries % blocks ? 1 : 0);
        for (std::int32_t e = 0; e < share; ++e)
            block.push_back(c + dealt[next++]);
        random.Shuffle(block);
        for (std::size_t p = 0; p < block.size(); ++p)
            plan.plots.push_back({number++, 1, b + 1, block[p] + 1, b + 1, static_cast<std::int32_t>(p) + 1});
    }
    return plan;
}

std::vector<std::string> BlockBookColumns(bool replicates)
{
    if (replicates)
        return {"plot", "replicate", "block", "treatment", "response", "row", "column"};
    return {"plot", "block", "treatment", "response", "row", "column"};
}

std::string BlockBookCsv(const BlockPlan& plan, bool replicates)
{
    std::string csv;
    CsvRecord(csv, BlockBookColumns(replicates), ',');
    std::vector<std::string> row;
    for (const BlockPlot& plot : plan.plots) {
        row.clear();
        row.push_back(std::to_string(plot.number));
        if (replicates)
            row.push_back(std::to_string(plot.replicate));
        row.push_back(std::to_string(plot.block));
        row.push_back(plan.labels[Size(plot.treatment - 1)]);
        row.emplace_back();
        row.push_back(std::to_string(plot.row));
        row.push_back(std::to_string(plot.column));
        CsvRecord(csv, row, ',');
    }
    return csv;
}

}  // namespace orvane::planning
