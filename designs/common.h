// Report shapes that several designs share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stats/report.h"
#include "stats/run_inputs.h"
#include "stats/variance_sum.h"

namespace orvane {

// "ANOVA DATA" after `indent` blanks and an empty line, written before the file is opened.
void DataHeading(Report& report, std::size_t indent = 10);

// The rows of a means table: "      x<i>", 20 blanks, the mean, 18 blanks, the variance.
void MeansRows(Report& report, std::int32_t k, const std::vector<float>& mean, const std::vector<float>& variance);

// A means table up to its last row: the rule, an empty line, the column
// heading, the rule and the rows. The design writes what closes it.
void MeansTable(Report& report, const std::string& dataRule, const std::string& heading, std::int32_t k,
                const std::vector<float>& mean, const std::vector<float>& variance);

// The empty lines under the effect sizes (or the means tables), two rules,
// "SIGNIFICANCE TESTING" and an empty line.
void SignificanceHeading(Report& report, const std::string& dataRule, int blankLinesBefore);

// The title line of the table of variance analysis.
void VarianceTableTitle(Report& report);

// The column heads of the table of variance analysis between two rules;
// without `ruleAbove` only the rule under them.
void VarianceTableHeads(Report& report, std::string_view heads, const std::string& rule, bool ruleAbove = true);

// An LSD table between the levels of one factor, set off by one empty line
// before its title and one after its legend. The means are sorted in place.
void LsdBlock(Report& report, std::string_view title, std::int32_t k, std::vector<float>& mean,
              float errorMeanSquare, std::int32_t count, std::int32_t errorDf, float alpha,
              const std::string& dataRule);

// Eta squared as the designs form it, from an effect's F ratio:
// df·F / (df·F + errorDf), equal to SS / (SS + SSerror) up to rounding; 0
// for an F of 0 or below.
float EtaSquared(std::int32_t df, float F, std::int32_t errorDf);

}  // namespace orvane
