// Transformations of the responses and the rank tests, against R on published
// data sets: R 4.2's InsectSprays (Beall 1942), warpbreaks (Tippett 1950)
// and friedman.test's RoundingTimes (Hollander and Wolfe 1973, p. 140).
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/runs/checked_run.h"
#include "model/internal.h"
#include "model/outputs/result_tables.h"
#include "model/model.h"
#include "model/outputs/result_tables.h"

namespace orvane::model {
namespace {

// InsectSprays$count: six sprays (A to F) of twelve counts, spray after spray.
const std::vector<double> kInsectSprays{
    10, 7,  20, 14, 14, 12, 10, 23, 17, 20, 14, 13, 11, 17, 21, 11, 16, 14, 17, 17, 19, 21, 7,  13,
    0,  1,  7,  2,  3,  1,  2,  1,  3,  0,  1,  4,  3,  5,  12, 6,  4,  3,  5,  5,  5,  5,  2,  4,
    3,  5,  3,  5,  3,  6,  1,  1,  3,  2,  6,  4,  11, 9,  15, 22, 15, 16, 13, 10, 26, 26, 24, 13};

// RoundingTimes: 22 players (blocks) by 3 methods, read method after method
// as the block design reads treatment after treatment.
std::vector<double> RoundingTimes()
{
    const double byPlayer[22][3] = {
        {5.40, 5.50, 5.55}, {5.85, 5.70, 5.75}, {5.20, 5.60, 5.50}, {5.55, 5.50, 5.40}, {5.90, 5.85, 5.70},
        {5.45, 5.55, 5.60}, {5.40, 5.40, 5.35}, {5.45, 5.50, 5.35}, {5.25, 5.15, 5.00}, {5.85, 5.80, 5.70},
        {5.25, 5.20, 5.10}, {5.65, 5.55, 5.45}, {5.60, 5.35, 5.45}, {5.05, 5.00, 4.95}, {5.50, 5.50, 5.40},
        {5.45, 5.55, 5.50}, {5.55, 5.55, 5.35}, {5.45, 5.50, 5.55}, {5.50, 5.45, 5.25}, {5.65, 5.60, 5.40},
        {5.70, 5.65, 5.55}, {6.30, 6.30, 6.25}};
    std::vector<double> values;
    for (int method = 0; method < 3; ++method) {
        for (const auto& player : byPlayer)
            values.push_back(player[method]);
    }
    return values;
}

AccurateAnalysis Analysed(std::string_view design, std::vector<std::int32_t> sizes, const std::vector<double>& values,
                          std::string transform = {})
{
    ModelInputs inputs{design, std::move(sizes), values, 0.05, {}};
    inputs.options.transform = std::move(transform);
    return Analyse(inputs);
}

const RankPair& Pair(const RankTest& test, std::int32_t a, std::int32_t b)
{
    for (const RankPair& pair : test.pairs) {
        if (pair.a == a && pair.b == b)
            return pair;
    }
    throw std::runtime_error("no pair " + std::to_string(a) + "-" + std::to_string(b));
}

TEST(RankTests, KruskalWallisAndDunnMatchR)
{
    const AccurateAnalysis analysis = Analysed("complete", {6, 12}, kInsectSprays);
    ASSERT_TRUE(analysis.rankTest);
    const RankTest& test = *analysis.rankTest;
    // kruskal.test(count ~ spray, data = InsectSprays)
    EXPECT_EQ(test.name, "kruskal_wallis");
    EXPECT_NEAR(test.statistic, 54.6913446223714, 1e-10);
    EXPECT_EQ(test.df, 5);
    EXPECT_NEAR(test.p / 1.51084443941851e-10, 1, 1e-8);
    EXPECT_NEAR(test.rankFigures[2], 11.4583333333333, 1e-10);
    // Dunn, A against C, in R: r <- rank(count); t <- table(count);
    // S2 <- N*(N+1)/12 - sum(t^3-t)/(12*(N-1)); (mean rank C - mean rank A) /
    // sqrt(S2*(2/12)); p.adjust(2*pnorm(-abs(z)) of all 15 pairs, "holm").
    EXPECT_NEAR(Pair(test, 1, 3).statistic, -4.77407760665459, 1e-10);
    EXPECT_NEAR(Pair(test, 1, 3).p / 2.34692588071616e-05, 1, 1e-8);
    EXPECT_NEAR(Pair(test, 1, 2).p, 1, 1e-12);                    // Holm caps at 1
    EXPECT_NEAR(Pair(test, 3, 4).p, 0.585708956559377, 1e-10);  // C against D
    // A, B and F are alike, C, D and E set apart from them.
    EXPECT_EQ(test.letters[0], test.letters[1]);
    EXPECT_EQ(test.letters[0], test.letters[5]);
    EXPECT_EQ(test.letters[2].find(test.letters[0]), std::string::npos);

    // A lost value is left out: kruskal.test(count ~ spray, data = InsectSprays[-1, ]).
    std::vector<double> lost = kInsectSprays;
    lost[0] = std::nan("");
    const std::optional<RankTest> without = detail::RankTestOf({"complete", {6, 12}, lost, 0.05, {}});
    ASSERT_TRUE(without);
    EXPECT_NEAR(without->statistic, 54.0165666684523, 1e-10);
    EXPECT_EQ(without->counts[0], 11);
}

TEST(RankTests, FriedmanAndConoverMatchR)
{
    const AccurateAnalysis analysis = Analysed("block", {3, 22}, RoundingTimes());
    ASSERT_TRUE(analysis.rankTest);
    const RankTest& test = *analysis.rankTest;
    // friedman.test(RoundingTimes): 11.143, df 2, p 0.003805
    EXPECT_EQ(test.name, "friedman");
    EXPECT_NEAR(test.statistic, 11.1428571428571, 1e-10);
    EXPECT_EQ(test.df, 2);
    EXPECT_NEAR(test.p, 0.00380504077551136, 1e-13);
    EXPECT_EQ(test.rankFigures, (std::vector<double>{53, 47, 32}));
    // Conover (1999, sec. 5.8) in R: r <- t(apply(RoundingTimes, 1, rank));
    // A <- sum(r^2); R <- colSums(r); s2 <- 2*(b*A - sum(R^2))/((b-1)*(k-1));
    // (R[3]-R[1])/sqrt(s2); p.adjust(2*pt(-abs(t), 42) of the 3 pairs, "holm").
    EXPECT_NEAR(Pair(test, 1, 3).statistic, -3.66356917915232, 1e-10);
    EXPECT_NEAR(Pair(test, 1, 3).p, 0.00207436042825609, 1e-12);
    EXPECT_NEAR(Pair(test, 1, 2).p, 0.30120902143937028, 1e-11);
    EXPECT_NEAR(Pair(test, 2, 3).p, 0.02456571469579783, 1e-11);
    EXPECT_EQ(test.letters, (std::vector<std::string>{"a", "a", "b"}));

    // A block with a lost value is left out whole: friedman.test(RoundingTimes[1:21, ]).
    std::vector<double> lost = RoundingTimes();
    lost[2 * 22 + 21] = std::nan("");
    const std::optional<RankTest> without = detail::RankTestOf({"block", {3, 22}, lost, 0.05, {}});
    ASSERT_TRUE(without);
    EXPECT_NEAR(without->statistic, 9.85185185185185, 1e-10);
    EXPECT_NEAR(without->p, 0.00725600464560742, 1e-13);
    ASSERT_EQ(without->notes.size(), 1u);
    EXPECT_NE(without->notes[0].find("1 of the 22 blocks"), std::string::npos) << without->notes[0];
}

TEST(Transform, BoxCoxLambdaAndIntervalMatchR)
{
    // warpbreaks as the two-factor design reads it: wool (A), replication,
    // tension (B: L, M, H).
    const double breaks[2][3][9] = {{{26, 30, 54, 25, 70, 52, 51, 26, 67},
                                     {18, 21, 29, 17, 12, 18, 35, 30, 36},
                                     {36, 21, 24, 18, 10, 43, 28, 15, 26}},
                                    {{27, 14, 29, 19, 29, 31, 41, 20, 44},
                                     {42, 26, 19, 16, 39, 28, 21, 39, 29},
                                     {20, 21, 24, 17, 13, 15, 15, 16, 28}}};
    std::vector<double> values;
    for (int wool = 0; wool < 2; ++wool) {
        for (int rep = 0; rep < 9; ++rep) {
            for (int tension = 0; tension < 3; ++tension)
                values.push_back(breaks[wool][tension][rep]);
        }
    }
    // R: fit <- lm(breaks ~ wool*tension, warpbreaks); MASS::boxcox(fit,
    // lambda = seq(-3, 3, 0.001)) peaks at -0.033; L(la) = -n/2 log(RSS/n) +
    // (la-1) sum(log y) with RSS <- sum(qr.resid(qr(model.matrix(fit)),
    // (y^la-1)/la)^2): optimize(L, c(-3, 3), maximum = TRUE) -0.0333473,
    // uniroot(L(la) - (L(max) - qchisq(.95, 1)/2)) -0.574438 and 0.498221.
    const AccurateAnalysis analysis = Analysed("two-factor", {2, 3, 9}, values, "boxcox");
    ASSERT_TRUE(analysis.transformation);
    EXPECT_NEAR(*analysis.transformation->lambda, -0.033, 1e-9);
    EXPECT_NEAR(*analysis.transformation->lambdaLower, -0.574, 1e-9);
    EXPECT_NEAR(*analysis.transformation->lambdaUpper, 0.498, 1e-9);
    // The back-transformed mean of wool A by hand: (lambda mean + 1)^(1/lambda).
    const FactorAnalysis& wool = analysis.factors.at(0);
    EXPECT_NEAR(*wool.levels[0].backTransformed, std::pow(-0.033 * wool.levels[0].mean + 1, 1 / -0.033), 1e-12);
    const std::string json = ToJson(analysis);
    EXPECT_NE(json.find("\"transform\": {\"name\": \"boxcox\", \"lambda\": -0.033, \"lambda_lower\": -0.574, "
                        "\"lambda_upper\": 0.498}"),
              std::string::npos);

    // The manual's 5 x 5 Latin square (examples/latin-square.txt): its layout
    // codes are no responses. R: trt <- factor(v[1:25]); y <- v[26:50];
    // X <- model.matrix(~ row + col + trt), L and optimize as above: -1.00255,
    // interval -2.24572 to 0.262242.
    const std::vector<double> square{1,  2,  3,  4,  5,  2,  3,  4,  5,  1,  3,  4,  5,  1,  2,  4,  5,
                                     1,  2,  3,  5,  1,  2,  3,  4,  24, 20, 19, 24, 24, 17, 24, 30, 27,
                                     36, 18, 38, 26, 27, 21, 26, 31, 26, 23, 22, 22, 30, 20, 29, 31};
    const AccurateAnalysis latin = Analysed("latin-square", {5}, square, "boxcox");
    EXPECT_NEAR(*latin.transformation->lambda, -1.003, 1e-9);
    EXPECT_NEAR(*latin.transformation->lambdaLower, -2.246, 1e-9);
    EXPECT_NEAR(*latin.transformation->lambdaUpper, 0.262, 1e-9);
}

TEST(Transform, SqrtOfCountsAnalysesTheRootsAndBringsMeansBack)
{
    const AccurateAnalysis plain = Analysed("complete", {6, 12}, kInsectSprays);
    // The raw counts' spread grows with their mean: Levene rejects.
    EXPECT_NE(plain.transformSuggestion.find("(sqrt"), std::string::npos) << plain.transformSuggestion;

    const AccurateAnalysis roots = Analysed("complete", {6, 12}, kInsectSprays, "sqrt");
    // summary(aov(sqrt(count) ~ spray, data = InsectSprays))
    EXPECT_NEAR(roots.table.at(0).ss, 88.4378723597, 1e-9);
    EXPECT_NEAR(roots.table.at(1).ss, 26.0579775604, 1e-9);
    // mean(sqrt(count[spray == "A"]))^2
    EXPECT_NEAR(*roots.factors.at(0).levels[0].backTransformed, 14.142701991406, 1e-11);
    EXPECT_TRUE(roots.transformSuggestion.empty());
    // The ranks do not change under a rising transformation.
    EXPECT_NEAR(roots.rankTest->statistic, 54.6913446223714, 1e-10);

    const std::vector<std::string> text = FurtherText(roots);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text[2].rfind("TRANSFORMED DATA: these further analyses are of sqrt(y)", 0), 0u) << text[2];
}

TEST(Transform, ValuesOutsideItsDomainAreNamedAndTheReportStaysWhole)
{
    struct Case {
        std::string transform;
        std::vector<double> values;
        std::string message;
    };
    const std::vector<Case> cases{
        {"log", kInsectSprays, "the log transformation needs values above 0, but number 25 of the data is 0"},
        {"arcsine", {0.1, 0.2, 0.3, 1.5}, "needs proportions from 0 to 1, but number 4 of the data is 1.5"},
        {"arcsine-percent", {10, -2, 30, 40}, "needs percentages from 0 to 100, but number 2 of the data is -2"},
        {"sqrt", {1, 2, -3, 4}, "the sqrt transformation needs values of 0 or more, but number 3"},
        {"cube", {1, 2, 3, 4}, "there is no transformation called \"cube\""}};
    for (const Case& c : cases) {
        const std::int32_t n = c.values.size() == 4 ? 2 : 6, m = c.values.size() == 4 ? 2 : 12;
        try {
            Analysed("complete", {n, m}, c.values, c.transform);
            ADD_FAILURE() << c.transform << " took the values";
        } catch (const ModelError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }

    // Through a whole run: the report is written, the further analyses are not.
    std::string text;
    for (const double count : kInsectSprays)
        text += std::to_string(static_cast<int>(count)) + "\n";
    RunInputs inputs;
    inputs.sizes = {6, 12};
    inputs.dataFile = "InsectSprays";
    inputs.dataText = std::make_shared<const std::string>(text);
    Report report(".");
    const std::optional<AccurateAnalysis> analysis =
        RunChecked(*FindDesign("complete"), inputs, report, {}, true, nullptr, {.transform = "log"});
    EXPECT_FALSE(analysis);
    EXPECT_FALSE(report.PrintedTable().empty());
    ASSERT_FALSE(report.Warnings().empty());
    EXPECT_NE(report.Warnings().back().find("could not be made: the log transformation needs values above 0, but "
                                            "number 25 of the data is 0"),
              std::string::npos)
        << report.Warnings().back();
}

TEST(Transform, LevelCodesStayAsTheyAre)
{
    // Were the codes transformed too, the layout would be refused or read
    // otherwise.
    struct Case {
        std::string design;
        std::vector<std::int32_t> sizes;
        std::vector<double> values;
        std::size_t codes, period;  // the first `codes` of every `period` values; period 0: of all
    };
    const std::vector<Case> cases{
        // A 3 x 3 Latin square: the layout's codes, then the yields.
        {"latin-square", {3}, {1, 2, 3, 2, 3, 1, 3, 1, 2, 10, 12, 15, 14, 11, 20, 18, 16, 9}, 9, 0},
        // The orthogonal worked example (tests/data/orthogonal): in each of
        // the 9 rows 4 columns' codes, then 2 replications.
        {"orthogonal",
         {9, 3, 3, 4, 2},
         {1, 1, 1, 1, 20, 21, 1, 2, 2, 2, 23, 22, 1, 3, 3, 3, 26, 27, 2, 1, 2, 3, 25, 24, 2, 2, 3, 1, 31, 32,
          2, 3, 1, 2, 26, 25, 3, 1, 3, 2, 33, 34, 3, 2, 1, 3, 30, 29, 3, 3, 2, 1, 31, 30},
         4,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.design);
        const AccurateAnalysis analysis = Analysed(c.design, c.sizes, c.values, "log");
        std::vector<double> logs(c.values.begin(), c.values.end());
        for (std::size_t i = 0; i < logs.size(); ++i) {
            if ((c.period == 0 ? i : i % c.period) >= c.codes)
                logs[i] = std::log(logs[i]);
        }
        const AccurateAnalysis direct = Analysed(c.design, c.sizes, logs);
        ASSERT_EQ(analysis.table.size(), direct.table.size());
        ASSERT_FALSE(analysis.table.empty());
        for (std::size_t i = 0; i < analysis.table.size(); ++i)
            EXPECT_NEAR(analysis.table[i].ss, direct.table[i].ss, 1e-12) << analysis.table[i].source;
    }
}

// The checks say when they cannot tell, and a suggestion rests on evidence.
// Box-Cox of three treatments of five values crowded below 100: R's
// MASS::boxcox(lm(y ~ trt), lambda = seq(-3, 40, 0.01)) rises to the end
// of its range (40), and on [-3, 3] its maximum is at 3; shapiro.test of
// the residuals gives W 0.793, p 0.003.
TEST(Suggestions, BoxCoxAtTheEdgeOfItsSearchIsFlaggedWithNoInterval)
{
    const std::vector<double> y{99.2, 98.1, 99.6, 94.0, 99.8, 97.5, 99.0, 99.7, 90.2, 99.4, 99.9, 98.8, 96.0, 99.5, 99.1};
    ModelInputs inputs{"complete", {3, 5}, y, 0.05, {}};
    const detail::BoxCoxFit fit = detail::FitBoxCox(inputs);
    EXPECT_TRUE(fit.atEdge);
    EXPECT_EQ(fit.lambda, 3);
    EXPECT_TRUE(std::isnan(fit.lower) && std::isnan(fit.upper));
    const AccurateAnalysis plain = Analysed("complete", {3, 5}, y);
    ASSERT_TRUE(plain.assumptions.shapiroWilk);
    EXPECT_LT(plain.assumptions.shapiroWilk->p, 0.05);
    EXPECT_NE(plain.transformSuggestion.find("at the edge of its search (3)"), std::string::npos)
        << plain.transformSuggestion;
    EXPECT_EQ(plain.transformSuggestion.find("try"), std::string::npos) << plain.transformSuggestion;
    const AccurateAnalysis transformed = Analysed("complete", {3, 5}, y, "boxcox");
    ASSERT_TRUE(transformed.transformation);
    EXPECT_EQ(transformed.transformation->lambda, 3);
    EXPECT_FALSE(transformed.transformation->lambdaLower || transformed.transformation->lambdaUpper);
}

// With two values a group, both lie as far from their median: Levene's
// distances are equal within every group and its F is 0/0.
TEST(Suggestions, LeveneOfPairsCannotBeMade)
{
    const AccurateAnalysis a =
        Analysed("complete", {6, 2}, {10.1, 12.3, 11.0, 11.4, 9.8, 13.9, 12.2, 12.0, 10.5, 14.6, 11.7, 11.1});
    EXPECT_FALSE(a.assumptions.levene);
    const auto said = std::find_if(a.assumptions.notes.begin(), a.assumptions.notes.end(),
                                   [](const std::string& note) { return note.find("0/0") != std::string::npos; });
    EXPECT_NE(said, a.assumptions.notes.end());
}

// A 3 x 3 Latin square leaves 2 error df: shapiro.test of the residuals of
// lm(y ~ row + column + treatment) rejects (W 0.617, p 0.00015), but two
// df tell little, and nothing is suggested.
TEST(Suggestions, FewErrorDfSayTheyTellLittleAndSuggestNothing)
{
    const AccurateAnalysis a =
        Analysed("latin-square", {3}, {1, 2, 3, 2, 3, 1, 3, 1, 2, 10, 11, 12, 11, 12, 10, 12, 10, 40});
    const auto said = std::find_if(a.assumptions.notes.begin(), a.assumptions.notes.end(), [](const std::string& note) {
        return note.find("rest on 2 error degrees of freedom") != std::string::npos;
    });
    EXPECT_NE(said, a.assumptions.notes.end());
    EXPECT_TRUE(a.transformSuggestion.empty()) << a.transformSuggestion;
}

// OrchardSprays (R's datasets; Finney 1955): volume decreases under eight
// sprays, read spray after spray as eight replications. Whole numbers whose
// variance grows about as the mean squared (the slope of log variance on
// log mean over the sprays is 1.55 in R), not as counts' does; shapiro.test
// of the one-way residuals rejects (W 0.922, p 0.0006), and
// MASS::boxcox(lm(decrease ~ treatment), lambda = seq(-3, 3, 0.001)) has its
// maximum at 0.103 with the 95 % interval -0.069 to 0.293, which holds 0.
TEST(Suggestions, WholeNumbersAreCountsOnlyOnEvidence)
{
    const AccurateAnalysis a = Analysed(
        "complete", {8, 8},
        {12, 4,  5,  5,  4,  2,  3,   2,  8,  6,   8,  14, 4,  7,  10, 4,  84, 29, 13, 9,  17, 16,
         15, 19, 57, 28, 39, 36, 22,  27, 20, 51,  43, 95, 114, 39, 51, 55, 47, 61, 87, 114, 44, 57,
         20, 90, 69, 71, 80, 72, 60,  77, 92, 24,  72, 71, 130, 72, 127, 69, 86, 81, 81, 76});
    EXPECT_EQ(a.transformSuggestion.find("count"), std::string::npos) << a.transformSuggestion;
    EXPECT_NE(a.transformSuggestion.find("try the logarithm (log)"), std::string::npos) << a.transformSuggestion;
}

// A Latin square has no rank test to point to: examples/latin-square.txt
// with one value 0 and one 90, whose residuals shapiro.test rejects (W 0.915,
// p 0.040 for lm(y ~ row + column + treatment)).
TEST(Suggestions, NameOnlyWhatTheDesignHas)
{
    std::vector<double> values{1, 2, 3, 4, 5, 2, 3, 4, 5, 1, 3, 4, 5, 1, 2, 4, 5, 1, 2, 3, 5, 1, 2, 3, 4,
                               24, 20, 19, 24, 24, 17, 90, 30, 27, 36, 18, 38, 0, 27, 21, 26, 31, 26, 23, 22, 22,
                               30, 20, 29, 31};
    const AccurateAnalysis a = Analysed("latin-square", {5}, values);
    EXPECT_FALSE(a.rankTest);
    EXPECT_NE(a.transformSuggestion.find("values of 0 or below"), std::string::npos) << a.transformSuggestion;
    EXPECT_EQ(a.transformSuggestion.find("rank test"), std::string::npos) << a.transformSuggestion;
}

}  // namespace
}  // namespace orvane::model
