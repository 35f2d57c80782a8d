// Where the block, subsample and nested designs stop, what they read, and
// their treatments' sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "designs/one_factor.h"
#include "speed/treatment_sums.h"
#include "run_case.h"

namespace orvane {
namespace {

using testing::RunOnText;
using testing::StopCase;

const std::string kNoLsd =
    "Significance testing indicates that there are not significant difference among treatments. LSD tests are "
    "unnecessary.";

class OneFactorStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(OneFactorStops, EndsTheReportAtTheFault)
{
    testing::ExpectStop(GetParam());
}

// Each row: sizes and data chosen by hand so that one fault falls at a known
// place; the line counts are worked out by hand from the report layout (echo
// rows, plus an empty line per treatment where the design groups them).
INSTANTIATE_TEST_SUITE_P(
    Block, OneFactorStops,
    ::testing::Values(
        // m = 1: the first variance would divide 0 by 0 right after the sizes sentence.
        StopCase{"block", "one_block", {3, 1}, "1 2 3", 7, "There are 3 treatments, 1 blocks.",
                 "with 1 block the error has 0 degrees of freedom: at least 2 blocks are needed"},
        // The variance analysis comes before the means table: n = 1 and MSe = 0
        // (additive data, no residual) stop after the sizes sentence too.
        StopCase{"block", "one_treatment", {1, 3}, "1 2 4", 5, "There are 1 treatments, 3 blocks.",
                 "with 1 treatment there is nothing to compare"},
        StopCase{"block", "no_residual", {2, 2}, "1 2 3 4", 6, "There are 2 treatments, 2 blocks.",
                 "the error mean square is 0: every treatment differs from every other by the same amount in "
                 "every block"},
        StopCase{"block", "variance_fault_before_a_later_sum_fault", {2, 1}, "1 3e38", 6,
                 "There are 2 treatments, 1 blocks.", "with 1 block the error has 0 degrees of freedom"},
        // Block totals and squares are taken while reading; the fault waits for the sizes line.
        StopCase{"block", "sum_fault_after_the_whole_echo", {2, 2}, "1 3e38 3 4", 6,
                 "There are 2 treatments, 2 blocks.", "is beyond single precision"}),
    testing::StopCaseName);

INSTANTIATE_TEST_SUITE_P(
    Subsamples, OneFactorStops,
    ::testing::Values(
        // m = h = 1: the first variance would divide 0 by 0 right after the sizes sentence.
        StopCase{"subsamples", "one_block_one_subsample", {3, 1, 1}, "1 2 3", 10,
                 "There are 3 treatments, 1 blocks, 1 subsamples.",
                 "with 1 block and 1 subsample each treatment has a single value"},
        // The means table comes before the variance analysis: a zero df or a
        // zero error mean square stops after its closing rule.
        StopCase{"subsamples", "one_treatment", {1, 2, 2}, "1 2 3 5", 13, std::string(80, '-'),
                 "with 1 treatment there is nothing to compare"},
        StopCase{"subsamples", "one_block", {2, 1, 2}, "1 2 4 7", 17, std::string(40, '-'),
                 "with 1 block the blocks and the experimental error have 0 degrees of freedom"},
        StopCase{"subsamples", "one_subsample", {2, 2, 1}, "1 2 4 7", 15, std::string(80, '-'),
                 "with 1 subsample the sampling error has 0 degrees of freedom"},
        StopCase{"subsamples", "equal_subsamples", {2, 2, 2}, "1 2 1 2 4 7 4 7", 17, std::string(80, '-'),
                 "the sampling error mean square is 0: the subsamples within every plot are identical"},
        // Plot totals 2, 4 / 6, 8: additive, so the experimental error is 0.
        StopCase{"subsamples", "additive_plots", {2, 2, 2}, "1 2 1 2 3 4 3 4", 17, std::string(80, '-'),
                 "the experimental error mean square is 0"},
        // A token that is not a number: the complete rows and the empty line
        // after a complete treatment stay.
        StopCase{"subsamples", "bad_token", {2, 2, 2}, "1 2 3 4 5 x 7 8", 5, "", "is not a number"}),
    testing::StopCaseName);

INSTANTIATE_TEST_SUITE_P(
    Nested, OneFactorStops,
    ::testing::Values(
        StopCase{"nested", "one_block_one_subsample", {3, 1, 1}, "1 2 3", 10,
                 "There are 3 treatments, 1 blocks, 1 subsamples.",
                 "with 1 block and 1 subsample each treatment has a single value"},
        StopCase{"nested", "one_treatment", {1, 2, 2}, "1 2 3 5", 13, std::string(80, '-'),
                 "with 1 treatment there is nothing to compare"},
        StopCase{"nested", "one_block", {2, 1, 2}, "1 2 4 7", 15, std::string(80, '-'),
                 "with 1 block in each treatment the blocks within treatments have 0 degrees of freedom"},
        StopCase{"nested", "one_subsample", {2, 2, 1}, "1 2 4 7", 17, std::string(40, '-'),
                 "with 1 subsample the error has 0 degrees of freedom"},
        // MSE = 0 (equal subsamples in every block) and MSB = 0 (equal blocks
        // within every treatment) stop after the means table.
        StopCase{"nested", "equal_subsamples", {2, 2, 2}, "1 1 2 2 4 4 7 7", 17, std::string(80, '-'),
                 "the error mean square is 0: the subsamples within every block are identical"},
        StopCase{"nested", "equal_blocks", {2, 2, 2}, "1 2 1 2 4 7 4 7", 17, std::string(80, '-'),
                 "the mean square of blocks within treatments is 0"}),
    testing::StopCaseName);

struct DesignData {
    const char* design;
    std::vector<std::int32_t> sizes;
    std::string data;
};

void PrintTo(const DesignData& c, std::ostream* out)
{
    *out << c.design;
}

std::string DesignName(const ::testing::TestParamInfo<DesignData>& info)
{
    return info.param.design;
}

// Two treatments with equal means and a significant treatment test: means
// 10, 10, 20 sort to labels 3, 2, 1, and the row of x2 holds the equal pair,
// a difference of 0 with no mark; the table closes as any other.
class EqualMeans : public ::testing::TestWithParam<DesignData> {};

TEST_P(EqualMeans, GiveACellOfZeroWithoutAMark)
{
    const auto outcome = RunOnText(GetParam().design, GetParam().sizes, GetParam().data);
    ASSERT_FALSE(outcome.stop.has_value()) << *outcome.stop;
    const auto end = outcome.lines.end();
    EXPECT_EQ(*(end - 10), "            LSD TESTS");
    EXPECT_EQ(*(end - 5), "       x2      " + std::string(15, ' ') + "0  ");
    EXPECT_EQ(*(end - 3), "**: p=0.0001; *: p=0.001.");
}

INSTANTIATE_TEST_SUITE_P(
    Designs, EqualMeans,
    ::testing::Values(DesignData{"block", {3, 4}, "9 10 11 10  10 9 11 10  20 21 19 20"},
                      DesignData{"subsamples", {3, 3, 2}, "9 11 10 10 10 11  10 10 9 11 11 10  20 21 19 20 19 21"},
                      DesignData{"nested", {3, 3, 2}, "10 11 12 12 11 13  10 11 12 12 11 13  20 21 19 19 21 20"}),
    DesignName);

// Data with a strong block (or experimental error) effect and next to no
// treatment effect: that row is marked, yet the LSD gate follows the treatment
// test alone and the report ends with the sentence.
struct GateCase {
    DesignData run;
    const char* markedRow;
};

void PrintTo(const GateCase& c, std::ostream* out)
{
    *out << c.run.design;
}

class LsdGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(LsdGate, FollowsTheTreatmentTestAlone)
{
    const GateCase& c = GetParam();
    const auto outcome = RunOnText(c.run.design, c.run.sizes, c.run.data);
    ASSERT_FALSE(outcome.stop.has_value()) << *outcome.stop;
    EXPECT_EQ(outcome.lines.back(), kNoLsd);
    const auto row = std::find(outcome.lines.begin(), outcome.lines.end(), c.markedRow);
    ASSERT_NE(row, outcome.lines.end());
    EXPECT_EQ((row + 1)->back(), '*') << *(row + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Designs, LsdGate,
    ::testing::Values(GateCase{{"block", {3, 4}, "10 20 30 40.5 10.5 20 30.5 40 10 20.5 30 40"}, " BLOCKS      "},
                      GateCase{{"subsamples", {2, 3, 2}, "10 20 15 10.2 19.8 15.1 20 10 16 19.9 10.1 16.2"},
                               " EXPERIM. ERROR"},
                      GateCase{{"nested", {2, 2, 2}, "10 10.1 20 20.1 11 11.1 19 19.2"}, " BLOCKS        "}),
    [](const auto& info) { return std::string(info.param.run.design); });

// The worked examples' numbers one to a line, and all on one line with
// surplus numbers after them, give the same report as the example files.
class LineBreaks : public ::testing::TestWithParam<DesignData> {};

TEST_P(LineBreaks, DoNotChangeTheReport)
{
    const DesignData& c = GetParam();
    const std::string example = std::string(ORVANE_TEST_DATA) + "/" + c.design + "/worked_example/data.txt";
    std::ifstream in(example);
    const std::vector<std::string> numbers{std::istream_iterator<std::string>(in), {}};
    ASSERT_FALSE(numbers.empty());
    std::string column, line;
    for (const std::string& number : numbers) {
        column += number + "\r\n";
        line += number + "\t";
    }

    const auto reference = testing::RunOnFile(c.design, c.sizes, example);
    ASSERT_FALSE(reference.stop.has_value()) << *reference.stop;
    EXPECT_EQ(RunOnText(c.design, c.sizes, column).lines, reference.lines);
    EXPECT_EQ(RunOnText(c.design, c.sizes, line + "99 98 97").lines, reference.lines);
}

INSTANTIATE_TEST_SUITE_P(Designs, LineBreaks,
                         ::testing::Values(DesignData{"block", {3, 4}, ""}, DesignData{"subsamples", {3, 3, 2}, ""},
                                           DesignData{"nested", {3, 3, 2}, ""}),
                         DesignName);

// Treatments summed in turns, a few at a time and on every core, against
// each treatment's own loop: the same bits, whatever the group size leaves
// over. Values with many significant digits make every running sum round, so
// a value taken out of its treatment's order changes the result.
TEST(TreatmentVariances, GiveEveryTreatmentItsOwnLoopsVariance)
{
    for (const auto& [n, h, m] : {std::array{9, 3, 7}, std::array{4, 1, 50}, std::array{1, 2, 3}}) {
        const TreatmentRows layout(n, h, m);
        Table y(layout.rows, m);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
        for (std::int32_t row = 1; row <= layout.rows; ++row) {
            for (std::int32_t j = 1; j <= m; ++j)
                y(row, j) = value(random);
        }
        std::vector<float> mean(n + 1), variance(n + 1);
        for (std::int32_t i = 1; i <= n; ++i)
            mean[i] = y((i - 1) * h + 1, 1);
        Cores cores;
        TreatmentVariances(cores, y, layout, mean, variance);
        for (std::int32_t i = 1; i <= n; ++i)
            EXPECT_EQ(variance[i], TreatmentVariance(y, layout, i, mean[i])) << "n=" << n << " treatment " << i;
    }
}

// Taken in turns, treatment 5's early overflow comes before treatment 2's
// late one; a loop over the treatments meets treatment 2's first, and so
// must the variances on every core.
TEST(TreatmentVariances, RaiseTheFaultTheLoopMeetsFirst)
{
    const TreatmentRows layout(6, 1, 4);
    Table y(layout.rows, layout.m);
    y(2, 4) = 3e19f;  // its square alone is beyond the single range
    y(5, 1) = 2e19f;
    std::vector<float> mean(7, 0.0f), variance(7);
    Cores cores;
    try {
        TreatmentVariances(cores, y, layout, mean, variance);
        FAIL() << "no fault";
    } catch (const FloatingPointError& fault) {
        EXPECT_NE(std::string(fault.what()).find("overflow: 9"), std::string::npos) << fault.what();
    }
}

}  // namespace
}  // namespace orvane
