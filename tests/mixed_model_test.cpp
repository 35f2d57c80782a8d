// The REML fit against R 4.2's lme4 1.1-31 (lmer, REML = TRUE, nloptwrap
// with xtol_abs = 1e-14, ftol_abs = 1e-15, xtol_rel = 1e-14: the optimum
// itself, which optimize() on lmer's devFunOnly criterion confirms to 5e-8
// in theta), pbkrtest 0.5.2 (KRmodcomp), lmerTest 3.1-3 and emmeans 1.8.4
// (lmer.df = "asymptotic"), on John and Williams' alpha-design of 24
// entries in 3 replicates of 6 blocks of 4 (Cyclic and Computer Generated
// Designs, 1995; tests/data/mixed/john_alpha.tsv).
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/mixed/mixed_model.h"

namespace orvane::model::mixed {
namespace {

// yield ~ rep + gen + (1 | rep:block), or with (1 | gen) in place of gen.
MixedInputs AlphaLattice(bool randomEntries, const char* file = "john_alpha.tsv")
{
    std::ifstream in(std::string(ORVANE_TEST_DATA "/mixed/") + file);
    std::string line;
    std::getline(in, line);
    std::map<std::string, std::int32_t> reps, blocks, gens;
    std::vector<std::string> rep, block, gen;
    std::vector<double> y;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string plot, r, b, g;
        double value;
        fields >> plot >> r >> b >> g >> value;
        rep.push_back(r);
        block.push_back(r + b);
        gen.push_back(g);
        y.push_back(value);
        reps[r];
        blocks[r + b];
        gens[g];
    }
    auto number = [](std::map<std::string, std::int32_t>& levels) {
        std::int32_t i = 0;
        for (auto& [label, index] : levels)
            index = i++;
    };
    number(reps);
    number(blocks);
    number(gens);
    auto factor = [&](const std::string& name, const std::vector<std::string>& labels,
                      std::map<std::string, std::int32_t>& levels) {
        Factor f{name, {}, static_cast<std::int32_t>(levels.size())};
        for (const std::string& label : labels)
            f.level.push_back(levels[label]);
        return f;
    };
    MixedInputs inputs;
    inputs.y = y;
    inputs.factors.push_back(factor("rep", rep, reps));
    inputs.fixed.push_back({"rep", {0}});
    if (randomEntries) {
        inputs.random.push_back(factor("gen", gen, gens));
    } else {
        inputs.factors.push_back(factor("gen", gen, gens));
        inputs.fixed.push_back({"gen", {1}});
    }
    inputs.random.push_back(factor("rep:block", block, blocks));
    return inputs;
}

void ExpectRelative(double actual, double expected, double tolerance)
{
    EXPECT_NEAR(actual, expected, tolerance * std::abs(expected)) << "expected " << expected;
}

TEST(MixedModelTest, AlphaLatticeWithFixedEntriesIsLmersOptimum)
{
    const MixedInputs in = AlphaLattice(false);
    const MixedFit fit = FitReml(in);
    // as.data.frame(VarCorr(m))$vcov; logLik(m)
    ASSERT_EQ(fit.components.size(), 2u);
    ExpectRelative(fit.components[0].variance, 0.0619438777026028, 1e-6);
    ExpectRelative(fit.components[1].variance, 0.0852251100122764, 1e-6);
    ExpectRelative(fit.logLikelihood, -32.449230713471, 1e-9);
    // fixef(m), sqrt(diag(vcov(m)))
    ExpectRelative(fit.beta(0), 5.146432863335253, 1e-7);
    ExpectRelative(fit.beta(1), 0.297845833333310, 1e-7);
    ExpectRelative(fit.beta(3), -0.629167415230553, 1e-7);
    ExpectRelative(std::sqrt(fit.vcov(0, 0)), 0.217911464260676, 1e-7);
    ExpectRelative(std::sqrt(fit.vcov(3, 3)), 0.269184162980932, 1e-7);
    // summary(emmeans(m, "gen", lmer.df = "asymptotic"))
    const Eigen::MatrixXd rows = MarginalMeanRows(in, fit, 1);
    const Eigen::VectorXd means = rows * fit.beta;
    const Eigen::MatrixXd cov = rows * fit.vcov * rows.transpose();
    ExpectRelative(means(0), 5.10769953000190, 1e-8);
    ExpectRelative(means(2), 3.49919965244521, 1e-8);
    ExpectRelative(std::sqrt(cov(0, 0)), 0.19553871486526, 1e-7);
}

TEST(MixedModelTest, KenwardRogerAndSatterthwaiteAreThoseOfPbkrtestAndLmerTest)
{
    const MixedInputs in = AlphaLattice(false);
    const MixedFit fit = FitReml(in);
    // KRmodcomp(m, update(m, . ~ . - gen))$test["Ftest", ]
    const FixedTest kr = KenwardRoger(in, fit, 1);
    EXPECT_EQ(kr.dfNum, 23);
    ExpectRelative(kr.dfDen, 35.4982606513841, 1e-5);
    ExpectRelative(kr.F, 5.36277958653681, 1e-6);
    ExpectRelative(kr.p, 4.49560185314267e-06, 1e-4);
    // anova(lmerTest::lmer(...), ddf = "Kenward-Roger")["rep", ]
    const FixedTest rep = KenwardRoger(in, fit, 0);
    ExpectRelative(rep.dfDen, 11.51908676952, 1e-5);
    ExpectRelative(rep.F, 9.21243, 1e-5);
    // anova(lmerTest::lmer(...), ddf = "Satterthwaite"): the Wald F, and the
    struct Case {
        std::size_t term;
        double F, df;
    };
    // df from the observed information at the optimum. Wald's F is the
    // same, from two factors and no covariance.
    MixedInputs lean = in;
    lean.covariances = false;
    const MixedFit leanFit = FitReml(lean);
    EXPECT_EQ(leanFit.vcov.size(), 0);
    EXPECT_THROW(KenwardRoger(lean, leanFit, 1), MixedModelError);
    MixedInputs crossed = lean;
    crossed.fixed.push_back({"rep:gen", {0, 1}});
    EXPECT_THROW(Wald(crossed, leanFit, 0), MixedModelError);
    for (const Case& c : {Case{0, 9.21243, 10.39419898766}, Case{1, 5.44779, 34.73550566895}}) {
        const FixedTest s = Satterthwaite(in, fit, c.term);
        ExpectRelative(s.F, c.F, 1e-5);
        ExpectRelative(s.dfDen, c.df, 1e-5);
        const FixedTest w = Wald(lean, leanFit, c.term);
        ExpectRelative(w.F, c.F, 1e-5);
        EXPECT_EQ(w.method, "Wald");
    }
}

// The yields less each block's deviation from its replicate's mean leave the
// blocks nothing: lme4 stops at theta 2.8e-8 (variance 5.9e-17); the exact
// optimum is 0, and Kenward-Roger keeps the component, as pbkrtest does.
TEST(MixedModelTest, BlockVarianceOnTheBoundaryIsExactlyZero)
{
    const MixedInputs in = AlphaLattice(false, "john_alpha_flattened.tsv");
    const MixedFit fit = FitReml(in);
    EXPECT_EQ(fit.components[0].variance, 0.0);
    EXPECT_TRUE(fit.components[0].boundary);
    ExpectRelative(fit.components[1].variance, 7.54906150301932e-02, 1e-6);
    ExpectRelative(fit.logLikelihood, -21.6570881795895, 1e-9);
    ExpectRelative(std::sqrt(fit.vcov(3, 3)), 0.224336971288273, 1e-7);
    // KRmodcomp(m, m0)$test["Ftest", ]
    const FixedTest kr = KenwardRoger(in, fit, 1);
    ExpectRelative(kr.dfDen, 36.9159494969544, 1e-5);
    ExpectRelative(kr.F, 5.09716589183868, 1e-6);
}

TEST(MixedModelTest, RandomEntriesGiveLmersComponentsAndBlups)
{
    const MixedInputs in = AlphaLattice(true);
    const MixedFit fit = FitReml(in);
    // lmer(yield ~ rep + (1 | gen) + (1 | rep:block)); ranef(mr)$gen
    ExpectRelative(fit.components[0].variance, 0.1429019686908309, 1e-6);
    ExpectRelative(fit.components[1].variance, 0.0702183222434086, 1e-6);
    ExpectRelative(fit.components[2].variance, 0.0816171738124984, 1e-6);
    ExpectRelative(fit.logLikelihood, -46.5969101209852, 1e-9);
    ExpectRelative(fit.blups[0](0), 0.50118364177236063, 1e-6);
    ExpectRelative(fit.blups[0](2), -0.78456260663102673, 1e-6);
}

}  // namespace
}  // namespace orvane::model::mixed
