// The data as a design reads it, laid out as a grid with the levels' labels
// on its margins: what the window's data view shows, for a table or for a
// positional file alike. Standard C++ only.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "import/table.h"

namespace orvane::import {

// What a run read: the design, its sizes, every number in reading order
// (level codes included) and, when it came from a table, the labels and the
// reading-order text a design file can be saved from.
struct ReadData {
    std::string design;
    std::vector<std::int32_t> sizes;
    std::vector<float> values;
    std::vector<FactorLabels> labels;
    std::shared_ptr<const std::string> text;
    // The lost values (NaN among `values`): their positions (1-based among
    // the values) and least-squares estimates, where the model made them.
    std::vector<std::pair<std::int64_t, double>> estimates{};
};

struct DataGrid {
    std::string rowTitle, columnTitle;  // what the rows and columns are: "treatment", "block"
    std::vector<std::string> rowLabels, columnLabels;
    std::vector<float> cells;  // row by row; numbers the run did not get are 0, as the design takes them
    std::map<std::size_t, double> estimates;  // by cell (row by row): the lost cells' estimates, NaN in `cells`
    float At(std::size_t row, std::size_t column) const { return cells[row * columnLabels.size() + column]; }
    // Nothing for a cell observed; the estimate, or NaN where there is none, for a lost one.
    std::optional<double> Estimate(std::size_t row, std::size_t column) const;
};

// Rows and columns as in the design's data file: treatments by
// replications, treatments by blocks, A-B combinations by blocks, and so on.
DataGrid MakeGrid(const ReadData& data);

}  // namespace orvane::import
