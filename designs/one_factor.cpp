#include "designs/one_factor.h"

#include "stats/text.h"

namespace orvane {

void TreatmentEffectSizes(Report& report, const std::string& dataRule, float eta2, float threshold, std::int32_t n,
                          const std::vector<float>& mean, const std::vector<float>& variance)
{
    report.AddBlank(2);
    report.Add(dataRule);
    report.Add(dataRule);
    report.AddBlank();
    report.Add("EFFECT SIZE TESTING");
    report.AddBlank();
    report.Add("Effect size of treatments (Cohen's ETA square)=" + report.Rounded(eta2));
    report.Add(EffectClassSentence(EtaSquaredClass(eta2), "treatment"));
    report.AddBlank(2);
    if (eta2 >= threshold)
        CohenDMatrix(report, n, mean, variance, dataRule, kOneFactorCohenLegend);
    else
        report.Add("Treatment effect is not significant. No further analysis is needed.");
}

void SignificanceHeading(Report& report, const std::string& dataRule)
{
    report.AddBlank(2);
    report.Add(dataRule);
    report.Add(dataRule);
    report.Add("SIGNIFICANCE TESTING");
    report.AddBlank();
}

void TreatmentLsdTests(Report& report, const std::string& dataRule, float pTreatments, float alpha, std::int32_t n,
                       std::vector<float>& mean, float errorMeanSquare, std::int32_t count, std::int32_t errorDf)
{
    report.Add(PLegendLine(alpha, false, report.DecimalSeparator()));
    report.AddBlank(2);
    if (pTreatments <= alpha) {
        report.Add("            LSD TESTS");
        LsdMatrix(report, n, mean, errorMeanSquare, count, errorDf, alpha, dataRule);
        report.AddBlank(2);
    } else {
        report.Add("Significance testing indicates that there are not significant difference among treatments. "
                   "LSD tests are unnecessary.");
    }
}

}  // namespace orvane
