// The multi-environment trial with its entries random, against R 4.2 and
// lme4 1.1-31 (pbkrtest 0.5.2, lmerTest 3.1-3) at the REML optimum, on
// Onofri & Ciriciofolo's durum wheat trial
// (tests/data/multi-environment/durum_wheat.tsv; year, gen and block as
// factors):
//   ctl <- lmerControl(optimizer = "nloptwrap", optCtrl = list(xtol_abs = 1e-14,
//          ftol_abs = 1e-16, ftol_rel = 1e-16, xtol_rel = 1e-14, maxeval = 1e5))
//   f <- lmer(yield ~ year + (1|year:block) + (1|gen) + (1|gen:year), d, REML = TRUE, control = ctl)
//   as.data.frame(VarCorr(f)); logLik(f); ranef(f)$gen
//   mean(predict(f, data.frame(year = levels(d$year)), re.form = NA))   # the mean the BLUPs are added to
//   pbkrtest::KRmodcomp(f, update(f, . ~ . - year))
//   anova(f, ddf = "Satterthwaite") with f fitted by lmerTest::lmer, the same call
// Cullis' v-bar from the mixed-model equations' inverse at lmer's
// components: C = [X'X, X'Z; Z'X, Z'Z + s2e G^-1]; P = s2e C^-1[gen, gen],
// v-bar = (t tr P - 1'P1) / (t (t - 1) / 2). The lost-plot case is the same
// calls on d[-1, ] (1996, Colosseo, block B1).
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "designs/catalogue.h"
#include "durum_wheat.h"
#include "model/fits/incomplete_blocks.h"
#include "model/model.h"
#include "model/outputs/result_tables.h"
#include "model/runs/checked_run.h"

