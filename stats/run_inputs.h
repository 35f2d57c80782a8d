// What an analysis run receives, and the arrays it works on.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "stats/checked.h"
#include "stats/data_file.h"
#include "stats/report.h"

namespace orvane {

struct RunInputs {
    std::vector<std::int32_t> sizes;  // in the order of the design's fields
    float alpha = 0.001f;
    float effectThreshold = 0.3f;     // unused by the designs without effect sizes
    std::string dataFile;              // its path, or the name of the text below in messages
    std::shared_ptr<const std::string> dataText;  // the data file's text, when it is held in memory
    DataTally* tally = nullptr;        // told what was read, when given
    // Where the data table's cells come from: a front end may give one
    // suited to large arrays.
    std::pmr::memory_resource* memory = std::pmr::new_delete_resource();
    // The mixed models' choices (the incomplete-block designs): treatments
    // random (BLUPs) rather than fixed, and Satterthwaite's df in place of
    // Kenward and Roger's.
    bool randomTreatments = false;
    bool satterthwaite = false;
};

// Appends the report to the sink; returns when it is complete or throws an
// AnalysisError, leaving the lines appended so far.
using Analysis = void (*)(const RunInputs&, Report&);

// Runs `allocate`, which makes room for `count` values, and turns its running
// out of memory into a SizeError that names them.
template <class Allocate>
void AllocateValues(std::int64_t count, Allocate allocate)
{
    try {
        allocate();
    } catch (const std::bad_alloc&) {
        throw SizeError("not enough memory for an array of " + std::to_string(count) + " values");
    } catch (const std::length_error&) {
        throw SizeError("not enough memory for an array of " + std::to_string(count) + " values");
    }
}

// Arrays are indexed from 1 with a spare, never-read element at index 0.
template <class T>
std::vector<T> Array(std::int64_t count)
{
    std::vector<T> values;
    AllocateValues(count, [&] { values.assign(static_cast<std::size_t>(count) + 1, T{}); });
    return values;
}

// The data and other tables, indexed from 1 in both directions.
class Table {
public:
    Table(std::int64_t rows, std::int64_t columns,
          std::pmr::memory_resource* memory = std::pmr::new_delete_resource())
        : columns_(static_cast<std::size_t>(columns) + 1), cells_(memory)
    {
        const std::int64_t cells = (rows + 1) * (columns + 1);
        AllocateValues(cells - 1, [&] { cells_.assign(static_cast<std::size_t>(cells), 0.0f); });
    }
    float& operator()(std::int64_t row, std::int64_t column) { return cells_[row * columns_ + column]; }
    float operator()(std::int64_t row, std::int64_t column) const { return cells_[row * columns_ + column]; }

private:
    std::size_t columns_;
    std::pmr::vector<float> cells_;
};

}  // namespace orvane
