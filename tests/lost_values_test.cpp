// Designs that lost values: the least-squares analysis of the observed values
// against Yates' formula worked by hand and against R's lm.
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "model/internal.h"
#include "model/model.h"

namespace orvane::model {
namespace {

constexpr double kLost = std::numeric_limits<double>::quiet_NaN();

AccurateAnalysis Lost(std::string_view design, std::vector<std::int32_t> sizes, const std::vector<double>& values)
{
    ModelInputs in{design, std::move(sizes), values};
    return Analyse(in);
}

const SourceLine& Row(const AccurateAnalysis& analysis, std::string_view source)
{
    for (const SourceLine& line : analysis.table) {
        if (line.source == source)
            return line;
    }
    throw std::runtime_error("no row " + std::string(source));
}

const FactorAnalysis& Factor(const AccurateAnalysis& analysis, std::string_view name)
{
    for (const FactorAnalysis& factor : analysis.factors) {
        if (factor.name == name)
            return factor;
    }
    throw std::runtime_error("no factor " + std::string(name));
}

void ExpectRelative(double actual, double expected, double tolerance, const std::string& what)
{
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::abs(expected))) << what;
}

// A randomized block of 3 treatments in 4 blocks (treatment after treatment)
// that lost treatment 2 in block 3. Yates' formula by hand:
// t = 3, b = 4, T = 14 + 15 + 16 = 45, B = 11 + 8 = 19, G = 129,
// x = (tT + bB - G) / ((t-1)(b-1)) = (135 + 76 - 129) / 6 = 41/3;
// the treatments' sum of squares of the filled table, 54.2963 (1466/27),
// less the bias [B - (t-1)x]^2 / (t(t-1)) = (19 - 82/3)^2 / 6 = 625/54,
// is 2307/54 = 42.7222; error (b) SS = 10/9 on 5 df.
TEST(LostValues, OneLostPlotOfARandomizedBlockIsYatesEstimate)
{
    const AccurateAnalysis a = Lost("block", {3, 4}, {10, 12, 11, 13, 14, 15, kLost, 16, 9, 10, 8, 11});
    ASSERT_EQ(a.lost.size(), 1u);
    EXPECT_EQ(a.lost[0].position, 7);
    EXPECT_EQ(a.lost[0].place, (std::vector<std::pair<std::string, std::string>>{{"treatments", "2"}, {"blocks", "3"}}));
    EXPECT_NEAR(a.lost[0].estimate, 41.0 / 3, 1e-12);
    EXPECT_NEAR(Row(a, "TREATMENTS").ss, 2307.0 / 54, 1e-11);
    EXPECT_EQ(Row(a, "TREATMENTS").df, 2);
    EXPECT_NEAR(Row(a, "ERROR").ss, 10.0 / 9, 1e-12);
    EXPECT_EQ(Row(a, "ERROR").df, 5);
    // TOTAL: the 11 observed values (squares summing to 1577) about their mean 129/11.
    EXPECT_NEAR(Row(a, "TOTAL").ss, 1577 - 129.0 * 129 / 11, 1e-11);
    EXPECT_EQ(Row(a, "TOTAL").df, 10);
    // The least-squares mean of treatment 2 is its filled mean, (45 + 41/3)/4,
    // with variance sigma^2 (1/4 + (1/4)^2 / (1 - P_MM)), 1 - P_MM = 6/12:
    // 3/8 sigma^2 (R's emmeans-equivalent agrees: se 0.288675 at MSE 2/9).
    const FactorAnalysis& t = Factor(a, "treatments");
    EXPECT_NEAR(t.levels[1].mean, (45 + 41.0 / 3) / 4, 1e-12);
    EXPECT_NEAR(t.levels[1].se, std::sqrt(3.0 / 8 * 2 / 9), 1e-12);
    EXPECT_EQ(t.levels[1].count, 3);
    EXPECT_NEAR(t.meanCovariance[4], 3.0 / 8, 1e-12);
    EXPECT_NEAR(t.meanCovariance[0], 1.0 / 4, 1e-12);
}


