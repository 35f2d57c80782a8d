// The alpha-lattice's and the augmented design's analyses against R 4.2
// (lm and anova, lme4 1.1-31 at the REML optimum: lmer with nloptwrap and
// xtol_abs = 1e-14, ftol_abs = 1e-15, xtol_rel = 1e-14; pbkrtest 0.5.2;
// emmeans 1.8.4 with lmer.df = "asymptotic"). The alpha design is John and
// Williams' 24 entries in 3 replicates of 6 blocks of 4 (1995;
// tests/data/mixed/john_alpha.tsv); the augmented design is the example of
// R's augmentedRCBD package (4 checks in 3 blocks, 8 entries; its y1).
// Heritabilities' v-bar comes from the mixed-model equations' inverse
// solved in R at lmer's components:
//   C = [X'X, X'Z; Z'X, Z'Z + diag(s2e / s2)]; P = s2e C^-1 [gen, gen].
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "designs/catalogue.h"
#include "model/runs/checked_run.h"
#include "model/fits/incomplete_blocks.h"
#include "model/model.h"

namespace orvane::model {
namespace {

void ExpectRelative(double actual, double expected, double tolerance)
{
    EXPECT_NEAR(actual, expected, tolerance * std::abs(expected)) << "expected " << expected;
}

BlockPlots JohnAlpha()
{
    std::ifstream in(ORVANE_TEST_DATA "/mixed/john_alpha.tsv");
    std::string line;
    std::getline(in, line);
    BlockPlots plots;
    std::map<std::string, std::int32_t> blocks;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string plot, r, b, g;
        double value;
        fields >> plot >> r >> b >> g >> value;
        plots.replicate.push_back(std::stoi(r.substr(1)) - 1);
        const auto [at, added] = blocks.emplace(r + b, static_cast<std::int32_t>(blocks.size()));
        plots.block.push_back(at->second);
        plots.treatment.push_back(std::stoi(g.substr(1)) - 1);
        plots.y.push_back(value);
    }
    plots.replicates = 3;
    plots.blocks = 18;
    plots.treatments = 24;
    for (int i = 1; i <= 24; ++i)
        plots.labels.push_back((i < 10 ? "G0" : "G") + std::to_string(i));
    return plots;
}

struct FileRun {
    std::vector<std::string> lines;
    std::optional<std::string> stop;
    std::optional<AccurateAnalysis> analysis;
};

FileRun RunText(std::string_view design, std::vector<std::int32_t> sizes, std::string data, bool random = false)
{
    Report report(".");
    FileRun run;
    RunInputs inputs;
    inputs.sizes = std::move(sizes);
    inputs.dataFile = "data";
    inputs.dataText = std::make_shared<const std::string>(std::move(data));
    inputs.randomTreatments = random;
    try {
        run.analysis = RunChecked(*FindDesign(design), inputs, report);
    } catch (const AnalysisError& error) {
        run.stop = error.what();
    }
    run.lines = report.TakeLines();
    return run;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Row {
    const char* source;
    double ss;
    int df;
    double F;
};

void ExpectTable(const std::vector<BlockSource>& table, const std::vector<Row>& expected)
{
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].source);
        EXPECT_EQ(table[i].source, expected[i].source);
        EXPECT_EQ(table[i].df, expected[i].df);
        ExpectRelative(table[i].ss, expected[i].ss, 1e-9);
        if (expected[i].F > 0)
            ExpectRelative(table[i].F.value_or(0), expected[i].F, 1e-5);  // as anova() prints it
    }
}

