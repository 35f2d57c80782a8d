// What a run took from its data file: files that end early or go on, and
// the same text held in memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "designs/catalogue.h"
#include "run_case.h"

namespace orvane {
namespace {

using testing::Outcome;
using testing::RunOnText;

struct LengthCase {
    const char* name;
    const char* design;
    std::vector<std::int32_t> sizes;
    std::string data;
    std::vector<std::string> warnings;
};

// Worked by hand: the counts of numbers in `data` against the product of the sizes.
const LengthCase kLengthCases[] = {
    {"exact", "complete", {3, 4}, "10 12 11 13\n12 10 13 11\n20 21 19 22\n", {}},
    {"short", "complete", {3, 4}, "10 12 11 13\n12 10 13 11\n20 21\n",
     {"the file holds 10 numbers; this design reads 12 (3 treatments x 4 replications): the last 2 were taken as 0"}},
    {"long", "complete", {3, 4}, "10 12 11 13\n14 10 13 11\n20 21 19 22\n7 x\n",
     {"2 numbers after the last one this design reads (3 treatments x 4 replications) were not read"}},
    {"one over", "block", {2, 2}, "1 2 3 5 9", {"1 number after the last one this design reads (2 treatments x 2 blocks) was not read"}},
    {"one level", "two-factor", {1, 2, 2}, "1 2 3",
     {"the file holds 3 numbers; this design reads 4 (1 level of A x 2 levels of B x 2 replications): the last one was "
      "taken as 0"}},
    {"orthogonal codes count", "orthogonal", {2, 1, 2, 1, 2}, "1 5 6 2 7",
     {"the file holds 5 numbers; this design reads 6 (2 treatments x (1 level code + 2 replications)): the last one "
      "was taken as 0"}},
};

TEST(DataLength, ShortAndLongFilesAreToldWithBothCounts)
{
    for (const LengthCase& c : kLengthCases) {
        const Outcome outcome = RunOnText(c.design, c.sizes, c.data);
        std::vector<std::string> length;
        for (const std::string& warning : outcome.warnings) {
            if (warning.find("numbers") != std::string::npos || warning.find("number after") != std::string::npos)
                length.push_back(warning);
        }
        EXPECT_EQ(length, c.warnings) << c.name;
    }
}

TEST(DataLength, TextInMemoryReadsAsTheFileAndIsTallied)
{
    const std::string data = "10 12 11 13\n12 10 13 11\n20 21 19 1.1\n";
    const Outcome fromFile = RunOnText("complete", {3, 4}, data);

    DataTally tally;
    tally.keepValues = true;
    RunInputs inputs;
    inputs.sizes = {3, 4};
    inputs.dataFile = "pasted table";
    inputs.dataText = std::make_shared<const std::string>(data);
    inputs.tally = &tally;
    Report report(".");
    RunAnalysis(*FindDesign("complete"), inputs, report);

    EXPECT_EQ(report.Lines(), fromFile.lines);
    EXPECT_EQ(tally.read, 12);
    EXPECT_EQ(tally.supplied, 12);
    ASSERT_EQ(tally.values.size(), 12u);
    EXPECT_EQ(tally.values[0], 10.0f);
    EXPECT_EQ(tally.values[11], 1.1);  // from its digits, not the single 1.10000002
    ASSERT_FALSE(report.PrintedTable().empty());
    EXPECT_EQ(report.PrintedTable().front().label, " TREATMENTS  ");
}

// The model takes each number from its digits in double precision, as the
// compiler reads the same literal, by every way a token is converted: short
// decimals, more digits than a double holds exactly, exponents and signs.
TEST(DataLength, TallyKeepsEachNumberFromItsDigits)
{
    DataTally tally;
    tally.keepValues = true;
    RunInputs inputs;
    inputs.sizes = {2, 4};
    inputs.dataFile = "pasted table";
    inputs.dataText = std::make_shared<const std::string>(
        "30.4 -0.1 1234567.890123456789 5.\n2.5e-3 +7 0.30000000000000001 .25                      \n");
    inputs.tally = &tally;
    Report report(".");
    RunAnalysis(*FindDesign("complete"), inputs, report);
    const std::vector<double> expected{30.4, -0.1, 1234567.890123456789, 5, 2.5e-3, 7, 0.30000000000000001, 0.25};
    EXPECT_EQ(tally.values, expected);
}

TEST(DataLength, TextInMemoryNamesItsTokenInMessages)
{
    RunInputs inputs;
    inputs.sizes = {2, 2};
    inputs.dataFile = "pasted table";
    inputs.dataText = std::make_shared<const std::string>("1 2 x 4");
    Report report(".");
    try {
        RunAnalysis(*FindDesign("complete"), inputs, report);
        FAIL() << "a token that is not a number must stop the run";
    } catch (const InputError& error) {
        EXPECT_EQ(std::string(error.what()), "value 3 of pasted table is not a number: \"x\"");
    }
}

}  // namespace
}  // namespace orvane
