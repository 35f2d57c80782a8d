// Where the randomized complete design stops, and what it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_case.h"

namespace orvane {
namespace {

using testing::RunOnText;

const std::string kLsdSentence =
    "Significance testing indicates that there are not significant difference among treatments. LSD tests are "
    "unnecessary.";

using testing::StopCase;

class CompleteStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(CompleteStops, EndsTheReportAtTheFault)
{
    testing::ExpectStop(GetParam());
}

// Each row: sizes and data chosen by hand so that one fault falls at a known place.
INSTANTIATE_TEST_SUITE_P(
    Faults, CompleteStops,
    ::testing::Values(
        // m = 1: the variance would divide 0 by 0 right after the line stating the sizes.
        StopCase{"complete", "one_replication", {3, 1}, "1 2 3", 7, "There are 3 treatments, 1 replications.",
                 "with 1 replication the error has 0 degrees of freedom: each treatment needs at least 2"},
        // n = 1: the treatment mean square divides by dfT = 0 after the means table.
        StopCase{"complete", "one_treatment", {1, 3}, "1 2 4", 11, std::string(120, '-'),
                 "with 1 treatment there is nothing to compare: the treatments have 0 degrees of freedom"},
        // Equal values within every treatment: MSE = 0.
        StopCase{"complete", "no_error_variation", {2, 2}, "1 1 3 3", 13, std::string(80, '-'),
                 "the error mean square is 0: the values within every treatment are identical, so there is "
                 "nothing to test the treatments against"},
        // The first treatment's single value stops the run before the
        // second treatment's square overflows the sum of squares.
        StopCase{"complete", "variance_fault_before_a_later_sum_fault", {2, 1}, "1 3e38", 6,
                 "There are 2 treatments, 1 replications.", "with 1 replication the error has 0 degrees"},
        // The sums are taken while the data are read, but their overflow
        // stops the run where the loop after the read stands: under the
        // whole echo and the sizes line...
        StopCase{"complete", "sum_fault_after_the_whole_echo", {2, 2}, "1 2 3e38 4", 6,
                 "There are 2 treatments, 2 replications.", "is beyond single precision"},
        // ...and a bad token after the overflowing value stops the read first.
        StopCase{"complete", "bad_token_after_a_sum_fault", {2, 2}, "1 2 3e38 x", 3, "    1  2  ",
                 "is not a number"},
        // A token that is not a number: the echo keeps the complete rows before it.
        StopCase{"complete", "bad_token", {2, 3}, "1 2 3 4 five 6", 3, "      1  2  3  ", "is not a number"}),
    testing::StopCaseName);

TEST(Complete, AMissingFileLeavesTheHeading)
{
    const auto outcome = testing::RunOnFile("complete", {3, 4}, "/nonexistent/orvane.txt");
    ASSERT_TRUE(outcome.stop.has_value());
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{"          ANOVA DATA", ""}));
}

TEST(Complete, AShortFileReadsZerosAndLineBreaksDoNotMatter)
{
    const auto shortFile = RunOnText("complete", {2, 3}, "4 5 6\n9 8");
    ASSERT_FALSE(shortFile.stop.has_value()) << *shortFile.stop;
    EXPECT_EQ(shortFile.lines[3], "      9  8  0  ");

    const auto oneLine = RunOnText("complete", {3, 4}, "10 12 11 13 15 14 16 17 9 8 10 9 99 98");
    const auto oneColumn = RunOnText("complete", {3, 4}, "10\n12\n11\n13\n15\n14\n16\n17\n9\n8\n10\n9\n");
    EXPECT_EQ(oneLine.lines, oneColumn.lines);
}

TEST(Complete, SignificanceAndEffectGatesAreInclusive)
{
    // The worked example's p is 0.0003: with alpha 0.0001 the F earns no mark and no LSD table follows.
    const std::string data = "10 12 11 13 15 14 16 17 9 8 10 9";
    const auto strict = RunOnText("complete", {3, 4}, data, 0.0001f, 0.5f);
    ASSERT_FALSE(strict.stop.has_value());
    EXPECT_EQ(strict.lines.back(), kLsdSentence);
    const auto row = std::find(strict.lines.begin(), strict.lines.end(), " TREATMENTS  ");
    ASSERT_NE(row, strict.lines.end());
    EXPECT_EQ(*(row + 1), "                               86      2         43      32.25");

    // An effect below the threshold replaces the Cohen's d table by the sentence.
    const auto noCohen = RunOnText("complete", {3, 4}, "10 12 11 13 11 13 12 14 10 11 12 13", 0.001f, 0.5f);
    ASSERT_FALSE(noCohen.stop.has_value());
    const auto sentence = std::find(noCohen.lines.begin(), noCohen.lines.end(), "There is a small treatment effect.");
    ASSERT_NE(sentence, noCohen.lines.end());
    EXPECT_EQ(*(sentence + 3), "Treatment effect is not significant. No further analysis is needed.");
}

TEST(Complete, SizesBeyondThirtyTwoBitCountsStopBeforeAnyLine)
{
    const auto outcome = RunOnText("complete", {65536, 65536}, "1");
    ASSERT_TRUE(outcome.stop.has_value());
    EXPECT_TRUE(outcome.lines.empty());
}

}  // namespace
}  // namespace orvane
