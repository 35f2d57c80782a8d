// Polynomial contrasts, response curves and the analysis of covariance,
// against R 4.2 (calls cited at each fixture).
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "model/doses/contrasts.h"
#include "model/doses/covariance.h"
#include "model/doses/doses.h"
#include "model/doses/response_curves.h"
#include "model/model.h"

namespace {

using namespace orvane::model;
using namespace orvane::model::doses;

ModelInputs Inputs(std::string_view design, std::vector<std::int32_t> sizes, std::span<const double> values,
                   std::vector<LevelLabels> labels = {})
{
    ModelInputs in;
    in.design = design;
    in.sizes = std::move(sizes);
    in.values = values;
    in.labels = std::move(labels);
    return in;
}

void ExpectRelative(double actual, double expected, double tolerance, const std::string& what)
{
    EXPECT_NEAR(actual, expected, tolerance * std::abs(expected)) << what;
}

// Gomez and Gomez (1984), Statistical Procedures for Agricultural Research,
// p. 318 (agridat's gomez.wetdry): rice yield (t/ha) at 0, 60, 90, 120 and
// 150 kg N/ha in three replications, dry season then wet season, each
// dose's replications R1, R2, R3 in turn.
const std::vector<double> kNitrogen{0, 60, 90, 120, 150};
const std::vector<std::string> kNitrogenLabels{"0", "60", "90", "120", "150"};
const std::vector<double> kDry{4.891, 2.577, 4.541, 6.009, 6.625, 5.672, 6.712, 6.693,
                               6.799, 6.458, 6.675, 6.639, 5.683, 6.868, 5.692};
const std::vector<double> kWet{4.999, 3.503, 5.356, 6.351, 6.316, 6.582, 6.071, 5.969,
                               5.893, 4.818, 4.024, 5.813, 3.436, 4.047, 3.74};

TEST(Doses, LevelsAreReadFromLabelsAndRefusedByName)
{
    EXPECT_EQ(DoseLevels("N", {" 0", "1.5", "+40", "1e2"}).values, (std::vector<double>{0, 1.5, 40, 100}));
    EXPECT_EQ(DoseLevels("N", {"0", "1,5"}, true).values, (std::vector<double>{0, 1.5}));
    // A comma where numbers have a point may be a thousands separator: never guessed.
    EXPECT_FALSE(NumericLevels("N", {"0", "1,000"}));
    EXPECT_FALSE(NumericLevels("N", {"0", "1.5"}, true));
    struct Case {
        std::vector<std::string> labels;
        std::string named;
    };
    for (const Case& c : std::vector<Case>{{{"0", "40", "high"}, "\"high\""},
                                           {{"0", "40", "40.0"}, "\"40\" and \"40.0\""},
                                           {{"0", "inf"}, "\"inf\""},
                                           {{"0", ""}, "\"\""}}) {
        try {
            DoseLevels("nitrogen", c.labels);
            ADD_FAILURE() << "accepted " << c.named;
        } catch (const ModelError& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("nitrogen"), std::string::npos) << error.what();
        }
        EXPECT_FALSE(NumericLevels("nitrogen", c.labels));
    }
}

