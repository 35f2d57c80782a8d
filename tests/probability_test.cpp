#include <gtest/gtest.h>

#include <cmath>

#include "stats/checked.h"
#include "stats/number_text.h"
#include "stats/probability.h"

namespace orvane {
namespace {

// Expected values worked by hand through the approximation's stored
// single-precision points (Paulson's transform, then Abramowitz and Stegun
// 26.2.19), rounded up to a multiple of 0.0001 as the report prints them.
struct FCase {
    int df1, df2;
    float F;
    const char* printed;
};

class FTestTable : public ::testing::TestWithParam<FCase> {};

TEST_P(FTestTable, PrintsTheApproximatedTail)
{
    const FCase c = GetParam();
    EXPECT_EQ(FormatRounded(ftest(c.df1, c.df2, c.F), 10000.0L, "."), c.printed)
        << "ftest(" << c.df1 << ", " << c.df2 << ", " << c.F << ")";
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, FTestTable,
                         ::testing::Values(FCase{3, 16, 5.0f, "0.0124"}, FCase{2, 12, 3.5f, "0.0626"},
                                           FCase{2, 12, 9.0f, "0.0044"}, FCase{4, 20, 2.0f, "0.1328"},
                                           FCase{1, 2, 10.0f, "0.0863"}, FCase{2, 3, 30.0f, "0.0098"},
                                           FCase{3, 16, 50.0f, "0.0001"}, FCase{3, 16, 1.0f, "0.4198"},
                                           FCase{3, 3, 1.0f, "0.5"}, FCase{3, 16, 0.5f, "0.6909"},
                                           FCase{5, 10, 0.2f, "0.9539"}, FCase{2, 9, 32.25f, "0.0003"}));

TEST(FTest, ResultIsTheSingleOfTheRoundedOrComplementedTail)
{
    // Q rounded to 0.3091 and complemented in single precision, not the single nearest 0.6909.
    EXPECT_EQ(ftest(3, 16, 0.5f), 1.0f - 0.3091f);
    EXPECT_NE(ftest(3, 16, 0.5f), 0.6909f);
    EXPECT_EQ(ftest(3, 3, 1.0f), 0.5f);
    // A huge ratio still leaves the smallest positive multiple of 0.0001.
    EXPECT_EQ(ftest(3, 16, 1.0e30f), 0.0001f);
}

// A source without spread, or one that rounding left just below none: no F
// ratio falls short of it, so the tail is all of the distribution.
TEST(FTest, IsOneForARatioOfZeroOrBelow)
{
    for (const float F : {0.0f, -0.0f, -1e-7f, -3.0f})
        EXPECT_EQ(ftest(3, 16, F), 1.0f) << F;
}

// Worked by hand in the same way, to four significant digits; the last row is
// the t of 4.899 with 9 degrees of freedom behind an LSD cell of the
// randomized complete design's example.
struct TCase {
    int df;
    float t;
    double expected;  // four significant digits
};

class TTestTable : public ::testing::TestWithParam<TCase> {};

TEST_P(TTestTable, GivesTheTwoSidedTail)
{
    const TCase c = GetParam();
    const float p = ttest(c.df, c.t);
    EXPECT_NEAR(p, c.expected, c.expected * 5e-4) << "ttest(" << c.df << ", " << c.t << ")";
    EXPECT_EQ(ttest(c.df, -c.t), p);
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, TTestTable,
                         ::testing::Values(TCase{16, 2.5f, 0.02249}, TCase{20, 4.0f, 0.0009764},
                                           TCase{30, 1.0f, 0.3268}, TCase{16, 1.0f, 0.3338},
                                           TCase{2, 3.0f, 0.03528}, TCase{3, 1.5f, 0.2108},
                                           TCase{1, 10.0f, 0.00001637}, TCase{16, 0.5f, 0.6400},
                                           TCase{9, 4.898979f, 0.001144}));

// Two equal means: every t lies at least as far out as 0.
TEST(TTest, IsOneForAStatisticOfZero)
{
    for (const std::int32_t df : {1, 3, 16})
        EXPECT_EQ(ttest(df, 0.0f), 1.0f) << df;
    EXPECT_EQ(ttest(16, -0.0f), 1.0f);
}

// Both front ends explain a division by zero the design did not name, and
// only that: a named one and other stops keep their own words.
TEST(StopExplained, NamesTheLikelyCauseOfABareDivisionByZeroOnly)
{
    const auto explained = [](auto raise) {
        try {
            raise();
        } catch (const AnalysisError& error) {
            return StopExplained(error);
        }
        return std::string("no stop");
    };
    EXPECT_EQ(explained([] { Div(1.0L, 0.0L); }),
              "division by zero: a design size of 1 or a variance of 0 leaves nothing to test");
    EXPECT_EQ(explained([] { Div(1.0L, 0.0L, "the error mean square is 0"); }), "the error mean square is 0");
    EXPECT_EQ(explained([] { throw InputError("data.txt: not a number"); }), "data.txt: not a number");
}

}  // namespace
}  // namespace orvane
