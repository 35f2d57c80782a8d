// The sections that the one-factor designs share around their own tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/report.h"

namespace orvane {

// From the two empty lines under the means table: eta squared, its class
// and, when it reaches the threshold, the Cohen's d table between the
// treatments (or the sentence that stands in its place).
void TreatmentEffectSizes(Report& report, const std::string& dataRule, float eta2, float threshold, std::int32_t n,
                          const std::vector<float>& mean, const std::vector<float>& variance);

// The lines from the end of the effect sizes to the "SIGNIFICANCE TESTING"
// heading and the empty line under it. The p values are computed before it.
void SignificanceHeading(Report& report, const std::string& dataRule);

// From the legend under the table of variance analysis to the end: the LSD
// table between the treatments when their F test is significant.
void TreatmentLsdTests(Report& report, const std::string& dataRule, float pTreatments, float alpha, std::int32_t n,
                       std::vector<float>& mean, float errorMeanSquare, std::int32_t count, std::int32_t errorDf);

}  // namespace orvane
