// The mixed models' own outputs beside the shared ones: the incomplete-block
// designs' JSON sections `mixed` and `augmented` and their result tables, and
// the split design's `mixed`.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "model/outputs/json_writer.h"
#include "model/model.h"
#include "model/outputs/result_tables.h"

namespace orvane::model {

// Appends `,"mixed":{...}` (and `,"augmented":{...}`) to an open object;
// the multi-environment trial's `mixed` where its entries were random;
// nothing for an analysis of another design.
void IncompleteBlocksJson(detail::JsonWriter& json, const AccurateAnalysis& analysis);

// The split design's mixed model as the JSON member "mixed", nothing when
// there is none.
void SplitMixedJson(detail::JsonWriter& json, const std::optional<SplitMixedModel>& mixed);

// The tests of a mixed model's fixed terms as a JSON array, each object
// opened by `open`: the incomplete-block designs' and the split plot's.
void MixedTestsJson(detail::JsonWriter& json, const std::vector<MixedTermTest>& tests, std::string_view open);

// The variance components, the tests of the fixed terms, the BLUPs, the
// design's figures (heritabilities, efficiency, SEDs) and the augmented
// design's adjusted means; the multi-environment trial's random entries';
// nothing for another design.
void IncompleteBlocksTables(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis,
                            const TableOptions& options);

}  // namespace orvane::model
