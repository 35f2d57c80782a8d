// Spreadsheets (.xlsx, .ods) as tables of text: each cell as the text the
// file stores for it (a number's digits, never a value converted through a
// double), the first row with a value the header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "import/spreadsheet_options.h"
#include "import/table.h"

namespace orvane::import {

// A part of the container that would unpack beyond this, or by more than
// kMaxPackingRatio times its packed size, is refused (a zip bomb).
inline constexpr std::int64_t kMaxPartBytes = 256LL << 20;
inline constexpr std::int64_t kMaxPackingRatio = 1000;

// A sheet's cells, as they are unpacked (repeated cells and rows, shared
// strings), may take at most this much memory: their text and their places.
inline constexpr std::int64_t kMaxSheetBytes = 256LL << 20;

// Both formats stop at 1048576 rows and 16384 columns: a count, a reference
// or a row beyond them is refused where it is met, before it is used.
inline constexpr std::int64_t kMaxSheetRows = 1 << 20;
inline constexpr std::int64_t kMaxSheetColumns = 1 << 14;

// The sheet named `sheet`, or the first one when it is empty.
TextTable ReadXlsx(std::string_view bytes, const std::string& source, const std::string& sheet = {});
TextTable ReadOds(std::string_view bytes, const std::string& source, const std::string& sheet = {});

// By the name's ending: .xlsx, .ods, otherwise CSV (or tab-separated text).
TextTable ReadTableFile(const std::string& path, const TableFileOptions& options = {});

}  // namespace orvane::import
