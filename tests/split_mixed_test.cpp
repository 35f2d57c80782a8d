// The split design's mixed model (--reml) against R 4.2 on Yates' oats
// (MASS::oats: varieties Golden.rain, Marvellous, Victory as main plots,
// nitrogen 0, 0.2, 0.4, 0.6 cwt as sub-plots, in 6 blocks), whole and less
// the sub-plot of block I, Victory, 0 cwt (71 observations):
//   m <- lmerTest::lmer(Y ~ V * N + (1 | B) + (1 | B:V), data, REML = TRUE)
//   as.data.frame(VarCorr(m)); logLik(m); anova(m, ddf = "Kenward-Roger")
//   summary(emmeans(m, ~ V:N, lmer.df = "asymptotic"))
// (lme4 1.1-31, lmerTest 3.1-3, pbkrtest 0.5.2, emmeans 1.8.4), fitted to
// the optimum itself: control = lmerControl(optimizer = "nloptwrap",
// optCtrl = list(xtol_abs = 1e-14, ftol_abs = 1e-15, xtol_rel = 1e-14)).
// In the balanced case the components are also the strata's mean squares'
// (214.4771 = (3175.056 - 601.331) / 12 for the blocks).
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "model/model.h"
#include "model/outputs/result_tables.h"

namespace orvane::model {
namespace {

// By variety, then nitrogen, then block (the design's reading order).
const std::vector<double> kOats{117, 70,  60,  64,  80,  89,  114, 108, 102, 103, 82,  82,  161, 126, 89,  132, 94,  86,
                                141, 149, 96,  133, 126, 104, 105, 96,  89,  70,  63,  97,  140, 124, 129, 89,  70,  99,
                                118, 121, 132, 104, 109, 119, 156, 144, 124, 117, 99,  121, 111, 61,  68,  74,  62,  53,
                                130, 91,  64,  89,  90,  74,  157, 97,  112, 81,  100, 118, 174, 100, 86,  122, 116, 113};

SplitMixedModel Fit(std::vector<double> values)
{
    ModelInputs in{"split", {3, 4, 6}, values};
    in.options.reml = true;
    const AccurateAnalysis analysis = Analyse(in);
    EXPECT_TRUE(analysis.mixed.has_value());
    return analysis.mixed.value_or(SplitMixedModel{});
}

void ExpectRelative(double actual, double expected, double tolerance)
{
    EXPECT_NEAR(actual, expected, tolerance * std::abs(expected)) << "expected " << expected;
}

struct Expected {
    double blocks, mainPlots, residual, logLik;
    double df[3], F[3];
    double firstMean, firstSe, lastMean, lastSe;
};

TEST(SplitMixedTest, OatsWholeAndLessOneSubPlotAreThoseOfR)
{
    std::vector<double> lost = kOats;
    lost[2 * 24 + 0 * 6 + 0] = std::numeric_limits<double>::quiet_NaN();  // Victory, 0 cwt, block I
    struct Case {
        std::vector<double> values;
        Expected r;
        double victoryNil, victoryNilSe;  // the cell that lost its plot
    };
    const Case cases[] = {
        // Balanced: the df are the strata's, 10 and 45.
        {kOats,
         {214.477116983556, 106.061801661836, 177.083332039408, -264.514253503349, {10, 45, 45},
          {1.485340421104, 37.685647334188, 0.302823531624}, 80.0, 9.10697764248930, 118.5, 9.10697764248931},
         71.5, 9.10697764248931},
        {lost,
         {214.352974577200, 105.944710174778, 180.870161060078, -260.801593374939,
          {9.99409072487, 44.12097530120, 44.11418982653}, {1.463593441099, 35.295695634154, 0.293876612141},
          80.0, 9.13936399876980, 118.5, 9.13936399876980},
         71.4745221481580, 9.54050033832816},
    };
    for (const Case& c : cases) {
        const SplitMixedModel m = Fit(c.values);
        ASSERT_EQ(m.components.size(), 3u);
        EXPECT_EQ(m.method, "REML");
        ExpectRelative(m.components[0].variance, c.r.blocks, 1e-5);
        ExpectRelative(m.components[1].variance, c.r.mainPlots, 1e-5);
        ExpectRelative(m.components[2].variance, c.r.residual, 1e-5);
        ExpectRelative(m.logLikelihood, c.r.logLik, 1e-8);
        ASSERT_EQ(m.tests.size(), 3u);
        const double dfNum[] = {2, 3, 6};
        for (std::size_t t = 0; t < 3; ++t) {
            EXPECT_EQ(m.tests[t].dfNum, dfNum[t]);
            ExpectRelative(m.tests[t].dfDen, c.r.df[t], 1e-5);
            ExpectRelative(m.tests[t].F, c.r.F[t], 1e-5);
            EXPECT_EQ(m.tests[t].method, "Kenward-Roger");
        }
        ASSERT_EQ(m.blues.size(), 12u);
        EXPECT_EQ(m.blues[0].label, "1 / 1");
        ExpectRelative(m.blues[0].mean, c.r.firstMean, 1e-8);
        ExpectRelative(m.blues[0].se, c.r.firstSe, 1e-6);
        ExpectRelative(m.blues[11].mean, c.r.lastMean, 1e-8);
        ExpectRelative(m.blues[11].se, c.r.lastSe, 1e-6);
        ExpectRelative(m.blues[8].mean, c.victoryNil, 1e-7);
        ExpectRelative(m.blues[8].se, c.victoryNilSe, 1e-6);
    }
}

TEST(SplitMixedTest, JsonCarriesTheSectionAndOtherDesignsRefuse)
{
    ModelInputs in{"split", {3, 4, 6}, kOats};
    in.options.reml = true;
    const std::string json = ToJson(Analyse(in));
    for (const char* key : {"\"mixed\": {\"method\": \"REML\"", "\"variance_components\"", "\"df_num\": 6",
                            "\"term\": \"main-sub interactions\"", "\"blues\""})
        EXPECT_NE(json.find(key), std::string::npos) << key;
    // The text, the window and the export take the same tables.
    const std::vector<ResultTable> tables = ResultTables(Analyse(in));
    const auto mixed = std::find_if(tables.begin(), tables.end(), [](const ResultTable& t) { return t.name == "Mixed model"; });
    ASSERT_NE(mixed, tables.end());
    ASSERT_EQ(mixed->rows.size(), 3u);
    EXPECT_EQ(mixed->rows[1][0], "sub-treatments");
    EXPECT_EQ(mixed->rows[1][2], "45");
    ASSERT_EQ(std::next(mixed)->rows.size(), 12u);
    in.options.reml = false;
    EXPECT_EQ(ToJson(Analyse(in)).find("\"mixed\""), std::string::npos);

    // Labels name the combinations; beyond 3 000 combinations the fit is
    // left out with a warning, the least-squares analyses kept.
    in.options.reml = true;
    in.labels = {{"main-treatments", {"Golden rain", "Marvellous", "Victory"}},
                 {"sub-treatments", {"0", "0.2", "0.4", "0.6"}}};
    EXPECT_EQ(Analyse(in).mixed->blues[11].label, "Victory / 0.6");
    std::vector<double> many(60 * 60 * 2);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<double>((i * 7919) % 101);
    ModelInputs large{"split", {60, 60, 2}, many};
    large.options.reml = true;
    const AccurateAnalysis refused = Analyse(large);
    EXPECT_FALSE(refused.mixed.has_value());
    ASSERT_FALSE(refused.warnings.empty());
    EXPECT_NE(refused.warnings.back().find("3000 treatment combinations"), std::string::npos);
    EXPECT_FALSE(refused.table.empty());

    const std::vector<double> values{1, 2, 4, 3};
    ModelInputs block{"block", {2, 2}, values};
    block.options.reml = true;
    EXPECT_THROW(Analyse(block), ModelError);
}

}  // namespace
}  // namespace orvane::model
