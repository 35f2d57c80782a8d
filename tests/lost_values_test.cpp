// Designs that lost values: the least-squares analysis of the observed values
// against Yates' formula worked by hand and against R's lm.
#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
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
// that lost treatment 2 in block 3. Yates' formula (Yates 1933; Gomez and
// Gomez 1984, ch. 7) by hand:
// t = 3, b = 4, T = 14 + 15 + 16 = 45, B = 11 + 8 = 19, G = 129,
// x = (tT + bB - G) / ((t-1)(b-1)) = (135 + 76 - 129) / 6 = 41/3;
// the treatments' sum of squares of the filled table, 54.2963 (1466/27),
// less the bias [B - (t-1)x]^2 / (t(t-1)) = (19 - 82/3)^2 / 6 = 625/54,
// is 2307/54 = 42.7222; the error's SS is 10/9 on 5 df.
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

void PrintTo(const LostCase& lost, std::ostream* out)
{
    *out << lost.design << " with " << lost.estimates.size() << " lost";
}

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
    // A Latin square's layout comes before its observations.
    const std::size_t observations = c.design == "latin-square" ? c.values.size() / 2 : c.values.size();
    EXPECT_EQ(a.observed.size() + a.lost.size(), observations);
    EXPECT_EQ(a.fitted.size(), a.observed.size());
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
        "A", 0.96401862174230035, 0.80060853774505014},
    // A split plot (3 main treatments, 4 sub-treatments, 3 blocks) that lost
    // main 2, sub 2 in block 2. Gomez and Gomez (1984, ch. 7) estimate a
    // lost sub-plot as x = (rM + bT - P) / ((b-1)(r-1)), r = 3 blocks, b = 4
    // sub-treatments, M = 117.5 its main plot's observed total, T = 78.2 its
    // treatment combination's, P = 444.5 its main treatment's:
    // (352.5 + 312.8 - 444.5) / 6 = 36.8, which the least-squares fit of
    // R's lm(y ~ k * A + B + A:B) gives too. Sub-treatments after the main
    // plots: anova(lm(y ~ k * A), lm(y ~ k * A + B)); the interaction after
    // both; block, main treatments and main error of the filled table:
    // anova(lm(z ~ k * A + B + A:B)), with z the table filled by predict;
    // the main treatments' means tapply(z, A, mean) with the standard error
    // of the completed table's error (a), sqrt(MS(a) / (r b)), r b = 12.
    LostCase{"split", {3, 4, 3},
        {46.5, 42.2, 39, 47.3, 32.7, 48.3, 35, 42.5, 33.4, 36.3, 45.5, 44.6, 37.5, 45.5, 39.1, 42.6, kLost, 35.6, 46, 40.2, 44.3, 45.4, 31.8, 36.5, 38.7, 47.7, 36.7, 47.2, 36.7, 32.8, 37.5, 38.4, 39.4, 38.8, 33.7, 41.7},
        {36.800000000000004},
        {{"BLOCK", 38.501666666666395, 2, 0, 0}, {"MAIN-TREATMENT", 23.999999999999858, 2, 1.8962338688437941, 0.26349353070346382}, {"SUB-TREATMENT", 22.853333333333467, 3, 0.21336262328093294, 0.88575238671453604}, {"MAIN-SUB INTERACTIONS", 117.70000000000005, 6, 0.54943365140385803, 0.76382746761945808}, {"SUB-ERROR", 606.9583333333336, 17, 0, 0}, {"MAIN-ERROR", 25.313333333333585, 4, 0, 0}},
        {{"main-treatments", {41.108333333333334, 40.108333333333334, 39.108333333333334}, {std::sqrt(25.313333333333585 / 4 / 12), std::sqrt(25.313333333333585 / 4 / 12), std::sqrt(25.313333333333585 / 4 / 12)}}, {"sub-treatments", {41.433333333333337, 40, 39.633333333333333, 39.366666666666667}, {1.9917449460920507, 2.2019568880913245, 1.9917449460920504, 1.9917449460920507}}},
        "sub-treatments", 0.91789318892069105, 0.53131771640716563},
    // The same with four lost, two in one main plot.
    LostCase{"split", {3, 4, 3},
        {46.5, kLost, 39, 47.3, 32.7, 48.3, 35, 42.5, 33.4, 36.3, 45.5, 44.6, 37.5, 45.5, 39.1, 42.6, kLost, 35.6, 46, 40.2, 44.3, 45.4, 31.8, 36.5, 38.7, 47.7, 36.7, 47.2, 36.7, kLost, kLost, 38.4, 39.4, 38.8, 33.7, 41.7},
        {42.166666666666607, 36.799999999999983, 41.534285714285701, 40.794285714285706},
        {{"BLOCK", 37.005589468379796, 2, 0, 0}, {"MAIN-TREATMENT", 7.9366679264296396, 2, 0.77105631699922417, 0.52091790706992835}, {"SUB-TREATMENT", 21.72355079418071, 3, 0.18148583030796436, 0.9071912641003792}, {"MAIN-SUB INTERACTIONS", 120.52840952327972, 6, 0.50346738167432614, 0.79576863513230145}, {"SUB-ERROR", 558.59220634920541, 14, 0, 0}, {"MAIN-ERROR", 20.586480524061709, 4, 0, 0}},
        {{"main-treatments", {41.105555555555547, 40.108333333333334, 40.110714285714288}, {std::sqrt(20.586480524061709 / 4 / 12), std::sqrt(20.586480524061709 / 4 / 12), std::sqrt(20.586480524061709 / 4 / 12)}}, {"sub-treatments", {41.429629629629602, 40.970476190476177, 39.99936507936507, 39.366666666666653}, {2.3277549095064258, 2.5360918977676206, 2.3337931943840378, 2.1055335378383182}}},
        "sub-treatments", 0.97161750220433696, 0.6709649945949685},
    // A 5 x 5 Latin square that lost three plots: lm(y ~ r + c + t), Type
    // III by drop1, the least-squares means and pairs as above.
    LostCase{"latin-square", {5},
        {2, 3, 4, 5, 1, 1, 2, 3, 4, 5, 4, 5, 1, 2, 3, 3, 4, 5, 1, 2, 5, 1, 2, 3, 4,
         7.38, 11.33, 12.71, kLost, 13.03, 12.19, 10.86, 9.79, 12.46, 14.59, 10.28, 11.07, kLost, 10.67, 9.54, 10.57, 9.95, 13.8, 12.35, 10.93, 14.12, kLost, 14.21, 12.98, 9.12},
        {14.442499999999995, 12.558333333333337, 13.081666666666669},
        {{"ROWS", 7.1445041228070032, 4, 0.56406509963279816, 0.69507028014782135}, {"COLUMNS", 10.13960846491231, 4, 0.80053131199695238, 0.55433027452273009}, {"TREATMENTS", 26.237618703703721, 4, 2.0714838642177655, 0.16739998591905561}, {"ERROR", 28.498721666666743, 9, 0, 0}},
        {{"treatments", {12.641999999999999, 10.809999999999997, 10.841999999999999, 10.904, 13.604499999999998}, {1.180368941067597, 0.79580457772365676, 0.79580457772365654, 0.79580457772365676, 0.95827560888952745}}},
        "treatments", 0.71740995358886606, 0.23784104534926917}));

