#include "designs/common.h"

#include <algorithm>

#include "stats/text.h"

namespace orvane {

void DataHeading(Report& report, std::size_t indent)
{
    report.Add(std::string(indent, ' ') + "ANOVA DATA");
    report.AddBlank();
}

void MeansRows(Report& report, std::int32_t k, const std::vector<float>& mean, const std::vector<float>& variance)
{
    for (std::int32_t i = 1; i <= k; ++i)
        report.Add("      x" + std::to_string(i) + std::string(20, ' ') + report.Rounded(mean[i]) +
                   std::string(18, ' ') + report.Rounded(variance[i]));
}

void MeansTable(Report& report, const std::string& dataRule, const std::string& heading, std::int32_t k,
                const std::vector<float>& mean, const std::vector<float>& variance)
{
    report.Add(dataRule);
    report.AddBlank();
    report.Add(heading);
    report.Add(dataRule);
    MeansRows(report, k, mean, variance);
}

void SignificanceHeading(Report& report, const std::string& dataRule, int blankLinesBefore)
{
    report.AddBlank(blankLinesBefore);
    report.Add(dataRule);
    report.Add(dataRule);
    report.Add("SIGNIFICANCE TESTING");
    report.AddBlank();
}

void VarianceTableTitle(Report& report)
{
    report.Add("             TABLE OF VARIANCE ANALYSIS");
}

void VarianceTableHeads(Report& report, std::string_view heads, const std::string& rule, bool ruleAbove)
{
    if (ruleAbove)
        report.Add(rule);
    report.Add(std::string(heads));
    report.Add(rule);
}

void LsdBlock(Report& report, std::string_view title, std::int32_t k, std::vector<float>& mean,
              float errorMeanSquare, std::int32_t count, std::int32_t errorDf, float alpha,
              const std::string& dataRule)
{
    report.AddBlank();
    report.Add(std::string(title));
    LsdMatrix(report, k, mean, errorMeanSquare, count, errorDf, alpha, dataRule);
    report.AddBlank();
}

float EtaSquared(std::int32_t df, float F, std::int32_t errorDf)
{
    // A ratio of 0 or below is a source without spread, or one that rounding
    // left just below none: it has no effect, and no negative share of one.
    if (F <= 0)
        return 0;
    return Store(Div(static_cast<ext>(df) * F, static_cast<ext>(df) * F + errorDf));
}

}  // namespace orvane
