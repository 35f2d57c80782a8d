// Plans in incomplete blocks: alpha-designs (Patterson and Williams 1976)
// for t = s k treatments in r replicates of s blocks of k plots, and
// augmented designs (Federer 1956), checks in every block and each entry
// once. Standard C++ with Eigen; a seed gives one plan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "planning/plan.h"

namespace orvane::planning {

// The largest alpha-design planned: 20 000 entries in up to 10 replicates
// stays within one book (kMaxBookRows).
inline constexpr std::int32_t kMaxAlphaReplicates = 10;

struct AlphaDesign {
    std::int32_t treatments = 0, blockSize = 0, replicates = 0, blocksPerReplicate = 0;  // t, k, r, s
    // The reduced array: k rows of r entries in 0 .. s-1, its first row and
    // column 0. Treatment i s + x (0-based) of row i lies, in replicate j,
    // in block (x - array[i][j]) mod s.
    std::vector<std::vector<std::int32_t>> array;
    std::int32_t maxConcurrence = 0;  // of any two treatments: 1 where the search found an array of 0 and 1
    double efficiency = 0;            // the harmonic mean of the canonical efficiencies
    // Patterson and Williams' bound for resolvable designs, or Williams,
    // Patterson and John's where the concurrences are 0 and 1, the lower.
    double upperBound = 0;
};

// The array is searched for with a seed of its own, so that the same sizes
// always give the same design (the plan's seed randomises it): i j mod s
// where that keeps concurrences at most 1, and rows drawn
// at random, each entry among those that keep every two treatments'
// concurrence at most 1, and of a few such arrays the most efficient.
// Where none is found (r > s makes it impossible) each entry is the one
// that repeats fewest concurrences. Throws PlanError naming the option for
// sizes it cannot plan: t not a multiple of k, fewer than 2 blocks or
// replicates, a block of one plot, more than kMaxAlphaReplicates
// replicates or kMaxBookRows plots.
AlphaDesign MakeAlphaDesign(std::int32_t treatments, std::int32_t blockSize, std::int32_t replicates);

// The treatment (0-based) of plot `plot` of block `block` of replicate
// `replicate` of the design as it comes from the array, before randomisation.
std::int32_t AlphaTreatment(const AlphaDesign& design, std::int32_t replicate, std::int32_t block, std::int32_t plot);

// The efficiency factor of the design from the array: the design is cyclic
// in the treatments' x, so its information matrix C = r I - N N' / k falls
// apart, frequency by frequency of the discrete Fourier transform over
// Z_s, into s Hermitian k x k matrices; E is the harmonic mean of C's
// nonzero eigenvalues over r. 0 for a design that is not connected.
double AlphaEfficiency(const AlphaDesign& design);

// One plot of a plan in incomplete blocks, in the order of the book.
struct BlockPlot {
    std::int64_t number;
    std::int32_t replicate;  // from 1; 1 in an augmented design
    std::int32_t block;      // from 1, within its replicate
    std::int32_t treatment;  // from 1: an alpha-design's treatment; an augmented design's checks, then its entries
    std::int32_t row, column;  // place in the field, from 1
};

struct BlockPlan {
    std::uint64_t seed = 0;
    std::vector<std::string> labels;  // by treatment - 1
    std::vector<BlockPlot> plots;
};

// The alpha-design randomised: replicates, blocks within each replicate and
// plots within each block in random order, each replicate k rows of s
// blocks side by side in the field. Treatments are labelled 1 .. t.
BlockPlan RandomisedAlpha(const AlphaDesign& design, std::uint64_t seed, std::int32_t firstPlot = 101);

// An augmented design: every check in each of `blocks` blocks and the
// entries (labelled E1 ...) spread over the blocks as evenly as possible,
// the first (entries mod blocks) blocks one more; each block's plots in
// random order, the entries given to blocks at random. Each block one row.
BlockPlan AugmentedPlan(const std::vector<std::string>& checks, std::int32_t entries, std::int32_t blocks,
                        std::uint64_t seed, std::int32_t firstPlot = 101);

// The field book: plot, replicate, block, treatment, response (empty), row,
// column; CSV as BookCsv writes it. An augmented design's has no replicate.
std::vector<std::string> BlockBookColumns(bool replicates);
std::string BlockBookCsv(const BlockPlan& plan, bool replicates);

}  // namespace orvane::planning
