// The designs the accurate model computes (Latin square, strip plot,
// split-split plot): their reports, their F tests against R's, and the runs
// they refuse.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "designs/catalogue.h"
#include "model/runs/checked_run.h"
#include "model/model.h"

namespace orvane::model {
namespace {

namespace fs = std::filesystem;

struct FieldRun {
    std::vector<std::string> lines;
    std::optional<std::string> stop;
    std::optional<AccurateAnalysis> analysis;
};

FieldRun RunField(std::string_view design, std::vector<std::int32_t> sizes, const std::string& path,
                  float alpha = 0.001f)
{
    Report report(".");
    FieldRun run;
    RunInputs inputs;
    inputs.sizes = std::move(sizes);
    inputs.alpha = alpha;
    inputs.dataFile = path;
    try {
        run.analysis = RunChecked(*FindDesign(design), inputs, report);
    } catch (const AnalysisError& error) {
        run.stop = error.what();
    }
    run.lines = report.TakeLines();
    return run;
}

FieldRun RunFieldText(std::string_view design, std::vector<std::int32_t> sizes, const std::string& data)
{
    const fs::path path = fs::temp_directory_path() / ("orvane-field-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(path, std::ios::binary) << data;
    FieldRun run = RunField(design, std::move(sizes), path.string());
    fs::remove(path);
    return run;
}

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct WorkedExample {
    std::string design;
    std::vector<std::int32_t> sizes;
    float alpha;
    // R's F and p of every tested row, in the table's order.
    std::vector<std::tuple<std::string, double, double>> tests;
};

class FieldWorkedExample : public ::testing::TestWithParam<WorkedExample> {};

// The data of tests/data/<design>/worked_example (also examples/<design>.txt);
// F and p printed with digits = 15 by R 4.2.2 for
//   latin-square: summary(aov(y ~ row + column + treatment)), the data of
//     Montgomery, Design and Analysis of Experiments (rocket propellant
//     formulations in a 5 x 5 Latin square: SS 330, 68, 150, 128, F 7.73);
//   strip: summary(aov(y ~ A*B + Error(block + block:A + block:B)));
//   split-split: summary(aov(y ~ A*B*C + Error(block/A/B)));
//   multi-environment: the durum wheat trial (examples/multi-environment.csv),
//     summary(aov(yield ~ year + year:block + gen + gen:year, d)) with each
//     F the ratio of its row's mean square to its error's (environments
//     against blocks within them, treatments against their interaction)
//     and p = pf(F, df1, df2, lower.tail = FALSE).
INSTANTIATE_TEST_SUITE_P(
    AgainstR, FieldWorkedExample,
    ::testing::Values(WorkedExample{"latin-square",
                                    {5},
                                    0.01f,
                                    {{"ROWS", 1.593750, 0.2390585368069579},
                                     {"COLUMNS", 3.515625, 0.0403730478890573},
                                     {"TREATMENTS", 7.734375, 0.0025365017900522}}},
                      WorkedExample{"strip",
                                    {3, 4, 3},
                                    0.001f,
                                    {{"FACTOR A", 83.7567567567579, 0.000543905305649241},
                                     {"FACTOR B", 47.6680761099373, 0.00014065122477755},
                                     {"A-B INTERACTIONS", 0.791798107255533, 0.593510804515136}}},
                      WorkedExample{"split-split",
                                    {2, 3, 2, 3},
                                    0.01f,
                                    {{"MAIN-TREATMENT", 14.6329113924053, 0.0620466595839821},
                                     {"SUB-TREATMENT", 46.91836734693842, 3.80839587063201e-05},
                                     {"MAIN-SUB INTERACTIONS", 0.38775510204083, 6.90669766856851e-01},
                                     {"SUB-SUB-TREATMENT", 1.68965517241384e+02, 1.97489307431385e-08},
                                     {"MAIN-SUBSUB INTERACTIONS", 0, 1},
                                     {"SUB-SUBSUB INTERACTIONS", 6.65517241379326, 1.13579278143079e-02},
                                     {"MAIN-SUB-SUBSUB INTERACTIONS", 4.03448275862076, 4.57022472768978e-02}}},
                      WorkedExample{"multi-environment",
                                    {8, 7, 3},
                                    0.001f,
                                    {{"ENVIRONMENTS", 94.7606222152342, 1.59712382277436e-10},
                                     {"BLOCKS WITHIN ENVIRONMENTS", 1.88263392640298, 0.0373827832152863},
                                     {"TREATMENTS", 2.49929102539705, 0.0305783520941294},
                                     {"TREATMENTS x ENVIRONMENTS", 4.43420088936637, 6.77921256587576e-10}}}),
    [](const auto& info) {
        std::string name = info.param.design;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// The report's lines are the golden file's; its figures are R's, rounded.
TEST_P(FieldWorkedExample, ReportIsTheGoldenAndTestsAreRs)
{
    const WorkedExample& c = GetParam();
    const fs::path directory = fs::path(ORVANE_TEST_DATA) / c.design / "worked_example";
    const FieldRun run = RunField(c.design, c.sizes, (directory / "data.txt").string(), c.alpha);
    ASSERT_FALSE(run.stop) << *run.stop;
    const std::vector<std::string> expected = ReadLines(directory / "report.txt");
    EXPECT_EQ(run.lines.size(), expected.size());
    for (std::size_t i = 0; i < std::min(expected.size(), run.lines.size()); ++i)
        ASSERT_EQ(run.lines[i], expected[i]) << "first difference at line " << i + 1;

    ASSERT_TRUE(run.analysis);
    std::vector<std::tuple<std::string, double, double>> tested;
    for (const SourceLine& line : run.analysis->table) {
        if (line.F)
            tested.emplace_back(line.source, *line.F, *line.p);
    }
    ASSERT_EQ(tested.size(), c.tests.size());
    for (std::size_t i = 0; i < tested.size(); ++i) {
        const auto& [source, F, p] = c.tests[i];
        EXPECT_EQ(std::get<0>(tested[i]), source);
        EXPECT_NEAR(std::get<1>(tested[i]), F, 1e-10 * std::max(1.0, F)) << source;
        EXPECT_NEAR(std::get<2>(tested[i]), p, 1e-9 * p + 1e-14) << source;
    }
}

// R's TukeyHSD(aov(y ~ row + column + treatment), "treatment") on the
// Latin square's worked example: the "p adj" of each pair.
TEST(LatinSquare, TukeyPairsAreRs)
{
    const fs::path data = fs::path(ORVANE_TEST_DATA) / "latin-square" / "worked_example" / "data.txt";
    const FieldRun run = RunField("latin-square", {5}, data.string(), 0.01f);
    ASSERT_TRUE(run.analysis);
    const std::vector<double> r{0.0110826731, 0.0684350003, 0.9754380169, 0.7194120835, 0.8204614314,
                                0.0041582900, 0.0944060850, 0.0254304303, 0.4461852310, 0.3966726791};
    // R lists 2-1, 3-1, 4-1, 5-1, 3-2, 4-2, ...: the pairs in the model's order.
    const std::vector<Comparison>& tukey = run.analysis->factors.at(0).tukey;
    ASSERT_EQ(tukey.size(), r.size());
    for (std::size_t i = 0; i < r.size(); ++i)
        EXPECT_NEAR(tukey[i].p, r[i], 1e-8) << tukey[i].a << "-" << tukey[i].b;
}

// Each factor of the strip plot compared with its own error, (a) for A and
// (b) for B, with the mean squares and df of summary(aov(y ~ A*B +
// Error(block + block:A + block:B))): LSD p values are R's 2 * pt(-diff /
// sqrt(2 * MS / count), df); Tukey's are the studentized range's upper tail
// at q = diff / sqrt(MS / count), integrated by mpmath 1.3 at 30 digits
// (quad over s of the chi density times 1 - k * quad(phi(z) * (Phi(z + qs) -
// Phi(z))^(k-1)), dps 18 for B): R's ptukey is off in the fourth digit at 4 df (0.00046474
// for the second pair of A).
TEST(StripPlot, PairsUseTheirFactorsOwnError)
{
    const fs::path data = fs::path(ORVANE_TEST_DATA) / "strip" / "worked_example" / "data.txt";
    const FieldRun run = RunField("strip", {3, 4, 3}, data.string());
    ASSERT_TRUE(run.analysis);
    const FactorAnalysis& a = run.analysis->factors.at(0);
    const FactorAnalysis& b = run.analysis->factors.at(1);
    EXPECT_EQ(a.errorDf, 4);
    EXPECT_EQ(b.errorDf, 6);
    const double aTukey[] = {0.004089288840334, 0.0004640516449592, 0.01107862796002};
    const double aLsd[] = {0.001849741343, 0.000208032262, 0.005057588874};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(a.tukey.at(i).p, aTukey[i], 1e-8) << i;
        EXPECT_NEAR(a.lsd.at(i).p, aLsd[i], 1e-11) << i;
    }
    // Pairs 1-2, 1-3 and 1-4 of B.
    const double bTukey[] = {0.5097317957802, 0.002750979686761, 0.0001648774208691};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(b.tukey.at(i).p, bTukey[i], 1e-8) << i;
}

struct Refusal {
    const char* name;
    std::string design;
    std::vector<std::int32_t> sizes;
    std::string data;
    std::string message;
};

class FieldRefusal : public ::testing::TestWithParam<Refusal> {};

// Layouts that are not Latin squares, sizes that leave an error without
// degrees of freedom and sizes beyond the run's limits stop the run before
// the report's first line; an error mean square of 0 stops it before its table.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldRefusal,
    ::testing::Values(
        Refusal{"TreatmentTwiceInARow", "latin-square", {3}, "1 2 1\n2 3 1\n3 1 2\n1 2 3 4 5 6 7 8 9",
                "treatment 1 is twice in row 1"},
        Refusal{"TreatmentTwiceInAColumn", "latin-square", {3}, "1 2 3\n2 3 1\n1 3 2\n1 2 3 4 5 6 7 8 9",
                "treatment 1 is twice in column 1 (rows 1 and 3)"},
        Refusal{"CodeNotATreatment", "latin-square", {3}, "1 2 3\n2 3 1\n3 1 2.5\n1 2 3 4 5 6 7 8 9",
                "row 3, column 3 holds 2.5, which is not a treatment number 1..3"},
        Refusal{"LatinSquareOfTwo", "latin-square", {2}, "1 2 2 1 1 2 3 4", "(n-1)(n-2)"},
        Refusal{"StripOfOneBlock", "strip", {2, 2, 1}, "1 2 3 4", "at least 2 blocks"},
        Refusal{"StripOfOneLevelOfB", "strip", {2, 1, 2}, "1 2 3 4", "at least 2 levels of B"},
        Refusal{"SplitSplitOfOneSubSub", "split-split", {2, 2, 1, 2}, "1 2 3 4 5 6 7 8",
                "at least 2 sub-sub-treatments"},
        // The run's limits, the layout's codes counted among the numbers read.
        Refusal{"LatinSquareBeyondTheLimit", "latin-square", {2237}, "", "ask for 10008338 numbers"},
        Refusal{"StripPairwiseBeyondTheLimit", "strip", {2, 2001, 2}, "", "a pairwise table of 2001 levels"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(FieldRefusal, StopsBeforeAnyLineNamingTheCause)
{
    const Refusal& c = GetParam();
    const FieldRun run = RunFieldText(c.design, c.sizes, c.data);
    ASSERT_TRUE(run.stop);
    EXPECT_NE(run.stop->find(c.message), std::string::npos) << *run.stop;
    EXPECT_TRUE(run.lines.empty()) << run.lines.front();
}

TEST(FieldDesigns, ZeroErrorMeanSquareNamesItsRows)
{
    // A and B additive in every block: blocks x A and blocks x B leave nothing.
    const FieldRun run = RunFieldText("strip", {2, 2, 2}, "1 2 3 4\n5 6 7 8");
    ASSERT_TRUE(run.stop);
    EXPECT_NE(run.stop->find("the ERROR (A) mean square is 0"), std::string::npos) << *run.stop;
    EXPECT_NE(run.stop->find("FACTOR A"), std::string::npos) << *run.stop;
    EXPECT_EQ(std::find(run.lines.begin(), run.lines.end(), "             TABLE OF VARIANCE ANALYSIS"),
              run.lines.end());
}

// A window's Cancel pressed once the echo is written reaches the model:
// data whose error mean square is 0 would stop the run with that fault once
// the model is made, so a run that stops Cancelled stopped inside it.
TEST(FieldDesigns, CancelReachesTheModelPhase)
{
    struct Case {
        std::string_view design;
        std::vector<std::int32_t> sizes;
        std::string data;
    };
    const Case cases[] = {
        {"latin-square", {3}, "1 2 3\n2 3 1\n3 1 2\n5 5 5\n5 5 5\n5 5 5\n"},
        {"strip", {2, 2, 2}, "1 2 3 4\n5 6 7 8"},
        {"split-split", {2, 2, 2, 3}, "5 5 5 5 5 5 5 5 5 5 5 5\n5 5 5 5 5 5 5 5 5 5 5 5\n"},
    };
    for (const Case& c : cases) {
        // Cancel is set where the line after the sizes' sentence is taken:
        // the run's next check is the model's.
        class CancelAfterSizes final : public LineWriter {
        public:
            void Write(std::string_view line) override
            {
                if (line.empty() && sizesSaid && report != nullptr)
                    report->Follow(&monitor);
                sizesSaid = sizesSaid || line.starts_with("There are ");
            }
            Report* report = nullptr;
            RunMonitor monitor;
            bool sizesSaid = false;
        } writer;
        writer.monitor.cancel = true;
        Report report(".", &writer);
        writer.report = &report;
        RunInputs inputs;
        inputs.sizes = c.sizes;
        inputs.dataFile = "data";
        inputs.dataText = std::make_shared<const std::string>(c.data);
        EXPECT_THROW(RunChecked(*FindDesign(c.design), inputs, report), Cancelled) << c.design;
        EXPECT_TRUE(writer.sizesSaid) << c.design;
    }
}

}  // namespace
}  // namespace orvane::model
