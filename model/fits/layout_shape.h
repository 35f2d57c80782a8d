// A design as the model sees it: a balanced layout of crossed indices and
// the report's rows as sums of its factorial terms (model.cpp), shared with
// the analysis of layouts that lost values (lost_values.cpp).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "designs/model_layout.h"
#include "model/fits/decomposition.h"
#include "model/model.h"

namespace orvane::model::detail {

// The indices of a design's layout, in its reading order (the last fastest).
using layout_index::I0, layout_index::I1, layout_index::I2, layout_index::I3;

struct RowShape {
    std::string label;
    std::vector<Mask> terms;
    int testedAgainst = -1;
    bool total = false;
};

struct FactorShape {
    std::string name;
    int index;     // of the layout
    int errorRow;  // the row whose mean square the report's LSD uses
};

// A design as the model sees it: its layout, the report's rows as sums of
// factorial terms, the factors its LSD tables compare, the treatment cells
// (for the checks of equal variances) and the terms of its last error line.
struct DesignShape {
    std::array<std::int64_t, kIndices> size;
    std::vector<RowShape> rows;
    std::vector<FactorShape> factors;
    Mask groups;
    std::vector<Mask> residualTerms;
    int rowFactor = -1, columnFactor = -1;  // of `factors`, for the table of cell means
    const LostValueRules* lost = nullptr;   // the catalogue's, for the layouts that take lost values
};

// The catalogue's layout of the design (designs/model_layout.h) at the
// inputs' sizes; throws ModelError naming the size that does not fit it.
DesignShape MakeShape(const ModelInputs& in);

// The least-squares analysis of a layout some of whose values are lost
// (NaN among in.values).
AccurateAnalysis AnalyseLostLayout(const ModelInputs& in, const DesignShape& shape);
// The same of a Latin square of n treatments whose layout is whole.
AccurateAnalysis AnalyseLostLatinSquare(const ModelInputs& in, std::int64_t n);

}  // namespace orvane::model::detail
