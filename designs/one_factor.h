// The sections that the one-factor designs share around their own tables.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "designs/common.h"
#include "speed/reading.h"
#include "speed/treatment_sums.h"
#include "stats/report.h"
#include "stats/run_inputs.h"
#include "stats/text.h"

namespace orvane {

// The data file of n treatments, each h data rows of m values (h = 1 in the
// designs without subsamples); the counts are checked before any line is written.
struct TreatmentRows : TreatmentBlock {
    TreatmentRows(std::int32_t n, std::int32_t h, std::int32_t m);
    std::int32_t rows;          // n·h
    std::int32_t perTreatment;  // h·m
    std::int32_t count;         // n·h·m
};

// The observations as read, and the run's data rule of 40 dashes per value of an echoed row.
struct TreatmentData {
    Table y;
    std::string rule;
};

// The report up to the sentence that states the sizes: heading, echo of the
// data rows (with an empty line after each treatment's rows when asked), the
// data rule and "There are 3 treatments, 4 blocks." from {size, noun} pairs.
TreatmentData ReadTreatmentData(const RunInputs& inputs, Report& report, const TreatmentRows& layout,
                                bool emptyLineAfterTreatment,
                                std::initializer_list<std::pair<std::int32_t, std::string_view>> sizes,
                                const AlongReading& along = {});

// Stops with `reason` when each treatment holds a single value, whose
// variance would divide by 0; called where the treatments' sums begin.
void RequireTwoValuesPerTreatment(const TreatmentRows& layout, const char* reason);

// Sample variance (divisor h·m - 1) of the h data rows of treatment i, row by
// row and value by value, around its stored mean.
float TreatmentVariance(const Table& y, const TreatmentRows& layout, std::int32_t i, float mean);

// Data rule, "", the column heads, data rule, one row a treatment, data rule.
void TreatmentMeansTable(Report& report, const std::string& dataRule, std::int32_t n, const std::vector<float>& mean,
                         const std::vector<float>& variance);

// From the two empty lines under the means table: eta squared, its class
// and, when it reaches the threshold, the Cohen's d table between the
// treatments (or the sentence that stands in its place).
void TreatmentEffectSizes(Report& report, const std::string& dataRule, float eta2, float threshold, std::int32_t n,
                          const std::vector<float>& mean, const std::vector<float>& variance);

// One source of the table of variance analysis; a total row has no mean square.
struct SourceRow {
    std::string_view label;
    float ss;
    std::int32_t df;
    std::optional<float> ms;
    std::optional<FCell> test = std::nullopt;
};

struct VarianceTableShape {
    std::string_view header;
    bool ruleAboveHeader = true;
    std::string closingRule = DashRule(120);
};

// The title, the column heads between their rules, the rows and the closing rule.
void VarianceTable(Report& report, const VarianceTableShape& shape, std::initializer_list<SourceRow> rows);

// From the legend under the table of variance analysis to the end: the LSD
// table between the treatments when their F test is significant.
void TreatmentLsdTests(Report& report, const std::string& dataRule, float pTreatments, float alpha, std::int32_t n,
                       std::vector<float>& mean, float errorMeanSquare, std::int32_t count, std::int32_t errorDf);

}  // namespace orvane
