// The dose and covariance analyses as the outputs take them: made by
// Analyse from the options, compared again by Recompare, the export's
// first table. Figures from R, by the calls cited.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "export/document.h"
#include "model/doses/results.h"
#include "model/model.h"

namespace {

using namespace orvane::model;

// Montgomery, Design and Analysis of Experiments (5th ed.), Table 15.10,
// as in doses_test.cpp: R, with sum contrasts, pairs(emmeans(lm(y ~
// machine + x), "machine")) gives the SE of M2 - M1, 1.01291322436591.
const std::vector<double> kStrength{36, 41, 39, 42, 49, 40, 48, 39, 45, 44, 35, 37, 42, 34, 32};
const std::vector<double> kDiameter{20, 25, 24, 25, 32, 22, 28, 22, 30, 28, 21, 23, 26, 21, 15};

AccurateAnalysis Fibre()
{
    ModelInputs in{.design = "complete", .sizes = {3, 5}, .values = kStrength, .alpha = 0.05};
    in.options.covariate = "diameter";
    in.options.covariateValues = std::make_shared<const std::vector<double>>(kDiameter);
    return Analyse(in);
}

TEST(DoseOutputs, AdjustedMeansAreComparedAgainAtANewThreshold)
{
    AccurateAnalysis analysis = Fibre();
    ASSERT_TRUE(analysis.doseResults && analysis.doseResults->covariance);
    const double se = 1.01291322436591;
    const auto halfWidth = [&] {
        const Comparison& pair = analysis.doseResults->covariance->factors.at(0).lsd.at(0);
        return pair.upper - pair.diff;
    };
    EXPECT_NEAR(halfWidth(), 2.20098516009164 * se, 1e-10);  // qt(0.975, 11)
    Recompare(analysis, {.compareAlpha = 0.1});
    EXPECT_NEAR(halfWidth(), 1.79588481870404 * se, 1e-10);  // qt(0.95, 11)
}

// The document's Table 1 is the adjusted table, and its methods say so.
TEST(DoseOutputs, TheExportLeadsWithTheAdjustedTable)
{
    const AccurateAnalysis analysis = Fibre();
    const orvane::exporting::Document document =
        orvane::exporting::BuildDocument({"Randomized Complete Design", "fibre.csv", "", {}, {}, &analysis}, {});
    ASSERT_FALSE(document.tables.empty());
    EXPECT_EQ(document.tables[0].number, 1);
    EXPECT_EQ(document.tables[0].name, "Covariance analysis");
    EXPECT_NE(document.tables[0].title.find("covariance"), std::string::npos);
    EXPECT_NE(document.methods.find("adjusted for the covariate diameter"), std::string::npos) << document.methods;
    // Without the covariate the variance analysis leads, as before.
    ModelInputs plain{.design = "complete", .sizes = {3, 5}, .values = kStrength, .alpha = 0.05};
    const AccurateAnalysis unadjusted = Analyse(plain);
    EXPECT_FALSE(unadjusted.doseResults);
    EXPECT_EQ(orvane::exporting::BuildDocument({"R", "", "", {}, {}, &unadjusted}, {}).tables[0].name,
              "Variance analysis");
}

}  // namespace