// R: contr.poly(5, scores = c(0, 60, 90, 120, 150)), and for 3 equally
// spaced levels the textbook (-1, 0, 1)/√2, (1, -2, 1)/√6.
TEST(Doses, CoefficientsAreThoseOfUnequallySpacedOrthogonalPolynomials)
{
    const std::vector<std::vector<double>> expected{
        {-0.7278253428740509, -0.2079500979640145, 0.0519875244910036, 0.3119251469460217, 0.5718627694010400},
        {0.490729242320852, -0.472884542600094, -0.459501017809525, -0.115990548184929, 0.557646866273696},
        {-0.167652533850801, 0.631162480379487, -0.216962102630448, -0.621300566623558, 0.374752722725320}};
    const std::vector<std::vector<double>> c = PolynomialCoefficients(kNitrogen);
    ASSERT_EQ(c.size(), 3u);
    for (std::size_t d = 0; d < 3; ++d)
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_NEAR(c[d][i], expected[d][i], 1e-13) << d << " " << i;
    const std::vector<double> three{10, 20, 30};
    const auto c3 = PolynomialCoefficients(three);
    ASSERT_EQ(c3.size(), 2u);
    EXPECT_NEAR(c3[0][0], -1 / std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(c3[1][1], -2 / std::sqrt(6.0), 1e-15);
}

// R: dry <- the dry season; contrasts(dry$N) <- contr.poly(5, scores = ...);
// summary(aov(yield ~ rep + N, dry), split = list(N = list(linear = 1,
// quadratic = 2, cubic = 3, lack = 4))).
TEST(Doses, ContrastsOfABlockDesignAgainstItsError)
{
    const AccurateAnalysis analysis =
        Analyse(Inputs("block", {5, 3}, kDry, {{"treatments", kNitrogenLabels}}));
    const FactorAnalysis& factor = analysis.factors.at(0);
    const PolynomialContrasts result = ContrastsOf(factor, DoseLevels("treatments", kNitrogenLabels));
    const double ss[] = {8.68035070360, 5.78915445359, 0.02813436689};
    const double F[] = {15.35445, 10.24029, 0.04977};
    const double p[] = {0.0044279, 0.0126115, 0.8290614};
    ASSERT_EQ(result.contrasts.size(), 3u);
    for (std::size_t d = 0; d < 3; ++d) {
        const PolynomialContrast& c = result.contrasts[d];
        EXPECT_EQ(c.name, (std::vector<std::string>{"linear", "quadratic", "cubic"})[d]);
        ExpectRelative(c.ss, ss[d], 1e-9, c.name);  // as printed: 12 digits, F and p 4 to 7
        ExpectRelative(c.F.value(), F[d], 1e-4, c.name);
        ExpectRelative(c.p.value(), p[d], 1e-5, c.name);
    }
    ASSERT_TRUE(result.lackOfFit);
    EXPECT_EQ(result.lackOfFit->df, 1);
    ExpectRelative(result.lackOfFit->ss, 0.03987207592, 1e-9, "lack of fit");
    ExpectRelative(result.lackOfFit->p.value(), 0.7972840, 1e-5, "lack of fit");
    // A lost plot (60 kg, R2) leaves means of unequal information, each
    // contrast tested with its own variance. R, with sum contrasts:
    // em <- emmeans(lm(y ~ rep + N, dry with y[5] <- NA), "N");
    // contrast(em, list(linear = C[, 1], ...)) with C the contr.poly above,
    // F = t.ratio^2; the lack of fit from contrast(em, list(C[, 4])).
    std::vector<double> lost = kDry;
    lost[4] = NAN;
    const AccurateAnalysis unequal =
        Analyse(Inputs("block", {5, 3}, lost, {{"treatments", kNitrogenLabels}}));
    ASSERT_FALSE(unequal.factors.at(0).meanCovariance.empty());
    const PolynomialContrasts u = ContrastsOf(unequal.factors[0], DoseLevels("treatments", kNitrogenLabels));
    const double uF[] = {16.109148463300009, 7.005357632486207, 0.403139735271215};
    for (std::size_t d = 0; d < 3; ++d)
        ExpectRelative(u.contrasts[d].F.value(), uF[d], 1e-9, u.contrasts[d].name + " with a lost plot");
    ExpectRelative(u.contrasts[0].p.value(), 0.00510077920090211, 1e-8, "linear with a lost plot");
    ExpectRelative(u.lackOfFit->F.value(), 0.526423188777994 * 0.526423188777994, 1e-9, "lack of fit, lost plot");
    ExpectRelative(u.lackOfFit->p.value(), 0.614856491264247, 1e-8, "lack of fit, lost plot");
    // Three doses leave nothing beyond the quadratic.
    const PolynomialContrasts three = ContrastsOfMeans(std::vector<double>{1, 3, 4}, 2, std::vector<double>{0, 1, 3}, 1, 5);
    EXPECT_EQ(three.contrasts.size(), 2u);
    EXPECT_FALSE(three.lackOfFit);
}

// Both seasons as a two-factor design (nitrogen A, season B, 3
// replications). R: mse from lm(yield ~ season * N); per season
// L <- t(contr.poly(5, scores)) %*% tapply(yield, nitrogen, mean);
// ss <- 3 * L^2; pf(ss / mse, 1, 20, lower.tail = FALSE).
TEST(Doses, ContrastsWithinEachLevelOfTheOtherFactor)
{
    std::vector<double> values;  // A level, replication, B level
    for (int a = 0; a < 5; ++a)
        for (int rep = 0; rep < 3; ++rep) {
            values.push_back(kDry[static_cast<std::size_t>(a * 3 + rep)]);
            values.push_back(kWet[static_cast<std::size_t>(a * 3 + rep)]);
        }
    const AccurateAnalysis analysis = Analyse(
        Inputs("two-factor", {5, 2, 3}, values, {{"A", kNitrogenLabels}, {"B", {"dry", "wet"}}}));
    ASSERT_TRUE(analysis.interaction);
    const SourceLine& error = analysis.table.at(3);
    ASSERT_EQ(error.source, "ERROR");
    ExpectRelative(*error.ms, 0.416274466666667, 1e-12, "error ms");
    // Nitrogen is taken for a dose by its labels; the seasons' are words.
    const std::vector<DoseAnalysis> doses = AnalyseDoses(analysis, {}, true);
    ASSERT_EQ(doses.size(), 1u);
    EXPECT_EQ(doses[0].dose.factor, "A");
    EXPECT_EQ(doses[0].curves.size(), CurveModels().size());
    const std::vector<ContrastsWithin>& within = doses[0].within;
    ASSERT_EQ(within.size(), 2u);
    EXPECT_EQ(within[1].level, "wet");
    const double ss[2][3] = {{8.6803507036036, 5.78915445358834, 0.0281343668871163},
                             {1.56596654414415, 11.9346140178588, 0.357645435032095}};
    const double p[2][3] = {{0.000187413192144102, 0.00132396855526422, 0.797541949229595},
                            {0.0666702518119434, 3.0598412708381e-05, 0.365025712830453}};
    for (std::size_t s = 0; s < 2; ++s)
        for (std::size_t d = 0; d < 3; ++d) {
            ExpectRelative(within[s].contrasts.contrasts[d].ss, ss[s][d], 1e-10, within[s].level);
            ExpectRelative(within[s].contrasts.contrasts[d].p.value(), p[s][d], 1e-8, within[s].level);
        }
    ExpectRelative(within[1].contrasts.lackOfFit->ss, 0.0116617362982929, 1e-9, "wet lack of fit");
    // A factor named a dose must be one; one the design lacks is named.
    for (const std::string name : {"B", "C"}) {
        try {
            AnalyseDoses(analysis, {name}, false);
            ADD_FAILURE() << "took " << name << " for a dose";
        } catch (const ModelError& error) {
            EXPECT_NE(std::string(error.what()).find(name == "B" ? "\"dry\"" : "C is not among"), std::string::npos)
                << error.what();
        }
    }
    // Default labels are level numbers, which say nothing of the spacing.
    EXPECT_TRUE(AnalyseDoses(Analyse(Inputs("two-factor", {5, 2, 3}, values)), {}, true).empty());
}

// Engelstad and Parks (1971), Agron. J. 63:21-23 (agridat's
// engelstad.nitro): corn at Jackson in 1963, the mean of 9 replications
// (q/ha) at 0 to 335 kg N/ha. Expected figures from R:
//   lm(y ~ x), lm(y ~ x + I(x^2)),
//   nls(y ~ a + b*pmin(x, x0), start = list(a = 30, b = 0.35, x0 = 180)),
//   nls(y ~ ifelse(x < -b/(2*c), a + b*x + c*x^2, a - b^2/(4*c)),
//       start = list(a = 29, b = 0.4, c = -0.0008)),
//   nls(y ~ a + b*(1 - exp(-c*x)), start = list(a = 29, b = 60, c = 0.01)),
// with summary()$coefficients, sigma, AIC(); the economic doses at price
// ratio 0.1 by car::deltaMethod(fit, "(0.1 - b)/(2*c)") (quadratic-plateau),
// "log(b*c/0.1)/c" (Mitscherlich); the intervals with qt(0.975, 3).
const std::vector<double> kEngelstadN{0, 67, 134, 201, 268, 335};
const std::vector<double> kEngelstadYield{29.3, 55.2, 77.3, 88, 89.4, 87};

TEST(Doses, ResponseCurvesAsRFitsThem)
{
    struct Expected {
        std::string model;
        std::vector<std::pair<double, double>> parameters;  // estimate, se
        double sigma, aic, r2;
        double tolerance;  // nls stops at its own relative offset, about 1e-6
    };
    const std::vector<Expected> expected{
        {"linear", {{42.33333333333333, 8.9041554415331401}, {0.17134328358209, 0.0438947126873762}},
         12.3028587463782, 50.7124515951446, 0.792071269283781, 1e-10},
        {"quadratic",
         {{28.982142857142836, 1.33478800324450}, {0.470250533049041, 1.87394042823932e-02},
          {-0.000892260446170003, 5.36944505878503e-05}},
         1.47274444167214, 25.5139108426669, 0.997765303879619, 1e-10},
        {"linear-plateau",
         {{29.933333333333334, 1.2148769154347319}, {0.358208955223881, 0.0140453676556665},
          {162.474999999630768, 4.8183325715572023}},
         1.33083098517848, 24.2980218912515, 0.998175224261962, 1e-8},
        {"quadratic-plateau",
         {{28.5235246694975260, 1.685155218875320049}, {0.4938156545963239, 0.032249976872239829},
          {-0.0010138497519394, 0.000121180061980716}, {243.53492894371, 14.24129171865}},
         1.76975893252484, 27.7184994070547, 0.996773052376643, 1e-5},
        {"mitscherlich",
         {{28.07845694534907466, 4.09362665089408839}, {65.06150315253221095, 5.59550050136938282},
          {0.00978644790125995, 0.00226059288698331}},
         4.1621158706048, 37.9806621276165, 0.982151898650185, 1e-5}};
    const std::vector<ResponseCurve> curves = FitResponseCurves("N", kEngelstadN, kEngelstadYield, 0.1);
    ASSERT_EQ(curves.size(), expected.size());
    for (std::size_t m = 0; m < curves.size(); ++m) {
        const ResponseCurve& curve = curves[m];
        const Expected& e = expected[m];
        ASSERT_EQ(curve.model, e.model);
        ASSERT_TRUE(curve.converged) << curve.model << ": " << curve.note;
        ASSERT_EQ(curve.parameters.size(), e.parameters.size()) << curve.model;
        for (std::size_t i = 0; i < e.parameters.size(); ++i) {
            ExpectRelative(curve.parameters[i].estimate, e.parameters[i].first, e.tolerance,
                           curve.model + " " + curve.parameters[i].name);
            ExpectRelative(curve.parameters[i].se.value(), e.parameters[i].second, 100 * e.tolerance,
                           curve.model + " se " + curve.parameters[i].name);
        }
        EXPECT_EQ(curve.residualDf, 6 - static_cast<int>(e.model == "linear" ? 2 : 3));
        ExpectRelative(curve.residualSe, e.sigma, e.tolerance, curve.model);
        ExpectRelative(curve.aic, e.aic, e.tolerance, curve.model);
        ExpectRelative(curve.rSquared, e.r2, e.tolerance, curve.model);
    }
    EXPECT_FALSE(curves[0].maxDose);
    EXPECT_FALSE(curves[0].economicDose);
    ExpectRelative(curves[1].maxDose.value(), 263.516406598306, 1e-10, "quadratic's maximum");
    ExpectRelative(curves[2].maxDose.value(), 162.475, 1e-8, "linear-plateau's join");
    ExpectRelative(curves[3].maxDose.value(), 243.53492894371, 1e-5, "quadratic-plateau's join");
    EXPECT_FALSE(curves[4].maxDose);
    // The plateau model's economic dose is its join while b exceeds the price ratio.
    ExpectRelative(curves[2].economicDose.value(), 162.475, 1e-8, "linear-plateau");
    ExpectRelative(curves[2].economicDoseCi->first, 147.14091530965, 1e-7, "linear-plateau");
    ExpectRelative(curves[3].economicDose.value(), 194.217956774655, 1e-5, "quadratic-plateau");
    ExpectRelative(curves[3].economicDoseCi->second, 194.217956774655 + 3.18244630528371 * 8.725417464398, 1e-4,
                   "quadratic-plateau");
    ExpectRelative(curves[4].economicDose.value(), 189.15559751393, 1e-5, "mitscherlich");
    ExpectRelative(curves[4].economicDoseCi->first, 189.15559751393 - 3.18244630528371 * 25.12144140042, 1e-4,
                   "mitscherlich");
}

// The quadratic's economic dose and its interval worked by hand from R's
// lm(y ~ x + I(x^2)) above: x = (R - b)/(2c) = (0.1 - 0.470250533049041) /
// (2 · -0.000892260446170003) = 207.478956754347; its gradient
// g = (0, -1/(2c), -(R - b)/(2c²)) with vcov() gives se = √(g'Vg) =
// 3.80239755421045 and the interval x ± qt(0.975, 3) · se =
// [195.37803070673, 219.579882801964].
TEST(Doses, EconomicDoseIntervalByTheDeltaMethod)
{
    const std::vector<ResponseCurve> curves = FitResponseCurves("N", kEngelstadN, kEngelstadYield, 0.1);
    const ResponseCurve& quadratic = curves.at(1);
    ExpectRelative(quadratic.economicDose.value(), 207.478956754347, 1e-10, "dose");
    ExpectRelative(quadratic.economicDoseCi->first, 195.37803070673, 1e-10, "lower");
    ExpectRelative(quadratic.economicDoseCi->second, 219.579882801964, 1e-10, "upper");
    // Doses far from 0 (the same trial 1000 units on) shift every optimum
    // by as much and leave every fit's residual SE as it was: a plain
    // consequence of the curves' forms, which ill-conditioned solves lose.
    std::vector<double> shifted = kEngelstadN;
    for (double& dose : shifted)
        dose += 1000;
    const std::vector<ResponseCurve> far = FitResponseCurves("N", shifted, kEngelstadYield, 0.1);
    for (std::size_t m = 0; m < far.size(); ++m) {
        ASSERT_TRUE(far[m].converged) << far[m].model << ": " << far[m].note;
        ExpectRelative(far[m].residualSe, curves[m].residualSe, 1e-6, far[m].model);
        if (curves[m].economicDose)
            ExpectRelative(*far[m].economicDose, *curves[m].economicDose + 1000, 1e-7, far[m].model);
    }
    // A price above every curve's slope at the lowest dose, 0 (b, or b·c for Mitscherlich), leaves none.
    const std::vector<ResponseCurve> dear = FitResponseCurves("N", kEngelstadN, kEngelstadYield, 0.7);
    for (const ResponseCurve& curve : dear)
        EXPECT_FALSE(curve.economicDose) << curve.model;
}

TEST(Doses, CurvesThatTheMeansCannotDetermineSaySo)
{
    // On a straight line there is no plateau and no curvature for Mitscherlich to find.
    const std::vector<double> x{0, 50, 100, 150, 200}, line{10, 20, 30, 40, 50.0001};
    const std::vector<ResponseCurve> curves = FitResponseCurves("N", x, line);
    EXPECT_TRUE(curves[0].converged);
    for (std::size_t m = 2; m < curves.size(); ++m) {
        EXPECT_FALSE(curves[m].converged) << curves[m].model;
        EXPECT_FALSE(curves[m].note.empty()) << curves[m].model;
        EXPECT_FALSE(curves[m].maxDose) << curves[m].model;
        EXPECT_TRUE(curves[m].parameters.empty()) << curves[m].model;
    }
    // Engelstad and Parks's Knoxville 1965, with no response: every
    // linear-plateau join below the second dose fits alike (R's grid of
    // deviance(lm(y ~ pmin(x, x0))) is flat there), and R's nls of
    // Mitscherlich from a = 59.4, b = 10.2, c = 0.01 fails.
    const std::vector<double> flat{59.4, 67.4, 69.6, 62.9, 67, 61.2};
    const std::vector<ResponseCurve> none = FitResponseCurves("N", kEngelstadN, flat);
    EXPECT_NE(none[2].note.find("not determined"), std::string::npos) << none[2].note;
    EXPECT_FALSE(none[4].converged);
    // Three doses fit no three-parameter model.
    const std::vector<ResponseCurve> three =
        FitResponseCurves("N", std::vector<double>{0, 1, 2}, std::vector<double>{1, 3, 4});
    EXPECT_TRUE(three[0].converged);
    for (std::size_t m = 1; m < three.size(); ++m) {
        EXPECT_FALSE(three[m].converged) << three[m].model;
        EXPECT_NE(three[m].note.find("at least 4 doses"), std::string::npos) << three[m].note;
    }
    EXPECT_THROW(FitResponseCurves("N", std::vector<double>{0, 1, 1, 2}, std::vector<double>{1, 2, 3, 4}),
                 ModelError);
    EXPECT_THROW(FitResponseCurves("N", kEngelstadN, kEngelstadYield, -1.0), ModelError);
}

// Montgomery, Design and Analysis of Experiments (5th ed.), Table 15.10:
// breaking strength y of fibre from three machines, diameter x. R, with
// options(contrasts = c("contr.sum", "contr.poly")):
//   f <- lm(y ~ machine + x); car::Anova(f, type = 3); summary(f);
//   anova(f, lm(y ~ machine * x)); emmeans(f, "machine");
//   pairs(emmeans(f, "machine"), adjust = "none").
TEST(Covariance, CompleteDesignAsPublished)
{
    const std::vector<double> y{36, 41, 39, 42, 49, 40, 48, 39, 45, 44, 35, 37, 42, 34, 32};
    const std::vector<double> x{20, 25, 24, 25, 32, 22, 28, 22, 30, 28, 21, 23, 26, 21, 15};
    const CovarianceAnalysis a = AnalyseCovariance(Inputs("complete", {3, 5}, y), x, "diameter");
    ASSERT_EQ(a.table.size(), 3u);
    EXPECT_EQ(a.table[0].source, "TREATMENTS");
    ExpectRelative(a.table[0].ss, 13.28385062303, 1e-11, "treatments");
    EXPECT_EQ(a.table[0].df, 2);
    ExpectRelative(a.table[0].p.value(), 0.11808, 1e-4, "treatments");
    EXPECT_EQ(a.table[1].source, "COVARIATE");
    ExpectRelative(a.table[1].ss, 178.01411042945, 1e-11, "covariate");
    EXPECT_EQ(a.table[2].source, "ERROR");
    EXPECT_EQ(a.table[2].df, 11);
    ExpectRelative(a.table[2].ss, 27.98588957055, 1e-11, "error");
    ExpectRelative(a.slope, 0.953987730061349, 1e-12, "slope");
    ExpectRelative(a.slopeSe, 0.114048293217360, 1e-12, "slope se");
    ExpectRelative(a.slopeP, 4.26446415067541e-06, 1e-9, "slope p");
    ASSERT_TRUE(a.equalSlopes);
    EXPECT_EQ(a.equalSlopes->dfNum, 2);
    EXPECT_EQ(a.equalSlopes->dfDen, 9);
    ExpectRelative(a.equalSlopes->F, 0.48784, 1e-4, "equal slopes");
    ExpectRelative(a.equalSlopes->p, 0.62929, 1e-4, "equal slopes");
    ASSERT_EQ(a.factors.size(), 1u);
    const FactorAnalysis& m = a.factors[0];
    const double mean[] = {40.3824130879346, 41.4192229038855, 38.7983640081800};
    const double se[] = {0.723625211270502, 0.744416933352722, 0.787878466626378};
    for (std::size_t l = 0; l < 3; ++l) {
        ExpectRelative(m.levels[l].mean, mean[l], 1e-12, "adjusted mean");
        ExpectRelative(m.levels[l].se, se[l], 1e-12, "adjusted se");
    }
    // Each pair with its own standard error: machine 1 - 2 and 1 - 3.
    ASSERT_EQ(m.lsd.size(), 3u);
    ExpectRelative(m.lsd[0].diff, 1.03680981595091, 1e-12, "2 - 1");
    const double t = 2.20098516009164;  // qt(0.975, 11)
    ExpectRelative(m.lsd[0].upper - m.lsd[0].diff, t * 1.01291322436591, 1e-10, "2 - 1 interval");
    ExpectRelative(m.lsd[1].upper - m.lsd[1].diff, t * 1.10714990973631, 1e-10, "3 - 1 interval");
    EXPECT_EQ(m.lsdLetters.size(), 3u);

    // A lost response leaves its unit out; R: the same on d[-8, ], the
    // adjusted means at the mean diameter of the 14 units left.
    std::vector<double> lost = y;
    lost[7] = NAN;
    const CovarianceAnalysis l = AnalyseCovariance(Inputs("complete", {3, 5}, lost), x, "diameter");
    ExpectRelative(l.table[0].ss, 12.1599655147076, 1e-11, "treatments");
    ExpectRelative(l.table[2].ss, 27.7805239179954, 1e-11, "error");
    EXPECT_EQ(l.table[2].df, 10);
    ExpectRelative(l.factors[0].levels[1].mean, 41.6902863651155, 1e-12, "machine 2");
    ExpectRelative(l.factors[0].levels[1].se, 0.900592616156769, 1e-12, "machine 2");
    EXPECT_EQ(l.factors[0].levels[1].count, 4);
}

// Gomez and Gomez's rice above as a two-factor block design (nitrogen A,
// season B, replications as blocks) with a stand count made up for the
// test. R, with sum contrasts: g <- lm(yield ~ rep + N * season + stand);
// car::Anova(g, type = 3); anova(g, lm(yield ~ rep + N * season * stand));
// emmeans(g, "N"), emmeans(g, "season").
TEST(Covariance, TwoFactorBlockDesignTypeThree)
{
    const std::vector<double> standDry{31, 24, 30, 33, 35, 32, 34, 33, 36, 32, 35, 34, 30, 36, 29};
    const std::vector<double> standWet{32, 27, 33, 35, 34, 36, 33, 31, 32, 28, 25, 31, 22, 26, 24};
    std::vector<double> values, stand;  // A level, B level, block
    for (std::size_t a = 0; a < 5; ++a)
        for (int season = 0; season < 2; ++season)
            for (std::size_t rep = 0; rep < 3; ++rep) {
                values.push_back((season == 0 ? kDry : kWet)[a * 3 + rep]);
                stand.push_back((season == 0 ? standDry : standWet)[a * 3 + rep]);
            }
    const CovarianceAnalysis a = AnalyseCovariance(
        Inputs("two-factor-block", {5, 2, 3}, values, {{"A", kNitrogenLabels}}),
        stand, "stand");
    const std::vector<std::pair<std::string, double>> rows{
        {"BLOCK", 0.069213396011},    {"FACTOR A", 5.175948342498}, {"FACTOR B", 0.245885070259},
        {"A-B INTERACTIONS", 0.138734646174}, {"COVARIATE", 6.761317887632}, {"ERROR", 0.964389379035}};
    ASSERT_EQ(a.table.size(), rows.size() + 1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(a.table[r].source, rows[r].first);
        ExpectRelative(a.table[r].ss, rows[r].second, 1e-10, rows[r].first);
    }
    EXPECT_EQ(a.table[5].df, 17);
    EXPECT_EQ(a.table[6].source, "TOTAL");
    ExpectRelative(a.slope, 0.241635866436385, 1e-12, "slope");
    ASSERT_TRUE(a.equalSlopes);
    EXPECT_EQ(a.equalSlopes->dfNum, 9);
    ExpectRelative(a.equalSlopes->F, 27.75426, 1e-6, "equal slopes");
    EXPECT_FALSE(a.warnings.empty());  // they differ, which is said
    ASSERT_EQ(a.factors.size(), 2u);
    EXPECT_EQ(a.factors[0].levels[1].label, "60");
    ExpectRelative(a.factors[0].levels[1].mean, 5.51815000959509, 1e-12, "N 60");
    ExpectRelative(a.factors[0].levels[4].se, 0.121171055472234, 1e-12, "N 150 se");
    ExpectRelative(a.factors[1].levels[1].mean, 5.40977517750912, 1e-12, "wet");
    ExpectRelative(std::abs(a.factors[0].lsd[0].diff), 0.820365956630206, 1e-12, "N 0 - 60");
}

// The same rice and stand counts in the block design (dry season) and the
// two-factor design (replications as replicates, not blocks). R, with sum
// contrasts: car::Anova(lm(yield ~ rep + N + stand, dry), type = 3),
// emmeans(., "N"); car::Anova(lm(yield ~ N * season + stand), type = 3),
// emmeans(., "season").
TEST(Covariance, BlockAndTwoFactorDesignsReadInTheirOrder)
{
    const std::vector<double> standDry{31, 24, 30, 33, 35, 32, 34, 33, 36, 32, 35, 34, 30, 36, 29};
    const std::vector<double> standWet{32, 27, 33, 35, 34, 36, 33, 31, 32, 28, 25, 31, 22, 26, 24};
    std::vector<double> values, stand;  // two-factor: A level, replication, B level
    for (std::size_t a = 0; a < 5; ++a)
        for (std::size_t rep = 0; rep < 3; ++rep) {
            values.insert(values.end(), {kDry[a * 3 + rep], kWet[a * 3 + rep]});
            stand.insert(stand.end(), {standDry[a * 3 + rep], standWet[a * 3 + rep]});
        }
    struct Case {
        ModelInputs in;
        std::vector<double> covariate;
        std::vector<std::pair<std::string, double>> rows;
        double slope;
        std::size_t factor, level;
        double mean, se;
    };
    const std::vector<Case> cases{
        {Inputs("block", {5, 3}, kDry),
         standDry,
         {{"BLOCKS", 0.105939785554142}, {"TREATMENTS", 2.410459813828259}, {"COVARIATE", 3.927735157828277},
          {"ERROR", 0.594914842171720}},
         0.236202651515152, 0, 1, 5.85005050505051, 0.172345057833987},
        {Inputs("two-factor", {5, 2, 3}, values),
         stand,
         {{"FACTOR A", 5.161941896631309}, {"FACTOR B", 0.233738076950367}, {"A-B INTERACTIONS", 0.126724782657543},
          {"COVARIATE", 7.291886558287803}, {"ERROR", 1.033602775045539}},
         0.244478142076503, 1, 0, 5.61704216757741, 0.0650661179795401}};
    for (const Case& c : cases) {
        const std::string design(c.in.design);
        const CovarianceAnalysis a = AnalyseCovariance(c.in, c.covariate, "stand");
        ASSERT_EQ(a.table.size(), c.rows.size() + 1) << design;
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            EXPECT_EQ(a.table[r].source, c.rows[r].first) << design;
            ExpectRelative(a.table[r].ss, c.rows[r].second, 1e-10, design + " " + c.rows[r].first);
        }
        ExpectRelative(a.slope, c.slope, 1e-12, design);
        ExpectRelative(a.factors.at(c.factor).levels.at(c.level).mean, c.mean, 1e-12, design);
        ExpectRelative(a.factors[c.factor].levels[c.level].se, c.se, 1e-12, design);
    }
}

