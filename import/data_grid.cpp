#include "import/data_grid.h"

#include <algorithm>
#include <cmath>

namespace orvane::import {
namespace {

// A factor's labels, its level numbers where the run had none.
std::vector<std::string> LabelsOf(const ReadData& data, const std::string& factor, std::int64_t count)
{
    for (const FactorLabels& labels : data.labels) {
        if (labels.factor == factor && static_cast<std::int64_t>(labels.labels.size()) == count)
            return labels.labels;
    }
    std::vector<std::string> numbers;
    for (std::int64_t i = 1; i <= count; ++i)
        numbers.push_back(std::to_string(i));
    return numbers;
}

std::vector<std::string> Numbers(const std::string& prefix, std::int64_t count)
{
    std::vector<std::string> numbers;
    for (std::int64_t i = 1; i <= count; ++i)
        numbers.push_back(prefix + std::to_string(i));
    return numbers;
}

// Every outer label with every inner one: "N50 / 2".
std::vector<std::string> Crossed(const std::vector<std::string>& outer, const std::vector<std::string>& inner)
{
    std::vector<std::string> labels;
    for (const std::string& a : outer) {
        for (const std::string& b : inner)
            labels.push_back(a + " / " + b);
    }
    return labels;
}

}  // namespace

DataGrid MakeGrid(const ReadData& data)
{
    const auto size = [&](std::size_t i) { return static_cast<std::int64_t>(data.sizes.at(i)); };
    const std::string& d = data.design;
    DataGrid grid;
    if (d == "complete" || d == "block") {
        grid.rowTitle = "treatment";
        grid.rowLabels = LabelsOf(data, "treatments", size(0));
        grid.columnTitle = d == "block" ? "block" : "replication";
        grid.columnLabels = d == "block" ? LabelsOf(data, "blocks", size(1)) : Numbers("", size(1));
    } else if (d == "subsamples") {
        grid.rowTitle = "treatment / subsample";
        grid.rowLabels = Crossed(LabelsOf(data, "treatments", size(0)), Numbers("", size(2)));
        grid.columnTitle = "block";
        grid.columnLabels = LabelsOf(data, "blocks", size(1));
    } else if (d == "nested") {
        grid.rowTitle = "treatment / block";
        // A table's blocks come by treatment, n·h labels.
        const std::vector<std::string> treatments = LabelsOf(data, "treatments", size(0));
        const std::vector<std::string> blocks = LabelsOf(data, "blocks", size(0) * size(1));
        for (std::size_t i = 0; i < blocks.size(); ++i)
            grid.rowLabels.push_back(treatments[i / static_cast<std::size_t>(size(1))] + " / " +
                                     (data.labels.empty() ? std::to_string(i % static_cast<std::size_t>(size(1)) + 1)
                                                          : blocks[i]));
        grid.columnTitle = "subsample";
        grid.columnLabels = Numbers("", size(2));
    } else if (d == "two-factor") {
        grid.rowTitle = "A / replication";
        grid.rowLabels = Crossed(LabelsOf(data, "A", size(0)), Numbers("", size(2)));
        grid.columnTitle = "B";
        grid.columnLabels = LabelsOf(data, "B", size(1));
    } else if (d == "two-factor-block") {
        grid.rowTitle = "A / B";
        grid.rowLabels = Crossed(LabelsOf(data, "A", size(0)), LabelsOf(data, "B", size(1)));
        grid.columnTitle = "block";
        grid.columnLabels = LabelsOf(data, "blocks", size(2));
    } else if (d == "split") {
        grid.rowTitle = "main / sub-treatment";
        grid.rowLabels =
            Crossed(LabelsOf(data, "main-treatments", size(0)), LabelsOf(data, "sub-treatments", size(1)));
        grid.columnTitle = "block";
        grid.columnLabels = LabelsOf(data, "blocks", size(2));
    } else if (d == "latin-square") {
        grid.rowTitle = "layout row, then observation row";
        for (const std::string& row : LabelsOf(data, "rows", size(0)))
            grid.rowLabels.push_back("layout " + row);
        for (const std::string& row : LabelsOf(data, "rows", size(0)))
            grid.rowLabels.push_back(row);
        grid.columnTitle = "column";
        grid.columnLabels = LabelsOf(data, "columns", size(0));
    } else if (d == "strip") {
        grid.rowTitle = "A / B";
        grid.rowLabels = Crossed(LabelsOf(data, "A", size(0)), LabelsOf(data, "B", size(1)));
        grid.columnTitle = "block";
        grid.columnLabels = LabelsOf(data, "blocks", size(2));
    } else if (d == "split-split") {
        grid.rowTitle = "main / sub / sub-sub-treatment";
        grid.rowLabels =
            Crossed(Crossed(LabelsOf(data, "main-treatments", size(0)), LabelsOf(data, "sub-treatments", size(1))),
                    LabelsOf(data, "sub-sub-treatments", size(2)));
        grid.columnTitle = "block";
        grid.columnLabels = LabelsOf(data, "blocks", size(3));
    } else if (d == "orthogonal") {
        grid.rowTitle = "treatment";
        grid.rowLabels = LabelsOf(data, "treatments", size(0));
        grid.columnTitle = "level codes, then replications";
        // A table names its layout's columns after the treatments' labels.
        std::vector<std::string> columns = Numbers("column ", size(3));
        if (data.labels.size() == static_cast<std::size_t>(size(3)) + 1) {
            for (std::size_t c = 0; c < columns.size(); ++c)
                columns[c] = data.labels[c + 1].factor;
        }
        grid.columnLabels = columns;
        for (const std::string& replication : Numbers("replication ", size(4)))
            grid.columnLabels.push_back(replication);
    }
    const std::size_t count = grid.rowLabels.size() * grid.columnLabels.size();
    grid.cells.assign(data.values.begin(), data.values.begin() + static_cast<std::ptrdiff_t>(
                                                                    std::min(count, data.values.size())));
    grid.cells.resize(count, 0.0f);
    for (const auto& [position, estimate] : data.estimates) {
        if (position >= 1 && static_cast<std::size_t>(position) <= count)
            grid.estimates.emplace(static_cast<std::size_t>(position - 1), estimate);
    }
    return grid;
}

std::optional<double> DataGrid::Estimate(std::size_t row, std::size_t column) const
{
    const std::size_t cell = row * columnLabels.size() + column;
    if (!std::isnan(cells[cell]))
        return std::nullopt;
    const auto estimate = estimates.find(cell);
    return estimate == estimates.end() ? std::numeric_limits<double>::quiet_NaN() : estimate->second;
}

}  // namespace orvane::import
