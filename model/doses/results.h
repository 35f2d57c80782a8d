// What an accurate analysis carries of doses and covariates: each dose
// factor's contrasts and curves and the covariance analysis, made once in
// Analyse from the options, and their place in the outputs (JSON, result
// tables). Standard C++ only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "model/doses/covariance.h"
#include "model/doses/doses.h"
#include "model/outputs/json_writer.h"
#include "model/model.h"
#include "model/outputs/result_tables.h"

namespace orvane::model::doses {

struct DoseResults {
    std::vector<DoseAnalysis> doses;
    std::optional<CovarianceAnalysis> covariance;
};

// The analyses inputs.options asks for of the analysis made of them; null
// where there are none. A factor named a dose must be one, and a covariate
// must fit the design (ModelError); where a factor taken for a dose unasked
// cannot be analysed (too many doses), the analysis says so in a warning.
std::shared_ptr<const DoseResults> AnalyseDoseOptions(AccurateAnalysis& analysis, const ModelInputs& inputs);

// A table's covariate cells by place in the reading order, read as
// numbers (ReadCovariate): NaN where the place has no row (`rows` 0, a lost
// response); ModelError naming the column, the row and a cell that is not
// a number.
std::shared_ptr<const std::vector<double>> CovariateValues(const std::string& column,
                                                           const std::vector<std::string>& cells,
                                                           const std::vector<std::int64_t>& rows, bool decimalComma);

// The members the JSON document adds: on a factor's object its contrasts
// (and those within the other factor's levels), at the end of the document
// the response curves and the covariance analysis. Nothing where the
// analysis has none.
void FactorJson(detail::JsonWriter& json, const AccurateAnalysis& analysis, const FactorAnalysis& factor);
void DocumentJson(detail::JsonWriter& json, const AccurateAnalysis& analysis);

// Sentences for a paper's methods on the dose and covariance analyses, each
// opening with a blank; empty where there are none.
std::string MethodsText(const AccurateAnalysis& analysis);

// The result tables: the covariance analysis first, as the analysis's main
// table, where there is one; the contrasts and curves after the means.
void CovarianceTables(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis,
                      const TableOptions& options);
void DoseTables(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const TableOptions& options);

}  // namespace orvane::model::doses
