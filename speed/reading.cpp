#include "speed/reading.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "speed/echo_texts.h"
#include "stats/cores.h"
#include "stats/data_file.h"

namespace orvane {

Table ReadEchoedRows(const RunInputs& in, Report& report, std::int32_t rows, std::int32_t columns,
                     std::int32_t group, const AlongReading& along)
{
    DataFile file(in.dataFile, in.dataText, in.tally);
    Table x(rows, columns, in.memory);
    Cores& cores = report.Cores();
    // Numbers are read one after the other on this thread; meanwhile the other
    // cores echo the rows read before, a block at a time, and this thread joins
    // them once its block is read. Every line is taken in order, each block's
    // while the other cores echo the next.
    constexpr std::int64_t kValuesPerBlock = 1 << 15;
    const std::int64_t block = std::max<std::int64_t>(1, kValuesPerBlock / columns);
    const std::string_view separator = report.DecimalSeparator();
    std::vector<EchoTexts> remembered(static_cast<std::size_t>(cores.Count()));
    const auto echo = [&x, &remembered, columns, separator](std::int64_t r, std::string& line, int worker) {
        remembered[static_cast<std::size_t>(worker)].AppendLine(
            line, std::span<const float>(&x(r, 1), static_cast<std::size_t>(columns)), separator);
    };
    const TakeLine take = [&report, group](std::int64_t r, const std::string& line) {
        report.AddCopyOf(line);
        if (group > 0 && r % group == 0)
            report.AddBlank();
    };
    try {
        FaultAhead reading;
        for (std::int64_t first = 1; first <= rows; first += block) {
            const std::int64_t last = std::min<std::int64_t>(rows, first + block - 1);
            reading.Run(first, last, [&](std::int64_t r) {
                for (std::int32_t j = 1; j <= columns; ++j)
                    x(r, j) = Store(file.ReadNumber());
            });
            const std::int64_t read = std::min(last, reading.Item() - 1);
            report.ValuesRead(read * columns);
            // A whole block goes to `along` with the making of its first line,
            // so that blocks reach it one after the other.
            MakeLine make = echo;
            if (along && !reading.Faulted()) {
                make = [&, first, last](std::int64_t r, std::string& line, int worker) {
                    if (r == first)
                        along(x, static_cast<std::int32_t>(first), static_cast<std::int32_t>(last));
                    echo(r, line, worker);
                };
            }
            cores.Complete();
            cores.Start(first, read, std::move(make));
            cores.TakeMade(take);
            if (reading.Faulted()) {
                cores.Finish(take);
                reading.Raise();
            }
        }
        cores.Finish(take);
    } catch (...) {
        // The echo of a block may be under way, reading the table.
        cores.Abandon();
        throw;
    }
    file.Close();
    return x;
}

}  // namespace orvane