struct LostCase {
    std::string design;
    std::vector<std::int32_t> sizes;
    std::vector<double> values;
    std::vector<double> estimates;
    // Source, SS, df, F, p; the error row last (F and p 0: not tested).
    std::vector<std::tuple<std::string, double, std::int32_t, double, double>> rows;
    // Each factor's least-squares means and their standard errors.
    std::vector<std::tuple<std::string, std::vector<double>, std::vector<double>>> means;
    // Tukey-Kramer's and the LSD's p between levels 1 and 3 of one factor.
    std::string pairFactor;
    double tukeyP, lsdP;
};

class LostAgainstR : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostAgainstR, TableEstimatesMeansAndPairs)
{
    const LostCase& c = GetParam();
    const AccurateAnalysis a = Lost(c.design, c.sizes, c.values);
    ASSERT_EQ(a.lost.size(), c.estimates.size());
    for (std::size_t i = 0; i < c.estimates.size(); ++i) {
        EXPECT_TRUE(std::isnan(c.values[static_cast<std::size_t>(a.lost[i].position - 1)]));
        ExpectRelative(a.lost[i].estimate, c.estimates[i], 1e-10, "estimate " + std::to_string(i + 1));
    }
    for (const auto& [source, ss, df, F, p] : c.rows) {
        const SourceLine& line = Row(a, source);
        ExpectRelative(line.ss, ss, 1e-9, source + " SS");
        EXPECT_EQ(line.df, df) << source;
        if (p > 0) {
            ASSERT_TRUE(line.F && line.p) << source;
            ExpectRelative(*line.F, F, 1e-9, source + " F");
            EXPECT_NEAR(*line.p / p, 1, 1e-9) << source;
        }
    }
    for (const auto& [name, means, ses] : c.means) {
        const FactorAnalysis& factor = Factor(a, name);
        ASSERT_EQ(factor.levels.size(), means.size());
        for (std::size_t i = 0; i < means.size(); ++i) {
            ExpectRelative(factor.levels[i].mean, means[i], 1e-10, name + " mean " + std::to_string(i + 1));
            ExpectRelative(factor.levels[i].se, ses[i], 1e-9, name + " se " + std::to_string(i + 1));
        }
    }
    const FactorAnalysis& factor = Factor(a, c.pairFactor);
    // Pair (1, 3) is the second of level 1's pairs.
    EXPECT_NEAR(factor.tukey.at(1).p / c.tukeyP, 1, 1e-7);
    EXPECT_NEAR(factor.lsd.at(1).p / c.lsdP, 1, 1e-9);
    EXPECT_EQ(a.observed.size() + a.lost.size(), c.values.size());
}