TEST(Covariance, RefusesWhatCannotAdjust)
{
    const std::vector<double> y{36, 41, 39, 42, 49, 40, 48, 39, 45, 44, 35, 37, 42, 34, 32};
    const ModelInputs in = Inputs("complete", {3, 5}, y);
    struct Case {
        std::vector<double> covariate;
        std::string named;
    };
    std::vector<double> lost(15, 20);
    lost[7] = NAN;
    lost[0] = 21;
    std::vector<double> byTreatment;  // a sum of the treatments' effects
    for (int t = 0; t < 3; ++t)
        for (int r = 0; r < 5; ++r)
            byTreatment.push_back(10.0 * t);
    for (const Case& c : std::vector<Case>{{std::vector<double>(15, 7), "constant"},
                                           {lost, "observation 8"},
                                           {byTreatment, "confounded"},
                                           {std::vector<double>(14, 1), "14 values"}}) {
        try {
            AnalyseCovariance(in, c.covariate, "stand");
            ADD_FAILURE() << "accepted a covariate " << c.named;
        } catch (const ModelError& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(AnalyseCovariance(Inputs("split", {2, 2, 2}, y), y), ModelError);
    try {
        ReadCovariate("stand", {"31", "2,5", "n/a"}, 2, true);
        ADD_FAILURE() << "read a text cell";
    } catch (const ModelError& error) {
        EXPECT_NE(std::string(error.what()).find("row 4 holds \"n/a\""), std::string::npos) << error.what();
    }
}

}  // namespace
