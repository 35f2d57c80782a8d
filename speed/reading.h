// The data read on the run's thread while the other cores echo the rows read
// before, and the sums a design takes in reading order made beside the echo.
#pragma once

#include <cstdint>
#include <functional>

#include "stats/fault_ahead.h"
#include "stats/report.h"
#include "stats/run_inputs.h"

namespace orvane {

// Work on the rows first..last of the table once they are read, in their
// order, block after block, beside the echo of those rows.
using AlongReading = std::function<void(const Table& y, std::int32_t first, std::int32_t last)>;

// Reads rows x columns numbers of the run's data file row by row, echoing
// each complete row as one line and an empty line after every `group` rows
// (0: never); `along`, when given, gets every block of rows read. A number
// that cannot be read stops the run once the complete rows before it are echoed.
Table ReadEchoedRows(const RunInputs& in, Report& report, std::int32_t rows, std::int32_t columns,
                     std::int32_t group, const AlongReading& along = {});

// A design's loop over every value in reading order (row by row, value by
// value), made while the data are read, so that its chain of roundings, which
// no other core can share, costs no time of its own. step(row, j, x) runs for
// each value. The design calls Finish where its loop stands among its
// statistics: the loop's first fault, if any, is raised there.
template <class Step>
class ReadingPass {
public:
    explicit ReadingPass(Step step) : step_(step) {}

    AlongReading Along(std::int32_t columns)
    {
        return [this, columns](const Table& y, std::int32_t first, std::int32_t last) {
            pass_.Run(first, last, [&](std::int64_t i) {
                for (std::int32_t j = 1; j <= columns; ++j)
                    step_(static_cast<std::int32_t>(i), j, y(i, j));
            });
        };
    }
    void Finish() const { pass_.Raise(); }

private:
    Step step_;
    FaultAhead pass_;
};

}  // namespace orvane
