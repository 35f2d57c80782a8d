// The limits on a run's sizes: what each design reads and the largest
// pairwise table it can write, and the stop before the report's first line.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "designs/catalogue.h"
#include "run_case.h"

namespace orvane {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct FiguresCase {
    const char* design;
    std::vector<std::int32_t> sizes;
    std::int64_t valuesRead;
    std::int64_t pairwiseLevels;
};

// Counted by hand from each design's data file layout and from which of its
// factors get Cohen's d or LSD tables: the treatments of the one-factor
// designs and the Latin square, both factors of the two-factor designs and the
// strip plot, the main and sub-treatments of the split design (and the
// sub-sub-treatments of the split-split), none in the orthogonal design.
TEST(RunFigures, CountTheNumbersReadAndTheLargestPairwiseTable)
{
    const FiguresCase cases[] = {
        {"complete", {3, 4}, 12, 3},
        {"block", {5, 2}, 10, 5},
        {"subsamples", {3, 4, 2}, 24, 3},
        {"nested", {3, 2, 4}, 24, 3},
        {"two-factor", {3, 7, 2}, 42, 7},
        {"two-factor-block", {9, 2, 3}, 54, 9},
        {"split", {3, 5, 2}, 30, 5},
        {"orthogonal", {9, 3, 3, 4, 2}, 54, 0},
        // The layout's codes before the observations; the treatments compared.
        {"latin-square", {5}, 50, 5},
        {"strip", {3, 4, 2}, 24, 4},
        {"split-split", {2, 3, 5, 2}, 60, 5},
        // Products beyond 32 bits are exact in 64; beyond 64 they are held at its maximum.
        {"complete", {kMax, kMax}, 4611686014132420609LL, kMax},
        {"orthogonal", {kMax, 1, 1, kMax, kMax}, 9223372028264841218LL, 0},
        {"latin-square", {kMax}, 9223372028264841218LL, kMax},
        {"two-factor", {kMax, kMax, kMax}, std::numeric_limits<std::int64_t>::max(), kMax},
    };
    for (const FiguresCase& c : cases) {
        const DesignInfo& design = *FindDesign(c.design);
        ASSERT_NE(design.figures, nullptr) << c.design;
        const RunFigures figures = design.figures(c.sizes);
        EXPECT_EQ(figures.valuesRead, c.valuesRead) << c.design;
        EXPECT_EQ(figures.pairwiseLevels, c.pairwiseLevels) << c.design;
    }
}

struct LimitCase {
    const char* design;
    std::vector<std::int32_t> sizes;
    std::string message;  // empty: within the limits
};

TEST(Limits, StopBeyondThemBeforeTheFirstLine)
{
    const LimitCase cases[] = {
        {"complete", {2, 5000001},
         "the sizes n = 2, m = 5000001 ask for 10000002 numbers from the data file, more than the 10000000 that one "
         "run reads"},
        {"orthogonal", {1, 1, 1, 9999999, 2}, "ask for 10000001 numbers"},
        {"two-factor", {kMax, kMax, kMax}, "ask for more than 9223372036854775807 numbers"},
        {"complete", {2001, 2},
         "the sizes n = 2001, m = 2 ask for a pairwise table of 2001 levels, more than the 2000 that one table holds"},
        {"two-factor-block", {2, 2001, 2}, "a pairwise table of 2001 levels"},
        {"split", {2, 2001, 2}, "a pairwise table of 2001 levels"},
        // At the limits the run goes on: here to the variance of one replication.
        // One factor at the limit is enough: the largest table counts, and a
        // second factor of 2000 levels made this the suite's slowest test.
        {"complete", {2000, 1}, ""},
        {"two-factor", {2000, 2, 1}, ""},
    };
    for (const LimitCase& c : cases) {
        // An empty data file supplies zeros, and no data at all once the run is past the limits.
        const testing::Outcome outcome = testing::RunOnText(c.design, c.sizes, "");
        ASSERT_TRUE(outcome.stop.has_value()) << c.design;
        if (c.message.empty()) {
            EXPECT_EQ(outcome.stop->find("the sizes"), std::string::npos) << *outcome.stop;
            EXPECT_FALSE(outcome.lines.empty()) << c.design;
        } else {
            EXPECT_NE(outcome.stop->find(c.message), std::string::npos) << *outcome.stop;
            EXPECT_TRUE(outcome.lines.empty()) << c.design;
        }
    }
}

}  // namespace
}  // namespace orvane
