// Labelled tables: a header and one row per observation, as researchers keep
// their data, turned into the reading order of a design's data file.
// Standard C++ only; the spreadsheet containers are read in spreadsheet.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "stats/checked.h"

namespace orvane::import {

// A table that cannot be read or does not fit its design; the message names
// the row, the column or the cell.
class ImportError : public AnalysisError {
public:
    using AnalysisError::AnalysisError;
};

// Labels of one role that a reader takes for one level, or a level of one
// observation where each has several: the message names each spelling with
// its rows. `Conflict` is the message without the advice, which each front
// end gives in its own way (an option, a button); `mergeable` when merging
// the spellings (ArrangeOptions::mergeSpellings) would settle it.
class SpellingError : public ImportError {
public:
    SpellingError(const std::string& conflict, const std::string& advice, bool mergeable)
        : ImportError(conflict + ": " + advice), conflict_(conflict), mergeable_(mergeable)
    {
    }
    const std::string& Conflict() const { return conflict_; }
    bool Mergeable() const { return mergeable_; }

private:
    std::string conflict_;
    bool mergeable_;
};

// Runs `read` and turns its running out of memory into an ImportError that
// names what was read: whatever a hostile file asks for, the user gets a
// message rather than an aborted program.
template <class Read>
auto WithinMemory(const std::string& what, Read read) -> decltype(read())
{
    try {
        return read();
    } catch (const std::bad_alloc&) {
        throw ImportError("not enough memory to read " + what);
    } catch (const std::length_error&) {
        throw ImportError("not enough memory to read " + what);
    }
}

// Tables are refused beyond these before their cells take the memory.
inline constexpr std::int64_t kMaxTableCells = 64'000'000;
inline constexpr std::size_t kMaxTextBytes = std::size_t{1} << 31;
inline constexpr std::size_t kMaxBuiltBytes = std::size_t{1} << 29;

// A table's cells as text, row by row; its header apart.
class TextTable {
public:
    std::string source;           // the file's name in messages, shown with ShownText
    std::string rowWord = "line";  // how the user counts the rows: a CSV file's "line", a sheet's "row"
    std::vector<std::string> header;
    std::int64_t headerNumber = 1;  // the header's line or row
    bool decimalComma = false;  // a comma in a number is its decimal separator
    bool pointRefused = false;  // the user said numbers have a decimal comma: a point is a mistake

    std::size_t Rows() const { return rowNumbers_.size(); }
    std::size_t Columns() const { return header.size(); }
    std::string_view Cell(std::size_t row, std::size_t column) const
    {
        const Span span = cells_[row * header.size() + column];
        const std::pmr::string& text = (span.begin & kBuilt) != 0 ? built_ : text_;
        return std::string_view(text).substr(span.begin & ~kBuilt, span.length);
    }
    // The row as the user sees it: its line in the file, its row in the sheet.
    std::int64_t RowNumber(std::size_t row) const { return rowNumbers_[row]; }
    std::string RowName(std::size_t row) const { return rowWord + " " + std::to_string(rowNumbers_[row]); }

    // Building. Cells are slices of the table's text where they can be
    // (most of a CSV file's), or built piece by piece.
    void SetText(std::pmr::string text) { text_ = std::move(text); }
    const std::pmr::string& Text() const { return text_; }
    void AddSlice(std::size_t begin, std::size_t length);
    void Append(std::string_view piece) { built_.append(piece); }
    void Append(char c) { built_.push_back(c); }
    void EndCell();
    void EndRow(std::int64_t number) { rowNumbers_.push_back(number); }
    std::size_t CellsSoFar() const { return cells_.size(); }
    // Whether every cell from `first` on holds only blanks (Trim): a row a
    // spreadsheet wrote for formatted empty cells (",,,").
    bool BlankFrom(std::size_t first) const;
    void DropCells(std::size_t keep) { cells_.resize(keep); }
    void Reserve(std::size_t cells, std::size_t rows);

private:
    struct Span {
        std::uint32_t begin;  // with kBuilt: in built_, otherwise in text_
        std::uint32_t length;
    };
    static constexpr std::uint32_t kBuilt = 1U << 31;
    void AddSpan(std::uint32_t begin, std::size_t length);

