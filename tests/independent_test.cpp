// The sums of squares of every one- and two-factor design, against the
// textbook deviation forms: shapes whose sizes all differ, so that a divisor
// taken from the wrong size shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_case.h"

namespace orvane {
namespace {

struct IndependentCase {
    const char* design;
    const char* name;
    std::vector<std::int32_t> sizes;
    std::string data;
    std::vector<testing::RowFigureCase> rows;
};

void PrintTo(const IndependentCase& c, std::ostream* out)
{
    *out << c.design << "/" << c.name;
}

class IndependentSums : public ::testing::TestWithParam<IndependentCase> {};

TEST_P(IndependentSums, AgreeWithTheDeviationForms)
{
    const IndependentCase& c = GetParam();
    const auto outcome = testing::RunOnText(c.design, c.sizes, c.data, 0.01f, 0.3f);
    ASSERT_FALSE(outcome.stop.has_value()) << *outcome.stop;
    // The program's figures carry single-precision rounding and 4 decimals.
    testing::ExpectRowFigures(outcome.lines, c.rows, 1e-3);
}

// Random whole numbers 1..40; SS, df, MS and F worked out in exact rational
// arithmetic (Python fractions) from the deviations of the observations from
// the cell, level and grand means, not from the correction-term forms.
INSTANTIATE_TEST_SUITE_P(
    Shapes, IndependentSums,
    ::testing::Values(
        // n = 4, m = 3
        IndependentCase{"complete", "four_treatments_three_replications", {4, 3}, "15 24 25 9 13 3 6 9 16 33 14 26",
                        {{" TREATMENTS  ", {566.25, 3, 188.75, 4.330784}},
                         {" ERROR            ", {348.666667, 8, 43.583333}}}},
        // n = 4, m = 3
        IndependentCase{"block", "four_treatments_three_blocks", {4, 3}, "2 30 32 30 25 32 37 13 26 6 32 15",
                        {{" BLOCKS      ", {129.166667, 2, 64.583333, 0.35329}},
                         {" TREATMENTS  ", {216.666667, 3, 72.222222, 0.395077}},
                         {" ERROR       ", {1096.833333, 6, 182.805556}}}},
        // n = 2, m = 4, h = 3
        IndependentCase{"subsamples", "two_treatments_four_blocks_three_subsamples", {2, 4, 3}, "2 18 34 27 31 25 8 17 7 5 25 40 25 7 4 22 16 6 32 34 14 38 10 39",
                        {{" BLOCKS        ", {764.5, 3, 254.833333, 5.880769}},
                         {" TREATMENTS    ", {2.666667, 1, 2.666667, 0.061538}},
                         {" EXPERIM. ERROR", {130, 3, 43.333333, 0.264698}},
                         {" SAMP. ERROR   ", {2619.333333, 16, 163.708333}}}},
        // n = 2, h = 4, m = 3
        IndependentCase{"nested", "two_treatments_four_blocks_three_subsamples", {2, 4, 3}, "5 35 3 32 13 10 38 30 38 29 19 36 23 28 9 11 39 7 35 21 23 32 33 40",
                        {{" BLOCKS        ", {1298.25, 6, 216.375, 1.671925}},
                         {" TREATMENTS    ", {7.041667, 1, 7.041667, 0.032544}},
                         {" ERROR         ", {2070.666667, 16, 129.416667}}}},
        // n = 2, m = 4, r = 3
        IndependentCase{"two-factor", "two_a_four_b_three_replications", {2, 4, 3}, "13 20 10 23 34 19 33 5 33 35 15 23 16 1 19 22 15 18 3 28 17 25 20 27",
                        {{" FACTOR A         ", {112.666667, 1, 112.666667, 1.235267}},
                         {" FACTOR B         ", {87.166667, 3, 29.055556, 0.318563}},
                         {" A-B INTERACTIONS ", {363.333333, 3, 121.111111, 1.327851}},
                         {" ERROR            ", {1459.333333, 16, 91.208333}}}},
        // n = 3, m = 2, r = 4
        IndependentCase{"two-factor-block", "three_a_two_b_four_blocks", {3, 2, 4}, "12 26 8 11 2 13 11 20 8 1 25 22 11 37 28 15 9 27 37 29 27 27 6 38",
                        {{" BLOCK         ", {457.833333, 3, 152.611111, 1.366939}},
                         {" FACTOR A         ", {589.75, 2, 294.875, 2.641197}},
                         {" FACTOR B         ", {16.666667, 1, 16.666667, 0.149283}},
                         {" A-B INTERACTIONS ", {153.583333, 2, 76.791667, 0.687823}},
                         {" ERROR            ", {1674.666667, 15, 111.644444}}}}
),
    [](const auto& info) {
        std::string name = std::string(info.param.design) + "_" + info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

}  // namespace
}  // namespace orvane
