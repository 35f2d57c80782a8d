// The multi-environment trial against R 4.2's aov, lm, svd and chull on
// Onofri & Ciriciofolo's durum wheat trial (R News 7(1), 2007: 8 varieties,
// 7 years, 3 blocks; tests/data/multi-environment/durum_wheat.tsv), with
// each stability statistic computed in R by its formula (the calls are
// beside the figures).
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "durum_wheat.h"
#include "model/model.h"

namespace orvane::model {
namespace {

using Trial = DurumTrial;

// The years from `first` to `last`, varieties and blocks in R's (sorted) order.
Trial ReadTrial(int first = 1996, int last = 2002)
{
    return ReadDurumWheat(ORVANE_TEST_DATA "/multi-environment/durum_wheat.tsv", first, last);
}

AccurateAnalysis RunTrial(const Trial& trial, std::vector<std::int32_t> sizes)
{
    ModelInputs in;
    in.design = "multi-environment";
    in.sizes = std::move(sizes);
    in.values = trial.values;
    in.labels = {{"treatments", trial.varieties}, {"environments", trial.years}};
    return Analyse(in);
}

const SourceLine& Row(const AccurateAnalysis& analysis, std::string_view source)
{
    for (const SourceLine& line : analysis.table)
        if (line.source == source)
            return line;
    throw std::runtime_error("no row " + std::string(source));
}

void ExpectRelative(double actual, double expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::abs(expected))) << "expected " << expected;
}

TEST(MultiEnvironmentTest, CombinedTableIsRsAovWithEnvironmentsRandom)
{
    const AccurateAnalysis a = RunTrial(ReadTrial(), {8, 7, 3});
    // summary(aov(yield ~ year + year:block + gen + gen:year, d))
    struct Case {
        const char* source;
        double ss;
        int df;
    };
    for (const Case& c : {Case{"ENVIRONMENTS", 159.2794071429, 6}, Case{"BLOCKS WITHIN ENVIRONMENTS", 3.9220083333, 14},
                          Case{"TREATMENTS", 11.5436946429, 7}, Case{"TREATMENTS x ENVIRONMENTS", 27.7127261905, 42},
                          Case{"POOLED ERROR", 14.5827916667, 98}}) {
        SCOPED_TRACE(c.source);
        ExpectRelative(Row(a, c.source).ss, c.ss, 1e-10);
        EXPECT_EQ(Row(a, c.source).df, c.df);
    }
    // pf(26.5465678571428 / 0.280143452380952, 6, 14, lower.tail = FALSE)
    ExpectRelative(*Row(a, "ENVIRONMENTS").F, 94.7606222155461);
    ExpectRelative(*Row(a, "ENVIRONMENTS").p, 1.59712382277437e-10, 1e-7);
    // pf(1.64909923469388 / 0.659826814058957, 7, 42, lower.tail = FALSE); fixed: aov's own row
    ExpectRelative(*Row(a, "TREATMENTS").F, 2.49929102538722);
    ExpectRelative(*Row(a, "TREATMENTS").p, 0.0305783520941291, 1e-7);
    ExpectRelative(*Row(a, "TREATMENTS").fFixed, 11.08236, 1e-6);
    ExpectRelative(*Row(a, "TREATMENTS").pFixed, 2.9777e-10, 1e-4);
    ExpectRelative(*Row(a, "TREATMENTS x ENVIRONMENTS").F, 4.43420, 1e-5);
    ExpectRelative(*Row(a, "BLOCKS WITHIN ENVIRONMENTS").p, 0.037383, 1e-4);

    const FactorAnalysis& entries = a.factors.at(0);
    EXPECT_EQ(entries.errorDf, 42);
    EXPECT_EQ(entries.count, 21);
    ExpectRelative(entries.errorMs, 0.659826814058957);
    EXPECT_FALSE(entries.tukeyLetters.empty());
}

TEST(MultiEnvironmentTest, EnvironmentsAloneAndTheirErrorsHomogeneity)
{
    const AccurateAnalysis a = RunTrial(ReadTrial(), {8, 7, 3});
    const MultiEnvironment& met = *a.multiEnvironment;
    // summary(aov(yield ~ block + gen, subset(d, year == y))) for 1996 and 2001
    ASSERT_EQ(met.analyses.size(), 7u);
    EXPECT_EQ(met.analyses[0].name, "1996");
    ExpectRelative(met.analyses[0].errorMs, 0.161780952380953);
    EXPECT_EQ(met.analyses[0].errorDf, 14);
    ExpectRelative(*met.analyses[0].F, 3.36316006357803);
    ExpectRelative(*met.analyses[0].p, 0.0254579118313365, 1e-7);
    ExpectRelative(met.analyses[5].mean, 7.26958333333333);
    ExpectRelative(*met.analyses[5].cv, 100 * std::sqrt(0.275059523809523) / 7.26958333333333);
    // Bartlett's K by its formula on the seven mean squares with 14 df each;
    // pchisq(K, 6, lower.tail = FALSE)
    ExpectRelative(*met.errorHomogeneity.chiSquare, 8.66998532569475);
    ExpectRelative(*met.errorHomogeneity.p, 0.193006084184379, 1e-7);
    ExpectRelative(*met.errorHomogeneity.maxMinRatio, 3.82115569080143);
    bool warned = false;
    for (const std::string& w : a.warnings)
        warned = warned || w.find("more than 3 times") != std::string::npos;
    EXPECT_TRUE(warned);
    ExpectRelative(met.cellMeans[2][1], 8.05666666666667);  // tapply(yield, list(gen, year), mean)
}