TEST(AlphaLatticeTest, IntraBlockTableAndLeastSquaresMeans)
{
    const IncompleteBlocks a = AnalyseAlphaLattice(JohnAlpha(), {});
    // anova(lm(yield ~ rep + rb + gen)) for the treatments (adjusted) and
    // anova(lm(yield ~ rep + gen + rb)) for the blocks (adjusted).
    ExpectTable(a.intraBlock, {{"REPLICATES", 6.135486700833, 2, 36.75570},
                               {"BLOCKS WITHIN REPLICATES (ADJ.)", 3.603599031890, 15, 2.87840},
                               {"TREATMENTS (ADJ.)", 10.061898907724, 23, 5.24153},
                               {"ERROR", 2.587355227276, 31, 0},
                               {"TOTAL", 6.135486700833 + 7.618231424167 + 10.061898907724 + 2.587355227276, 71, 0}});
    // summary(emmeans(lm(yield ~ rb + gen), "gen"))
    ExpectRelative(a.lsMean[0], 5.07597856063956, 1e-9);
    ExpectRelative(a.lsMean[1], 4.47262520078102, 1e-9);
    ExpectRelative(a.lsMean[23], 4.13961141504568, 1e-9);
    ExpectRelative(a.lsSe[23], 0.194727378446449, 1e-8);
}

TEST(AlphaLatticeTest, BluesSedsAndEfficiency)
{
    const IncompleteBlocks a = AnalyseAlphaLattice(JohnAlpha(), {});
    const MixedSummary& m = a.mixed;
    ASSERT_FALSE(m.randomTreatments);
    ASSERT_EQ(m.components.size(), 2u);
    ExpectRelative(m.components[0].variance, 0.0619438777026028, 1e-6);
    // vcov(emmeans(m, "gen")): the mean, least and greatest SED over the 276 pairs
    ASSERT_TRUE(m.sed);
    ExpectRelative(m.sed->mean, 0.264730616002271, 1e-6);
    ExpectRelative(m.sed->min, 0.257450159523077, 1e-6);
    ExpectRelative(m.sed->max, 0.269930251800453, 1e-6);
    // 2 (s2e + s2b) / r over the mean SED^2: (s2e + s2b) / (mean(sed^2) / 2) / 3
    ASSERT_TRUE(m.efficiency);
    ExpectRelative(*m.efficiency, 4.19830582160255 / 3, 1e-6);
    ASSERT_EQ(m.tests.size(), 2u);
    EXPECT_EQ(m.tests[1].method, "Kenward-Roger");
    ExpectRelative(m.tests[1].dfDen, 35.4982606513841, 1e-5);
    ExpectRelative(m.blue[0], 5.10769953000190, 1e-8);
}

TEST(AlphaLatticeTest, RandomTreatmentsGiveBlupsAndBothHeritabilities)
{
    const IncompleteBlocks a = AnalyseAlphaLattice(JohnAlpha(), {.randomTreatments = true});
    const MixedSummary& m = a.mixed;
    // lmer(yield ~ rep + (1 | gen) + (1 | rb)): as.data.frame(VarCorr(m))
    ASSERT_EQ(m.components.size(), 3u);
    ExpectRelative(m.components[0].variance, 0.1429019740004565, 1e-5);
    ExpectRelative(m.components[1].variance, 0.0702183177888885, 1e-5);
    ExpectRelative(m.components[2].variance, 0.0816171737761857, 1e-5);
    // ranef(m)$gen; mean(summary(emmeans(m, "rep"))$emmean)
    ASSERT_EQ(m.blup.size(), 24u);
    ExpectRelative(m.blup[0], 0.50118364689446282, 1e-5);
    ExpectRelative(m.blup[2], -0.78456261582537623, 1e-5);
    ExpectRelative(m.overallMean, 4.47951666666668, 1e-9);
    ExpectRelative(m.heritabilityStandard.value_or(0), 0.840067646454783, 1e-5);
    ExpectRelative(m.meanBlupDifferenceVariance, 0.0545503784375639, 1e-5);
    ExpectRelative(m.heritabilityCullis.value_or(0), 0.809133572789591, 1e-5);
    EXPECT_FALSE(m.efficiency);
}

