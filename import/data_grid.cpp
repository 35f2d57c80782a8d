#include "import/data_grid.h"

#include <algorithm>
#include <cmath>

#include "designs/catalogue.h"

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

// A margin's labels: every level of its first part with every one of the
// next, "N50 / 2"; a part within the one before has n·h labels, or numbers.
std::vector<std::string> AxisLabels(const ReadData& data, const GridAxis& axis)
{
    const auto size = [&](int field) { return static_cast<std::int64_t>(data.sizes.at(static_cast<std::size_t>(field))); };
    std::vector<std::string> labels{std::string()};
    std::int64_t outer = 1;
    for (const GridPart& part : axis.parts) {
        const std::int64_t count = size(part.size);
        std::vector<std::string> inner;
        if (part.factor.empty())
            inner = Numbers("", count);
        else if (!part.withinPrevious)
            inner = LabelsOf(data, std::string(part.factor), count);
        std::vector<std::string> crossed;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            std::vector<std::string> within = inner;
            if (part.withinPrevious) {
                // A table's labels within each outer level; a positional file's numbers.
                const std::vector<std::string> all = LabelsOf(data, std::string(part.factor), outer * count);
                within = Numbers("", count);
                if (!data.labels.empty())
                    within.assign(all.begin() + static_cast<std::ptrdiff_t>(i) * count,
                                  all.begin() + static_cast<std::ptrdiff_t>(i + 1) * count);
            }
            for (const std::string& label : within)
                crossed.push_back(labels[i].empty() ? label : labels[i] + " / " + label);
        }
        labels = std::move(crossed);
        outer *= count;
    }
    return axis.parts.empty() ? std::vector<std::string>{} : labels;
}

}  // namespace

DataGrid MakeGrid(const ReadData& data)
{
    const auto size = [&](std::size_t i) { return static_cast<std::int64_t>(data.sizes.at(i)); };
    const DesignInfo* design = FindDesign(data.design);
    DataGrid grid;
    if (design == nullptr)
        return grid;
    const TableLayout& layout = design->table;
    grid.rowTitle = layout.gridRows.title;
    grid.columnTitle = layout.gridColumns.title;
    grid.rowLabels = AxisLabels(data, layout.gridRows);
    grid.columnLabels = AxisLabels(data, layout.gridColumns);
    switch (layout.shape) {
    case TableShape::latinSquare: {
        // The layout's treatment codes row by row, then the observations.
        std::vector<std::string> rows;
        for (const std::string& row : grid.rowLabels)
            rows.push_back("layout " + row);
        rows.insert(rows.end(), grid.rowLabels.begin(), grid.rowLabels.end());
        grid.rowLabels = std::move(rows);
        break;
    }
    case TableShape::orthogonal: {
        // A table names its layout's columns after the treatments' labels.
        std::vector<std::string> columns = Numbers("column ", size(3));
        if (data.labels.size() == static_cast<std::size_t>(size(3)) + 1) {
            for (std::size_t c = 0; c < columns.size(); ++c)
                columns[c] = data.labels[c + 1].factor;
        }
        grid.columnLabels = columns;
        for (const std::string& replication : Numbers("replication ", size(4)))
            grid.columnLabels.push_back(replication);
        break;
    }
    case TableShape::crossed:
    case TableShape::alphaLattice:  // pairs of code and value: no grid of cells
    case TableShape::augmented:
        break;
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