TEST(MultiEnvironmentTest, StabilityByEachFormula)
{
    const MultiEnvironment met = *RunTrial(ReadTrial(), {8, 7, 3}).multiEnvironment;
    // lm(cm[i, ] ~ I), I = colMeans(cm) - mean(cm); s2d = sum(resid^2) / 5;
    // deviation s2d - MSE / 3 with MSE the pooled 0.148803996598639 on 98 df;
    // W = rowSums(Z^2); Shukla t/((t-2)(e-1)) W - sum(W)/((t-1)(t-2)(e-1));
    // Lin-Binns rowSums(sweep(cm, 2, apply(cm, 2, max))^2) / (2 e)
    struct Case {
        int i;
        double slope, se, slopeP, deviation, deviationP, ecovalence, shukla, shuklaP, superiority;
    };
    for (const Case& c : {Case{0, 0.627368399086534, 0.128319104006431, 0.033635855819425, 0.0596762369693402,
                               0.0599887229394177, 1.467914186507938, 0.2895461073318218, 3.10628754233807e-05,
                               0.3166857142857142},
                          Case{6, 1.45929891902596, 0.0981063538060551, 0.00542558283990516, 0.0142753953913233,
                               0.275357159346178, 1.719419742063492, 0.3454362307886117, 3.46513844949435e-06,
                               0.6496793650793649}}) {
        const Stability& s = met.stability[c.i];
        SCOPED_TRACE(s.name);
        ExpectRelative(*s.slope, c.slope);
        ExpectRelative(*s.slopeSe, c.se);
        ExpectRelative(*s.slopeP, c.slopeP, 1e-7);
        ExpectRelative(*s.deviationVariance, c.deviation);
        ExpectRelative(*s.deviationP, c.deviationP, 1e-7);
        ExpectRelative(s.ecovalence, c.ecovalence);
        ExpectRelative(*s.shuklaVariance, c.shukla);
        ExpectRelative(*s.shuklaP, c.shuklaP, 1e-7);
        ExpectRelative(s.superiority, c.superiority);
    }
}

TEST(MultiEnvironmentTest, AmmiAndGgeFollowRsSvdWithTheSignFixedByTheEnvironments)
{
    const MultiEnvironment met = *RunTrial(ReadTrial(), {8, 7, 3}).multiEnvironment;
    // sv <- svd(Z); df t + e - 1 - 2k; F against the pooled error on 98 df
    ASSERT_EQ(met.ammi.axes.size(), 6u);
    ExpectRelative(met.ammi.axes[0].singularValue, 2.476464142564131);
    ExpectRelative(met.ammi.axes[0].ss, 18.3986239482177);
    EXPECT_EQ(met.ammi.axes[0].df, 12);
    EXPECT_EQ(met.ammi.axes[5].df, 2);
    ExpectRelative(*met.ammi.axes[1].F, 3.67975787172776);
    ExpectRelative(*met.ammi.axes[1].p, 0.000333988076951249, 1e-7);
    ExpectRelative(met.ammi.axes[0].percent, 66.3905233348734);
    // Scores u sqrt(d) and v sqrt(d), each axis's sign making its largest
    // environment score positive.
    ExpectRelative(met.ammi.treatmentScores[2][0], 0.876321031225014);
    ExpectRelative(met.ammi.treatmentScores[3][1], 0.7465959788934697);
    ExpectRelative(met.ammi.environmentScores[1][0], 0.885966895365773);
    ExpectRelative(met.ammi.environmentScores[0][1], 0.62599973962422784);

    // GGE: svd(sweep(cm, 2, colMeans(cm)))
    ExpectRelative(met.gge.percent[0], 48.2715224457014);
    ExpectRelative(met.gge.percent[1], 30.6971820452107);
    ExpectRelative(met.gge.treatmentScores[6][1], -0.8627430755750349);
    ExpectRelative(met.gge.environmentScores[1][0], 1.056179711019140);
    // chull(G) (clockwise in R) is Simeto Creso Colosseo Iride Duilio; ours
    // runs counterclockwise from the lowest-leftmost point.
    EXPECT_EQ(met.gge.whichWonWhere.vertices,
              (std::vector<std::string>{"Creso", "Simeto", "Duilio", "Iride", "Colosseo"}));
    // apply(G %*% t(E), 2, which.max)
    const std::vector<std::string> winners{"Colosseo", "Duilio", "Duilio", "Duilio", "Colosseo", "Duilio", "Colosseo"};
    for (std::size_t j = 0; j < winners.size(); ++j)
        EXPECT_EQ(met.gge.whichWonWhere.winners[j].winner, winners[j]) << met.gge.whichWonWhere.winners[j].environment;
}