    // From the default memory resource, as the large arrays of a run.
    std::pmr::string text_;
    std::pmr::string built_;
    std::size_t builtStart_ = 0;  // where the cell being built began
    std::pmr::vector<Span> cells_;
    std::pmr::vector<std::int64_t> rowNumbers_;
};

struct CsvOptions {
    char separator = 0;         // ',', ';' or '\t'; 0: the most frequent of them in the header
    bool decimalComma = false;  // numbers have a decimal comma: ',' is never the separator
};

// RFC 4180: quoted fields may hold separators, quotes ("") and line breaks;
// lines end in CR LF or LF; a UTF-8 byte-order mark is skipped; blank lines,
// and records whose every field is blank (",,,"), are passed over. The first
// record is the header.
TextTable ReadCsv(std::string_view text, const std::string& source, const CsvOptions& options = {});
TextTable ReadCsvFile(const std::string& path, const CsvOptions& options = {});

// Whether the path names a spreadsheet (.xlsx, .ods, in any case) rather
// than text; those are read by spreadsheet.h, which needs Qt.
bool IsSpreadsheet(const std::string& path);
bool EndsWithNoCase(const std::string& path, std::string_view suffix);

// A cell without the blanks, tabs and invisible marks about it (a byte-order
// mark, a zero-width or no-break space: EdgeMarkLength), as the roles read it.
std::string_view Trim(std::string_view text);

// The roles a design's table needs, in the order they are asked for; the
// response is always the first. A list role takes several columns.
struct RoleInfo {
    std::string name;     // also the command line's option: "treatment", "factors"
    std::string caption;  // as the role dialog shows it
    bool list = false;
    bool optional = false;
};
std::vector<RoleInfo> DesignRoles(std::string_view design);

// Role name -> column names.
using Roles = std::map<std::string, std::vector<std::string>>;

// Roles guessed from the column names (response, yield, treatment, trt,
// variety, block, rep, row, main, sub, ..., and their usual names in
// German, French, Spanish, Portuguese and Italian, in any case and with or
// without accents), then from what the columns hold: the response numbers,
// a factor repeated levels (balanced ones first); never a plot number, an
// identifier, a site or a year while another column will do.
Roles GuessRoles(std::string_view design, const TextTable& table);

// What decided a role's guess: its column's name; what the column holds
// (the names said nothing); or nothing but the columns left, in order.
enum class GuessBasis { name, content, order };
struct RoleGuess {
    Roles roles;
    std::map<std::string, GuessBasis> basis;  // by role guessed
};
RoleGuess GuessRolesWithBasis(std::string_view design, const TextTable& table);
// From the names alone, as for a table with no rows.
Roles GuessRoles(std::string_view design, const std::vector<std::string>& header);

struct FactorLabels {
    std::string factor;  // "treatments", "blocks", "A", "B", "main-treatments", "sub-treatments",
                         // or an orthogonal layout's column name
    std::vector<std::string> labels;  // by level number; a nested design's blocks by
                                      // treatment, then within it (n·h labels)
    std::string column{};  // the table's column they come from; empty where they are made of several
};

// A column measured on each plot beside the response (a covariate), by
// place in the reading order: each cell as the table holds it and its row
// number in the table, 0 (and an empty cell) where the place has no row or
// a lost response, whose unit no analysis reads.
struct MeasuredColumn {
    std::string name;  // as the header has it
    std::vector<std::string> cells;
    std::vector<std::int64_t> rows;
    bool decimalComma = false;  // the table's numbers have one
};

struct ImportedTable {
    std::vector<std::int32_t> sizes;             // in the order of the design's size fields
    std::shared_ptr<const std::string> dataText;  // the design's data file, in its reading order
    std::vector<FactorLabels> labels;
    std::string name;      // the table's file, for messages
    std::string response;  // the response column's name, as its header has it
    std::optional<MeasuredColumn> covariate{};  // where the design's covariate role names a column
};

struct ArrangeOptions {
    // Levels are numbered in order of first appearance; sorted, by number
    // when every label is one, otherwise by text.
    bool sortLevels = false;
    // Role -> labels numbered first, in this order (a field plan's levels);
    // a role's other labels follow as they would have been numbered.
    std::map<std::string, std::vector<std::string>> levelOrder = {};
    // Labels of one role that differ only in letter case, repeated blanks,
    // a trailing dot or invisible characters are one level, spelled as most
    // of its rows spell it; or, exact, levels of their own (genotypes AA,
    // Aa, aa); otherwise they are refused (SpellingError).
    bool mergeSpellings = false;
    bool exactSpellings = false;
    // The augmented design's checks by their labels, in place of a check column.
    std::vector<std::string> checks = {};
};

// Checks the table against the design (every needed combination present as
// often as it must be) and writes the numbers in the design's reading order,
// each as the digits the table holds.
ImportedTable Arrange(std::string_view design, const TextTable& table, const Roles& roles,
                      const ArrangeOptions& options = {});

}  // namespace orvane::import
