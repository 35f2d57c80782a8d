// The multi-environment trial's own sections of the further analyses: its
// JSON (multi_environment_json.cpp) and its result tables
// (multi_environment_tables.cpp), each reached by one call from the shared
// writers. Another design's outputs get nothing from them.
#pragma once

#include <vector>

#include "model/outputs/json_writer.h"
#include "model/model.h"
#include "model/outputs/result_cells.h"
#include "model/outputs/result_tables.h"

namespace orvane::model::detail {

// A row's members beyond the common ones (the test with environments
// fixed, the quasi-F's df), each only where the model set it.
void MultiEnvironmentRowJson(JsonWriter& json, const SourceLine& line);

// The trial's sections, each after a separator: environments,
// error_homogeneity, cell_means, stability, ammi and gge.
void MultiEnvironmentJson(JsonWriter& json, const AccurateAnalysis& analysis);

// The environments alone before the combined table, the combined table's
// fixed-environment test and quasi-F df as columns of its own, and the
// stability, AMMI and which-won-where tables after the cell means.
void MultiEnvironmentTables(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const Digits& d);

}  // namespace orvane::model::detail