namespace orvane::model {
namespace {

using nlohmann::json;

void ExpectRelative(double actual, double expected, double tolerance)
{
    EXPECT_NEAR(actual, expected, tolerance * std::abs(expected)) << "expected " << expected;
}

// In the design's order: year, then variety, then block, each sorted.
EnvironmentPlots Durum()
{
    const DurumTrial trial = ReadDurumWheat(ORVANE_TEST_DATA "/multi-environment/durum_wheat.tsv");
    EnvironmentPlots plots;
    plots.labels = trial.varieties;
    plots.values = trial.values;
    plots.treatments = 8;
    plots.environments = 7;
    plots.blocks = 3;
    return plots;
}

struct Expected {
    const char* name;
    bool lostFirst;
    double s2g, s2ge, s2b, s2e, logLik, mean, standard, cullis;
    std::vector<double> blups;
};

TEST(EntriesAcrossEnvironments, EqualsLme4WithAndWithoutALostPlot)
{
    const std::vector<Expected> cases = {
        {"balanced", false, 0.0471082055320, 0.1703409373491, 0.0164174314055, 0.1488039979352, -130.33344507,
         6.2668452381, 0.599886508023, 0.599886508023,
         {0.0878762319192, -0.1757881713688, 0.1949988226376, -0.1106576362121, 0.2569870951332, -0.0278161660566,
          -0.2040685353185, -0.0215316407344}},
        // Unbalanced, the two heritabilities part.
        {"first plot lost", true, 0.0463752412927, 0.1680476006039, 0.0154794792572, 0.1490674583735,
         -129.325169602, 6.26321780971, 0.598540874337, 0.598067633816,
         {0.0724809634965, -0.1732226884824, 0.1967325757508, -0.1082382506973, 0.2585817994323, -0.0255826061459,
          -0.2014396154155, -0.0193121779386}},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        EnvironmentPlots plots = Durum();
        if (c.lostFirst)
            plots.values[0] = std::numeric_limits<double>::quiet_NaN();
        const MixedSummary m = AnalyseEntriesAcrossEnvironments(plots, {.randomTreatments = true});
        ASSERT_EQ(m.components.size(), 4u);
        EXPECT_EQ(m.components[0].name, "treatments");
        EXPECT_EQ(m.components[1].name, "treatments x environments");
        EXPECT_EQ(m.components[2].name, "blocks within environments");
        ExpectRelative(m.components[0].variance, c.s2g, 1e-5);
        ExpectRelative(m.components[1].variance, c.s2ge, 1e-5);
        ExpectRelative(m.components[2].variance, c.s2b, 1e-5);
        ExpectRelative(m.components[3].variance, c.s2e, 1e-5);
        EXPECT_NEAR(m.logLikelihood, c.logLik, 1e-6);
        EXPECT_NEAR(m.overallMean, c.mean, 1e-6);
        ASSERT_EQ(m.blup.size(), c.blups.size());
        for (std::size_t i = 0; i < c.blups.size(); ++i)
            EXPECT_NEAR(m.blup[i], c.blups[i], 1e-6) << plots.labels[i];
        EXPECT_NEAR(m.heritabilityStandard.value_or(-1), c.standard, 1e-6);
        EXPECT_NEAR(m.heritabilityCullis.value_or(-1), c.cullis, 1e-6);
    }
}

TEST(EntriesAcrossEnvironments, EnvironmentsTestedWithTheChosenDf)
{
    // KRmodcomp: stat 33.55371577 on 6 and 38.64407792 df, p 7.375122714e-14;
    // lmerTest's anova: F 33.55372 on 6 and
    // 38.644078 df (the trial is balanced: the two agree).
    for (const bool satterthwaite : {false, true}) {
        SCOPED_TRACE(satterthwaite ? "Satterthwaite" : "Kenward-Roger");
        const MixedSummary m =
            AnalyseEntriesAcrossEnvironments(Durum(), {.randomTreatments = true, .satterthwaite = satterthwaite});
        ASSERT_EQ(m.tests.size(), 1u);
        EXPECT_EQ(m.tests[0].term, "environments");
        EXPECT_EQ(m.tests[0].method, satterthwaite ? "Satterthwaite" : "Kenward-Roger");
        EXPECT_EQ(m.tests[0].dfNum, 6);
        ExpectRelative(m.tests[0].dfDen, 38.64407792, 1e-5);
        ExpectRelative(m.tests[0].F, 33.55371577, 1e-5);
        ExpectRelative(m.tests[0].p, 7.375122714e-14, 1e-4);
    }
}

TEST(EntriesAcrossEnvironments, RefusesPlotsThatDoNotFitTheSizesAndStopsWhenCancelled)
{
    EnvironmentPlots plots = Durum();
    plots.values.pop_back();
    EXPECT_THROW(AnalyseEntriesAcrossEnvironments(plots, {}), ModelError);
    // A cancel reaches the caller as itself, not as a failed fit.
    struct Stop {};
    EXPECT_THROW(AnalyseEntriesAcrossEnvironments(Durum(), {}, [] { throw Stop{}; }), Stop);
}

// The run from a data file: the mixed section beside the trial's own, in
// the JSON and the result tables, only when the entries are random.
TEST(EntriesAcrossEnvironments, RunCarriesTheMixedSectionOnlyWithRandomEntries)
{
    const EnvironmentPlots plots = Durum();
    std::string data;
    for (std::size_t i = 0; i < plots.values.size(); ++i)
        data += std::to_string(plots.values[i]) + ((i + 1) % 3 == 0 ? "\n" : " ");
    for (const bool random : {false, true}) {
        SCOPED_TRACE(random ? "random" : "fixed");
        Report report(".");
        RunInputs inputs;
        inputs.sizes = {8, 7, 3};
        inputs.dataFile = "data";
        inputs.dataText = std::make_shared<const std::string>(data);
        inputs.randomTreatments = random;
        const std::optional<AccurateAnalysis> run = RunChecked(*FindDesign("multi-environment"), inputs, report);
        ASSERT_TRUE(run.has_value());
        const AccurateAnalysis& analysis = *run;
        const json j = json::parse(ToJson(analysis));
        EXPECT_TRUE(j.contains("cell_means")) << "the trial's own sections stay";
        ASSERT_EQ(j.contains("mixed"), random);
        bool blupTable = false;
        for (const ResultTable& table : ResultTables(analysis))
            blupTable = blupTable || table.name == "BLUPs";
        EXPECT_EQ(blupTable, random);
        if (!random)
            continue;
        const json& mixed = j["mixed"];
        EXPECT_EQ(mixed["method"], "REML");
        ASSERT_EQ(mixed["blups"].size(), 8u);
        // Colosseo, entry 1: ranef 0.0878762319192 plus the mean 6.2668452381.
        EXPECT_NEAR(mixed["blups"][0]["value"].get<double>(), 0.0878762319192, 1e-6);
        EXPECT_NEAR(mixed["blups"][0]["mean"].get<double>(), 6.2668452381 + 0.0878762319192, 1e-6);
        EXPECT_NEAR(mixed["heritability"]["standard"].get<double>(), 0.599886508023, 1e-6);
        EXPECT_TRUE(mixed["blues"].is_null());
    }
}

}  // namespace
}  // namespace orvane::model
