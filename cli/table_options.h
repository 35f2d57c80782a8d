// The command line's labelled tables: --table FILE with the columns' roles,
// in place of the sizes and a positional data file.
#pragma once

#include <map>
#include <string>

#include "designs/catalogue.h"
#include "import/spreadsheet_options.h"
#include "import/table.h"
#include "model/model.h"

// Declared only: CLI11's header takes seconds to compile in every file that
// includes it, and the table readers need no more than these names.
namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace orvane::cli {

struct TableOptions {
    std::string file;
    std::map<std::string, std::string> columns;  // role -> its option's text ("A,B" for a list)
    std::string sheet;
    std::string separator;
    bool decimalComma = false;
    bool sortLevels = false;
    bool mergeSpellings = false;  // --merge-case
    bool exactSpellings = false;  // --exact-case
    std::vector<std::string> levels;  // ROLE=L1,L2,...: a factor's levels in this order
    std::string checks;               // --checks A,B,C: the augmented design's checks
    CLI::Option* fileOption = nullptr;
};

// Adds --table, the design's role options, --sheet, --separator,
// --decimal-comma, --sort-levels, --levels, --merge-case and --exact-case to
// a design's command; they exclude `dataFile`, and the roles need --table. A
// field book's companion file (BOOK.plan.json beside BOOK.csv) gives the
// roles' columns not named and the levels' order of its plan.
// "a,b,c" as its items, empty ones kept: a list option's value.
std::vector<std::string> SplitList(const std::string& text);

void AddTableOptions(CLI::App& command, std::string_view design, TableOptions& options, CLI::Option* dataFile);

// After parsing: usage errors (as CLI11's) for a role not named, or for
// neither a data file nor a table.
void CheckTableUsage(std::string_view design, const TableOptions& options, bool haveDataFile);

// Reads and arranges the table; ImportError when it fails its checks, or
// when a size given on the command line disagrees with the table's.
import::ImportedTable LoadTable(const DesignInfo& design, const TableOptions& options,
                                const std::map<char, std::string>& givenSizes, char** argv);

// The table's cells. Spreadsheets need Qt, whose libraries orvane-cli goes
// without (as for the charts): it replaces itself by orvane-cli-charts,
// beside it, to read one, and throws ImportError only when it cannot.
import::TextTable ReadTable(const std::string& path, const import::TableFileOptions& options, char** argv);

// The control of --control: a level's label where a table gave labels (its
// number in the first factor that has it), taken before a level number. Throws
// InputError naming the text when it is neither.
std::int32_t ControlLevel(const std::string& text, const std::vector<model::LevelLabels>& labels);

}  // namespace orvane::cli