// R 4 (set.seed(26) draws rounded; lost places by hand), with
// options(contrasts = c("contr.sum", "contr.poly")):
//   fit <- lm(y ~ t, d)                  # complete
//   fit <- lm(y ~ b + t, d)              # block
//   fit <- lm(y ~ A * B, d)              # two-factor
//   fit <- lm(y ~ k + A * B, d)          # two-factor-block (k: blocks)
// estimates predict(fit, d[is.na(d$y), ]); SS and df drop1(fit, . ~ .)
// (Type III); F = (SS / df) / sigma^2, p = pf(F, df, df.residual(fit),
// lower = FALSE); least-squares means L %*% coef(fit) with L the columns'
// means of model.matrix over each level's cells of the full grid, their
// covariance L %*% vcov(fit) %*% t(L); Tukey-Kramer's p
// ptukey(|d| / se_d * sqrt(2), k, df, lower = FALSE), the LSD's
// 2 * pt(|d| / se_d, df, lower = FALSE).
INSTANTIATE_TEST_SUITE_P(
    SeveralLost, LostAgainstR,
    ::testing::Values(
    // complete
    LostCase{"complete", {4, 5},
        {21.5, 34.6, kLost, kLost, 28.4, 30.6, 30.5, 33.7, 29.8, 31.7, 36.4, kLost, 27.7, 39.5, 30.6, 34, 30.1, 25.6, 23.1, 33.2},
        {28.166666666666661, 28.166666666666661, 33.549999999999997},
        {{"TREATMENTS", 64.513686274509894, 3, 1.0291208516498369, 0.41186915934374058}, {"ERROR", 271.64866666666694, 13, 0, 0}},
        {{"treatments", {28.166666666666661, 31.260000000000002, 33.549999999999997, 29.199999999999996}, {2.6391950339735093, 2.0443116827945444, 2.2856099449627938, 2.0443116827945444}}},
        "treatments", 0.4424457650091751, 0.1470777935768276},
    // block
    LostCase{"block", {4, 5},
        {47.1, kLost, 62.8, 51.8, 51.4, 45.4, 43.2, 42.6, kLost, 50.5, 46.5, 55.2, 49.6, 45.4, kLost, 54.7, 49.9, 50.6, 56.4, 57},
        {53.139610389610411, 44.130519480519496, 51.994155844155856},
        {{"BLOCKS", 37.141100649350619, 4, 0.3522941194143287, 0.83623484861957542}, {"TREATMENTS", 186.23143398268405, 3, 2.3552789369959779, 0.13993374324776334}, {"ERROR", 237.20939935064945, 9, 0, 0}},
        {{"treatments", {53.247922077922098, 45.166103896103905, 49.738831168831183, 53.720000000000013}, {2.6554182748606197, 2.6554182748606201, 2.6554182748606197, 2.2959355360222959}}},
        "treatments", 0.79240334218525088, 0.37885982810613328},
    // two-factor
    LostCase{"two-factor", {3, 4, 2},
        {kLost, 19.75, 23.27, 23.44, 24.95, kLost, 18.48, 14.21, 24.42, 19.6, 20.93, 19.69, 23.85, kLost, 15.81, 17.73, 16.39, 16.95, 19.06, 21.55, 21.23, 22.09, kLost, 17.56},
        {24.949999999999992, 19.749999999999957, 19.599999999999987, 19.059999999999988},
        {{"FACTOR A", 10.164885882353005, 2, 0.39807036045462402, 0.68421292449747284}, {"FACTOR B", 38.515637903225908, 3, 1.0055488433893318, 0.43892867591788165}, {"A-B INTERACTIONS", 34.5405408871746, 6, 0.45088440475019786, 0.82626069078511577}, {"ERROR", 102.14159999999997, 8, 0, 0}},
        {{"A", {21.09999999999998, 20.203749999999989, 19.236249999999988}, {1.547237457535203, 1.412428095514954, 1.412428095514954}}, {"B", {22.631666666666657, 19.62333333333331, 19.434999999999988, 19.029999999999987}, {1.6844187919477349, 1.8832374606866049, 1.6844187919477345, 1.4587494644386332}}},
        "B", 0.56454640164564895, 0.2164552409055801},
    // two-factor-block
    LostCase{"two-factor-block", {3, 2, 4},
        {73.3, kLost, 74.1, 64.2, 58.1, 70.2, 68.5, 82.7, 66.9, 60, kLost, 66.5, 73.5, 69.3, 71.1, 58, 74.3, 64.8, 73.9, kLost, 66.1, 71.6, 71.6, 73.6},
        {68.167226890756268, 67.024369747899144, 71.367226890756285},
        {{"BLOCK", 33.276253501400447, 3, 0.22452870744137321, 0.87751522698706763}, {"FACTOR A", 69.002184873949432, 2, 0.69837961384654568, 0.51652216606673074}, {"FACTOR B", 3.3607058823528178, 1, 0.068028236516187848, 0.79865171435195959}, {"A-B INTERACTIONS", 10.529243697478933, 2, 0.10656777261436635, 0.89975530076330257}, {"ERROR", 592.81957983193274, 12, 0, 0}},
        {{"A", {69.908403361344511, 66.540546218487378, 70.908403361344511}, {2.7240820916308368, 2.7240820916308368, 2.7240820916308368}}, {"B", {68.713235294117624, 69.524999999999977}, {2.3600406360858472, 2.0289905464840774}}},
        "A", 0.96401862174230035, 0.80060853774505014}));

}  // namespace
}  // namespace orvane::model