TEST(MultiEnvironmentTest, SitesCrossedWithYearsTakeMcIntoshsQuasiF)
{
    // 1996-1998 as site S1, 1999-2001 as S2, years 1-3 within each:
    // summary(aov(yield ~ site*yr + site:yr:block + gen*site*yr, d)), and the
    // quasi-F with Satterthwaite's df from its mean squares.
    const AccurateAnalysis a = RunTrial(ReadTrial(1996, 2001), {8, 6, 3, 2});
    struct Case {
        const char* source;
        double ss;
        int df;
    };
    for (const Case& c : {Case{"SITES", 2.43360000000, 1}, Case{"YEARS", 10.73504305556, 2},
                          Case{"SITES x YEARS", 51.08075416667, 2}, Case{"BLOCKS WITHIN ENVIRONMENTS", 3.12435, 12},
                          Case{"TREATMENTS x SITES", 1.92442222222, 7}, Case{"TREATMENTS x YEARS", 4.50954583333, 14},
                          Case{"TREATMENTS x SITES x YEARS", 17.23745694444, 14},
                          Case{"POOLED ERROR", 13.13258333333, 84}}) {
        SCOPED_TRACE(c.source);
        ExpectRelative(Row(a, c.source).ss, c.ss, 1e-10);
        EXPECT_EQ(Row(a, c.source).df, c.df);
    }
    const SourceLine& t = Row(a, "TREATMENTS");
    ExpectRelative(*t.F, 4.44420385304787);
    ExpectRelative(*t.dfNum, 17.7251569237313);
    ExpectRelative(*t.dfDen, 19.5759563497247);
    ExpectRelative(*t.p, 0.00101342853424869, 1e-7);
    ExpectRelative(*Row(a, "SITES").F, 0.141964172378755);
    ExpectRelative(*Row(a, "YEARS").dfNum, 3.00023864547242);
    ExpectRelative(*Row(a, "SITES x YEARS").F, 98.0954518539858);
    ExpectRelative(*Row(a, "TREATMENTS x SITES").F, 0.223283774216178);
    ExpectRelative(*Row(a, "TREATMENTS x SITES x YEARS").F, 7.87543, 1e-5);
}

}  // namespace
}  // namespace orvane::model

namespace orvane::model {
namespace {

// Colosseo's 1996 plot in block B3 lost: its cell is the least-squares mean
// of 1996's lm(yield ~ block + gen) without it,
// mean(predict(f, expand.grid(block = c("B1", "B2", "B3"), gen = "Colosseo"))),
// whose error is deviance(f) / df.residual(f) on 13 df; the pooled error
// has 98 - 1 = 97 df.
TEST(MultiEnvironmentTest, LostPlotIsEstimatedWithinItsEnvironment)
{
    Trial trial = ReadTrial();
    trial.values[2] = std::numeric_limits<double>::quiet_NaN();
    const AccurateAnalysis a = RunTrial(trial, {8, 7, 3});
    const MultiEnvironment& met = *a.multiEnvironment;
    EXPECT_TRUE(met.leastSquaresCells);
    ExpectRelative(met.cellMeans[0][0], 6.77523809523810, 1e-12);
    ExpectRelative(met.analyses[0].errorMs, 0.1000498168498, 1e-11);
    EXPECT_EQ(met.analyses[0].errorDf, 13);
    EXPECT_EQ(met.analyses[1].errorDf, 14);
    EXPECT_EQ(Row(a, "POOLED ERROR").df, 97);
}

TEST(MultiEnvironmentTest, TreatmentLostInEveryBlockOfAnEnvironmentIsRefusedNamingBoth)
{
    Trial trial = ReadTrial();
    // Creso (the 2nd variety) in 1997 (the 2nd year): 8 varieties x 3 blocks on.
    for (std::size_t b = 0; b < 3; ++b)
        trial.values[24 + 3 + b] = std::numeric_limits<double>::quiet_NaN();
    try {
        RunTrial(trial, {8, 7, 3});
        ADD_FAILURE() << "analysed";
    } catch (const ModelError& error) {
        EXPECT_NE(std::string(error.what()).find("treatment 'Creso' is lost in every block of environment '1997'"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace orvane::model