struct Refusal {
    std::string design;
    std::vector<std::int32_t> sizes;
    std::vector<double> values;
    std::string reason;  // a part of the message
};

// Names the case in the test's listing in place of its bytes.
void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.design << " with " << std::count_if(refusal.values.begin(), refusal.values.end(),
                                                        [](double v) { return std::isnan(v); })
         << " lost";
}

class LostRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(LostRefused, NamesWhatCannotBeEstimated)
{
    const Refusal& c = GetParam();
    ModelInputs in{c.design, c.sizes, c.values};
    // Layouts of three treatments name them, to show that a refusal does,
    // a line break within a label escaped.
    if (c.sizes[0] == 3)
        in.labels = {{"treatments", {"N0", "N\n50", "N100"}}};
    try {
        Analyse(in);
        ADD_FAILURE() << "no refusal";
    } catch (const ModelError& error) {
        EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, LostRefused,
    ::testing::Values(
        Refusal{"block", {3, 4}, {10, 12, 11, 13, kLost, kLost, kLost, kLost, 9, 10, 8, 11},
                "every value of treatments \"N\\n50\" is lost"},
        Refusal{"block", {3, 4}, {10, 12, kLost, 13, 14, 15, kLost, 16, 9, 10, kLost, 11},
                "every value of blocks \"3\" is lost"},
        // A 1 x 1 cell of a two-factor layout (A, replication, B) with both
        // of its values lost.
        Refusal{"two-factor", {2, 2, 2}, {kLost, 14, kLost, 15, 16, 21, 17, 22}, "every value of A \"1\" x B \"1\""},
        // Treatment 1 only in blocks 3 and 4, the others only in 1 and 2.
        Refusal{"block", {3, 4}, {kLost, kLost, 11, 13, 14, 15, kLost, kLost, 9, 10, kLost, kLost},
                "share no observed value"},
        // Within main treatment 1, block 1 holds sub-treatment 1 alone and
        // blocks 2 and 3 sub-treatment 2 alone.
        Refusal{"split", {2, 2, 3}, {10, kLost, kLost, kLost, 12, 13, 10, 11, 12, 13, 14, 15},
                "share no observed value"},
        // A randomized block of 3 x 2 has 2 error df: 2 lost leave none.
        Refusal{"block", {3, 2}, {kLost, 10, 11, kLost, 13, 14},
                "2 values are lost, but ERROR has only 2 degrees of freedom"},
        Refusal{"nested", {2, 2, 2}, {10, 11, 12, 13, kLost, 15, 16, 17},
                "value 5 of the data is lost, and the nested design cannot analyse lost values: only the "
                "complete, block, two-factor, two-factor-block, split, latin-square and multi-environment designs "
                "can"},
        Refusal{"latin-square", {3}, {1, 2, 3, 2, 3, kLost, 3, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13},
                "number 6 of the data, a treatment number of the Latin square's layout, is lost"},
        Refusal{"latin-square", {3}, {1, 2, 3, 2, 3, 1, 3, 1, 2, kLost, 6, 7, 8, 9, kLost, 11, kLost, 13},
                "every value of treatments \"N0\" is lost"},
        // Row 1 and column 1 of a 5 x 5 square observed only where they
        // meet: linked to the rest, yet their effects only ever summed.
        Refusal{"latin-square", {5},
                {1, 2, 3, 4, 5, 2, 3, 4, 5, 1, 3, 4, 5, 1, 2, 4, 5, 1, 2, 3, 5, 1, 2, 3, 4,
                 10, kLost, kLost, kLost, kLost, kLost, 11, 12, 13, 14, kLost, 12, 13, 14, 10,
                 kLost, 13, 14, 10, 11, kLost, 14, 10, 11, 12},
                "entangled"}));

// A tenth of the values lost is the most that passes without a warning.
TEST(LostValues, ManyLostWarnAndTheCompleteAnalysisIsUntouched)
{
    std::vector<double> values(20);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = 10 + static_cast<double>(i * 7 % 5) + static_cast<double>(i / 5);
    const auto warned = [](const AccurateAnalysis& a) {
        for (const std::string& warning : a.warnings) {
            if (warning.find("carry little information") != std::string::npos)
                return true;
        }
        return false;
    };
    std::vector<double> two = values, three = values;
    two[3] = two[12] = kLost;
    three[3] = three[12] = three[17] = kLost;
    EXPECT_FALSE(warned(Lost("block", {4, 5}, two)));
    const AccurateAnalysis many = Lost("block", {4, 5}, three);
    EXPECT_TRUE(warned(many));
    const AccurateAnalysis whole = Lost("block", {4, 5}, values);
    EXPECT_TRUE(whole.lost.empty());
    EXPECT_TRUE(whole.factors[0].meanCovariance.empty());
    EXPECT_EQ(Row(whole, "ERROR").df, 12);
    EXPECT_EQ(Row(many, "ERROR").df, 9);
}

// Dunnett with lost plots: the comparisons' correlation is not of the
// one-factor form, and the tail is the multivariate t with their exact
// correlation. Expected values from R 4.x with mvtnorm and emmeans (run for
// this test): f <- lm(y ~ block + trt) (row + column + trt for the Latin
// square); V <- vcov(emmeans(f, "trt")); C <- cbind(-1, diag(k - 1));
// R <- cov2cor(C %*% V %*% t(C)); p = 1 - pmvt(lower = -t, upper = t,
// df = f$df.residual, corr = R, algorithm = GenzBretz(maxpts = 2e6 to 2e7,
// abseps = 1e-9 or 1e-10, releps = 0)), with the error estimates given
// below; the critical value is where that tail is 0.05. The first case is
// lme4's cbpp (Lesnoff et al. 2004): 15 herds in 4 periods, 56 of the 60
// cells observed, pmvt's errors below 5e-8.
struct DunnettCase {
    const char* name;
    const char* design;
    std::vector<std::int32_t> sizes;
    std::vector<double> values;
    std::vector<double> p;  // against level 1, levels 2, 3, ...
    double critical;
};

class DunnettExact : public ::testing::TestWithParam<DunnettCase> {};

TEST_P(DunnettExact, AgainstTheMultivariateT)
{
    const DunnettCase& c = GetParam();
    ModelInputs in{c.design, c.sizes, c.values};
    in.options.compareAlpha = 0.05;
    const AccurateAnalysis a = Analyse(in);
    const FactorAnalysis& t = Factor(a, "treatments");
    ASSERT_EQ(t.dunnett.size(), c.p.size());
    const double se = std::sqrt(t.errorMs * (t.meanCovariance[0] + t.meanCovariance[t.levels.size() + 1] -
                                             2 * t.meanCovariance[1]));
    for (std::size_t i = 0; i < c.p.size(); ++i) {
        if (std::isnan(c.p[i])) {
            // max_i P(|T_i| >= t) <= P(max |T_i| >= t) <= Σ_i P(|T_i| >= t): with t 18.63981868 and 7 df,
            // 2 pt(-t, 7) = 3.1748770703e-07 in R, four comparisons.
            EXPECT_GE(t.dunnett[i].p, 3.1748770703e-07);
            EXPECT_LE(t.dunnett[i].p, 4 * 3.1748770703e-07);
            continue;
        }
        // The lattice's target, 1e-6, with pmvt's own error (below 1e-6 in every case).
        EXPECT_NEAR(t.dunnett[i].p, c.p[i], 2e-6) << "level " << i + 2;
    }
    const double critical = (t.dunnett[0].upper - t.dunnett[0].lower) / (2 * se);
    EXPECT_NEAR(critical, c.critical, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    LostPlots, DunnettExact,
    ::testing::Values(
        DunnettCase{"incidence_by_period", "block",
                    {4, 15},
                    {2, 3, 8, 2, 5, 3, 8, 12, 2, 1, 0, 2, 1, 11, 1, 3, 1, 2, 0, 0, 0, 1, kLost, 0, 1, 5, 1, 2, 0, 1,
                     4, 1, 0, 2, 0, 0, 3, kLost, 0, 0, 3, 0, 0, 0, 1, 0, kLost, 2, 0, 1, 1, 0, kLost, 0, 2, 1, 0, 0, 0, 0},
                    {1.3796089236e-02, 6.6182501784e-03, 1.5115980447e-03},
                    // Between pmvt's tails at 2.447 and 2.449 (5.0136785e-2, 4.9908459e-2), linearly.
                    2.44819815},
        // Five treatments in four blocks with five plots lost, where the
        // one-factor form is 1.3e-4 off at p 0.0256 and its 5 % point is 3.17069.
        DunnettCase{"five_lost_of_twenty", "block",
                    {5, 4},
                    {12.1, 14.3, 13.2, 15, kLost, 16.2, 15.1, kLost, 11.2, kLost, 12.7, 14.1, 16.3, 18, kLost, 19.5,
                     kLost, 15.4, 14, 16.6},
                    // Level 4's tail (t 18.64, 7 df) is below pmvt's reach (it gives 2.5e-8 against a
                    // least of 3.17e-7): NaN, and bounds in its place.
                    {4.0964621011e-04, 2.5586794804e-02, kLost, 4.0324303971e-03},
                    // pmvt at points 1e-4 apart about the root, interpolated.
                    3.17459442},
        // examples/latin-square.txt with responses 3, 12 and 20 lost (9 error
        // df), lm(y ~ row + column + treatment); pmvt's errors below 6.3e-7.
        DunnettCase{"latin_square_three_lost", "latin-square",
                    {5},
                    {1,  2,  3,     4,  5,  2,  3,  4,  5,  1,  3,  4,     5,  1,  2,  4,  5,  1,  2,  3,     5,  1,  2,  3,  4,
                     24, 20, kLost, 24, 24, 17, 24, 30, 27, 36, 18, kLost, 26, 27, 21, 26, 31, 26, 23, kLost, 22, 30, 20, 29, 31},
                    {3.7165990762e-03, 1.9180929480e-01, 9.7662861964e-01, 4.5668158538e-01},
                    2.97754317}),
    [](const ::testing::TestParamInfo<DunnettCase>& info) { return std::string(info.param.name); });

// Many comparisons take the lattice's correction from a series in the
// ratio: it stands for the lattice's own tails, each taken alone, within
// the lattice's 1e-6 (34 treatments in 3 blocks, 3 plots lost).
TEST(LostValues, ManyComparisonsWithAControlFollowTheLatticeTails)
{
    std::vector<double> values(102);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = 50 + static_cast<double>(i / 3) * 0.4 + static_cast<double>(i % 3) + static_cast<double>(i * 37 % 11) * 0.3;
    values[5] = values[62] = values[100] = kLost;
    const AccurateAnalysis a = Lost("block", {34, 3}, values);
    const FactorAnalysis& t = Factor(a, "treatments");
    ASSERT_EQ(t.dunnett.size(), 33u);
    const detail::ControlDistribution alone(t, 0);
    ASSERT_FALSE(alone.OneFactor());
    // Every fifth, to keep the test short: each tail alone is a lattice of its own.
    for (std::size_t i = 0; i < t.dunnett.size(); i += 5) {
        const double ratio = std::abs(t.dunnett[i].diff) / detail::DifferenceSe(t, i + 1, 0);
        EXPECT_NEAR(t.dunnett[i].p, alone.Upper(ratio), 1e-6) << "level " << i + 2;
    }
}

// A window's Cancel throws from the checkpoint: the lost values' solves
// must reach it.
TEST(LostValues, CheckpointEndsTheAnalysis)
{
    std::vector<double> values(400);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = i % 7 == 3 ? kLost : static_cast<double>(i * 37 % 101);
    struct Cancelled {};
    int calls = 0;
    ModelInputs in{"block", {20, 20}, values};
    in.checkpoint = [&calls] {
        if (++calls == 3)
            throw Cancelled{};
    };
    EXPECT_THROW(Analyse(in), Cancelled);
}

}  // namespace
}  // namespace orvane::model
