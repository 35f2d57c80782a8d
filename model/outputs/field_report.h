// Report pieces of the designs the model computes (field_designs.h): the
// layout of the eight's report, its figures from the model's doubles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "stats/report.h"
#include "stats/run_inputs.h"

namespace orvane::model::detail {

// Refuses sizes below `least` before any report line: a factor or an error
// with no degrees of freedom has nothing to test.
void RequireAtLeast(std::int32_t size, std::int32_t least, char letter, std::string_view noun,
                    std::string_view why);

// The `count` numbers the run has read, each rounded once from its digits
// (RunChecked's tally keeps them): the model's, where the echo shows singles.
std::span<const double> ValuesRead(const RunInputs& in, std::int64_t count);

// The model of the values read, its table complete: an F that cannot be
// formed (an error mean square of 0) stops the run, naming both rows.
AccurateAnalysis FieldModel(const ModelInputs& inputs);

// "  <heading>      MEAN" and the level means between rules.
void FieldMeansTable(Report& report, const std::string& rule, std::string_view heading,
                     const FactorAnalysis& factor);

// The table of variance analysis from the model's rows, with the legend.
void FieldVarianceTable(Report& report, const AccurateAnalysis& analysis, float alpha);

// Whether the model's row `source` is significant at alpha.
bool Significant(const AccurateAnalysis& analysis, std::string_view source);

// The LSD and Tukey tables of a factor, largest mean first, each set off by
// an empty line before its title and after its legend; its pairs are
// compared here when the model was made without them.
void FieldPairTables(Report& report, const std::string& rule, std::string_view title, FactorAnalysis& factor,
                     double alpha, float shownAlpha);

}  // namespace orvane::model::detail
