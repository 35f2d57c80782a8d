// A read table's cells as rows of text, header first, for comparing with a
// table written out in a test.
#pragma once

#include <string>
#include <vector>

#include "import/table.h"

namespace orvane::testing {

inline std::vector<std::vector<std::string>> Cells(const import::TextTable& table)
{
    std::vector<std::vector<std::string>> rows{table.header};
    for (std::size_t row = 0; row < table.Rows(); ++row) {
        rows.emplace_back();
        for (std::size_t column = 0; column < table.Columns(); ++column)
            rows.back().emplace_back(table.Cell(row, column));
    }
    return rows;
}

}  // namespace orvane::testing