// The blocks' variance at its boundary leaves the design exactly as
// precise as complete blocks: efficiency 1 (R: 2 (s2e + s2b) / 3 over
// mean(sed^2) from vcov(emmeans(m0, "gen", lmer.df = "asymptotic")) on the
// flattened yields, 1 to the last digit; exact, as the fit is then
// ordinary least squares without blocks).
TEST(AlphaLatticeTest, BlockVarianceOnTheBoundaryGivesEfficiencyOne)
{
    BlockPlots plots = JohnAlpha();
    std::ifstream in(ORVANE_TEST_DATA "/mixed/john_alpha_flattened.tsv");
    std::string line;
    std::getline(in, line);
    for (double& y : plots.y) {
        std::getline(in, line);
        y = std::stod(line.substr(line.rfind('\t') + 1));
    }
    const IncompleteBlocks a = AnalyseAlphaLattice(plots, {});
    EXPECT_TRUE(a.mixed.components[0].boundary);
    EXPECT_EQ(a.mixed.components[0].variance, 0.0);
    ExpectRelative(a.mixed.efficiency.value_or(0), 1.0, 1e-9);
    ExpectRelative(a.mixed.sed->mean, 0.224336971288273, 1e-7);
}

// Tukey's p of a pair from its own SED at the treatments' Kenward-Roger df
// (35.498, floored to 35): in R, with V = vcov(emmeans(m, "gen",
// lmer.df = "asymptotic")) and b the BLUEs,
//   ptukey(abs(b[j] - b[i]) / sqrt(V[i,i] + V[j,j] - 2 V[i,j]) * sqrt(2), 24, 35, lower.tail = FALSE)
TEST(AlphaLatticeTest, ComparisonsUseEachPairsOwnSed)
{
    const FileRun run =
        RunText("alpha-lattice", {24, 4, 3}, FileText(ORVANE_TEST_DATA "/alpha-lattice/john_alpha.txt"));
    ASSERT_TRUE(run.analysis) << run.stop.value_or("");
    const FactorAnalysis& blues = run.analysis->factors.at(0);
    EXPECT_EQ(blues.errorDf, 35);
    const struct {
        int a, b;
        double diff, tukey, lsd;
    } pairs[] = {{1, 3, -1.60849987817887, 0.000166880374513734, 7.7431806000616e-07},
                 {1, 9, -1.60551847550345, 8.92177703974983e-05, 4.05420875775393e-07},
                 {5, 20, -0.997225228556234, 0.0581107553725306, 0.000449461315881801}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::to_string(pair.a) + " " + std::to_string(pair.b));
        const auto found = std::find_if(blues.tukey.begin(), blues.tukey.end(),
                                        [&](const Comparison& c) { return c.a == pair.a && c.b == pair.b; });
        ASSERT_NE(found, blues.tukey.end());
        ExpectRelative(found->diff, pair.diff, 1e-7);
        ExpectRelative(found->p, pair.tukey, 1e-3);  // ptukey's own accuracy
        ExpectRelative(blues.lsd[static_cast<std::size_t>(found - blues.tukey.begin())].p, pair.lsd, 1e-5);
    }
    // x9 and x1 differ at 0.05; x5 and x20 do not: no letter in common, one shared.
    auto share = [&](int a, int b) {
        for (char c : blues.tukeyLetters[static_cast<std::size_t>(a - 1)])
            if (blues.tukeyLetters[static_cast<std::size_t>(b - 1)].find(c) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_FALSE(share(1, 9));
    EXPECT_TRUE(share(5, 20));
}

BlockPlots AugmentedExample()
{
    // augmentedRCBD's example: treatments 1-4 the checks.
    const int block[] = {1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3};
    const int trt[] = {1, 2, 3, 4, 7, 11, 12, 1, 2, 3, 4, 5, 9, 1, 2, 3, 4, 8, 6, 10};
    const double y[] = {92, 79, 87, 81, 96, 89, 82, 79, 81, 81, 91, 79, 78, 83, 77, 78, 78, 70, 75, 74};
    BlockPlots plots;
    for (int i = 0; i < 20; ++i) {
        plots.replicate.push_back(0);
        plots.block.push_back(block[i] - 1);
        plots.treatment.push_back(trt[i] - 1);
        plots.y.push_back(y[i]);
    }
    plots.blocks = 3;
    plots.treatments = 12;
    plots.checks = 4;
    for (int i = 1; i <= 12; ++i)
        plots.labels.push_back(std::to_string(i));
    return plots;
}

TEST(AugmentedTest, IntraBlockTableAdjustedMeansAndTheFourSeds)
{
    const IncompleteBlocks a = AnalyseAugmented(AugmentedExample(), {});
    // anova(lm(y ~ trt + blk)) for the blocks; anova(lm(y ~ blk + ce + chk +
    // ent)) for the split (ce: check or entry; chk: the checks apart, the
    // entries one level; ent: the entries apart, the checks one level);
    // anova(lm(y ~ blk + trt)) for the treatments.
    ExpectTable(a.intraBlock, {{"BLOCKS (ADJ.)", 69.5, 2, 1.28836},
                               {"TREATMENTS (ADJ.)", 285.0952380952, 11, 0.96091},
                               {"CHECKS", 52.9166666667, 3, 0.65396},
                               {"ENTRIES", 215.1685714286, 7, 1.13963},
                               {"CHECKS VS ENTRIES", 17.01, 1, 0.63065},
                               {"ERROR", 161.8333333333, 6, 0},
                               {"TOTAL", 360.0714285714 + 285.0952380952 + 161.8333333333, 19, 0}});
    // Exact: each entry less its block's check mean, plus the mean of the checks (82.25).
    const struct {
        int treatment;
        double mean;
    } adjusted[] = {{1, 84.6666666666667}, {4, 83.3333333333333}, {5, 78.25}, {6, 78.25}, {7, 93.5}, {8, 73.25}, {12, 79.5}};
    for (const auto& [treatment, mean] : adjusted)
        ExpectRelative(a.adjustedMean[static_cast<std::size_t>(treatment - 1)], mean, 1e-12);
    // The formulas at MSE = 161.8333 / 6, b = 3, c = 4, computed in R.
    ASSERT_TRUE(a.augmentedSed);
    ExpectRelative(a.augmentedSed->checks, 4.2404576971692, 1e-10);
    ExpectRelative(a.augmentedSed->entriesSameBlock, 7.34468817884357, 1e-10);
    ExpectRelative(a.augmentedSed->entriesDifferentBlocks, 8.21161102071668, 1e-10);
    ExpectRelative(a.augmentedSed->entryCheck, 6.3606865457538, 1e-10);
}

TEST(AugmentedTest, MixedModelWithFixedOrRandomEntries)
{
    {
        // lmer(y ~ trt + (1 | blk)); KRmodcomp against y ~ 1 + (1 | blk)
        const IncompleteBlocks a = AnalyseAugmented(AugmentedExample(), {});
        const MixedSummary& m = a.mixed;
        ExpectRelative(m.components[0].variance, 1.94444441939687, 1e-5);
        ExpectRelative(m.components[1].variance, 26.97222224281592, 1e-6);
        ExpectRelative(m.logLikelihood, -26.98133500449, 1e-8);
        ASSERT_EQ(m.tests.size(), 1u);
        ExpectRelative(m.tests[0].dfDen, 5.62046445453896, 1e-4);
        ExpectRelative(m.tests[0].F, 1.0839813459702, 1e-5);
        ExpectRelative(m.blue[4], 78.8321342943438, 1e-7);
        ExpectRelative(m.blueSe[4], 5.35037647360076, 1e-6);
        // vcov(emmeans(m, "trt", lmer.df = "asymptotic")) over the 66 pairs
        ExpectRelative(m.sed->mean, 6.51390405024987, 1e-6);
        ExpectRelative(m.sed->max, 7.54737825775076, 1e-6);
    }
    {
        // lmer(y ~ grp + (1 | trt) + (1 | blk)), grp the checks apart and the entries one level
        const IncompleteBlocks a = AnalyseAugmented(AugmentedExample(), {.randomTreatments = true});
        const MixedSummary& m = a.mixed;
        ExpectRelative(m.components[0].variance, 10.5169731412812, 1e-5);
        ExpectRelative(m.components[1].variance, 17.6873512610457, 1e-5);
        ExpectRelative(m.components[2].variance, 24.8361046716801, 1e-5);
        ExpectRelative(m.logLikelihood, -51.4897204511907, 1e-8);
        ASSERT_EQ(m.predicted.size(), 8u);
        EXPECT_EQ(m.predicted[2], "7");
        ExpectRelative(m.blup[2], 3.53087926118204, 1e-4);
        ExpectRelative(m.blup[0], -0.426555999660196, 1e-4);
        ExpectRelative(m.overallMean, 80.3815421166917, 1e-7);
        ExpectRelative(m.heritabilityStandard.value_or(0), 0.297483947420991, 1e-5);
        ExpectRelative(m.heritabilityCullis.value_or(0), 0.27594326441698, 1e-4);
    }
}

// The data files read the same plots as the tables above: the figures from
// R's fits come out of the runs.
TEST(IncompleteBlockRunTest, DataFilesGiveTheFiguresOfTheirPlots)
{
    const FileRun alpha =
        RunText("alpha-lattice", {24, 4, 3}, FileText(ORVANE_TEST_DATA "/alpha-lattice/john_alpha.txt"));
    ASSERT_TRUE(alpha.analysis) << alpha.stop.value_or("");
    const std::string json = ToJson(*alpha.analysis);
    EXPECT_NE(json.find("\"method\": \"REML\""), std::string::npos);
    EXPECT_NE(json.find("\"efficiency\": 1.3994"), std::string::npos);
    // summary(emmeans(m, "gen", lmer.df = "asymptotic")): G01's BLUE
    const FactorAnalysis& blues = alpha.analysis->factors.at(0);
    ExpectRelative(blues.levels.at(0).mean, 5.10769953000190, 1e-8);
    ASSERT_EQ(blues.tukeyLetters.size(), 24u);

    const FileRun augmented = RunText("augmented", {4, 8, 3}, FileText(ORVANE_TEST_DATA "/augmented/example.txt"), true);
    ASSERT_TRUE(augmented.analysis) << augmented.stop.value_or("");
    const std::string aug = ToJson(*augmented.analysis);
    EXPECT_NE(aug.find("\"entries_different_blocks\": 8.2116110207"), std::string::npos);
    EXPECT_NE(aug.find("\"cullis\": 0.2759"), std::string::npos);
    EXPECT_NE(aug.find("{\"label\": \"7\", \"mean\": 93.5}"), std::string::npos);
}

// Every fault is refused before the report's first line, naming where it is.
TEST(IncompleteBlockRunTest, RefusalsNameThePlotOrBlock)
{
    // 4 treatments in blocks of 2, 2 replicates: block lines of code, value pairs.
    const std::string good = "1 5 2 6\n3 7 4 8\n2 6 3 7\n4 9 1 5\n";
    ASSERT_TRUE(RunText("alpha-lattice", {4, 2, 2}, good).analysis);
    const struct {
        const char* design;
        std::vector<std::int32_t> sizes;
        std::string data, message;
    } cases[] = {
        {"alpha-lattice", {4, 2, 2}, "1 5 2 6\n3 7 4 8\n2 6 3 7\n4 9 2 5\n",
         "plot 2 of block 2 in replicate 2 holds treatment 2 a second time"},
        {"alpha-lattice", {4, 2, 2}, "1 5 2 6\n3 7 4 8\n2 6 3 7\n4 9 5 5\n", "treatment code 5, not one of 1 to 4"},
        {"alpha-lattice", {10, 4, 2}, good, "not a multiple of k = 4"},
        {"augmented", {2, 2, 2}, "3 1 5 2 6 3 9\n2 1 4 4 7\n", "block 2 lacks check 2"},
        {"augmented", {2, 2, 2}, "3 1 5 2 6 3 9\n3 1 4 2 7 3 8\n", "holds entry 3, already in block 1"},
        {"augmented", {2, 2, 2}, "3 1 5 2 6 3 9\n2 1 4 2 7\n", "the blocks hold 5 plots, not the 6"},
        {"augmented", {2, 2, 2}, "3 1 5 1 6 3 9\n3 1 4 2 7 4 8\n", "holds check 1 a second time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const FileRun run = RunText(c.design, c.sizes, c.data);
        ASSERT_TRUE(run.stop);
        EXPECT_NE(run.stop->find(c.message), std::string::npos) << *run.stop;
        EXPECT_TRUE(run.lines.empty()) << run.lines.front();
    }
}

}  // namespace
}  // namespace orvane::model
