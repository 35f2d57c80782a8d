// Field plans: the treatments randomised to plots, numbered as the field is
// walked, and the field book that the table import reads back. Standard C++;
// the same seed gives the same plan, byte for byte, on every machine.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "designs/catalogue.h"
#include "stats/checked.h"

namespace orvane::planning {

// A plan that cannot be made as asked: names the option and the value.
class PlanError : public AnalysisError {
public:
    using AnalysisError::AnalysisError;
};

// std::mt19937_64 is fully specified by the standard; the draws from it are
// this file's own, since std::uniform_int_distribution differs between
// standard libraries.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : engine_(seed) {}
    // Uniform on [0, bound), bound > 0: words below 2^64 mod bound are
    // rejected, so that every remainder is equally likely.
    std::uint64_t Below(std::uint64_t bound);
    template <typename T>
    void Shuffle(std::vector<T>& items)
    {
        for (std::size_t i = items.size(); i > 1; --i)
            std::swap(items[i - 1], items[Below(i)]);
    }

private:
    std::mt19937_64 engine_;
};

// A seed for a plan made without one, to be printed so it can be made again.
std::uint64_t FreshSeed();

// The designs that can be planned: those whose catalogue entry has a layout.
bool CanPlan(std::string_view design);

// The design's treatment factors (its catalogue entry's), as --levels and
// --factor-name name them.
const std::vector<PlanFactor>& FactorRoles(std::string_view design);

struct PlanRequest {
    std::string design;
    std::vector<std::int32_t> sizes;  // in the order of the design's size fields
    std::uint64_t seed = 0;
    std::int32_t firstPlot = 101;  // 1, 101 or 1001
    bool serpentine = false;
    std::map<std::string, std::vector<std::string>> levels;  // role -> labels; numbered from 1 where absent
    std::map<std::string, std::string> names;  // role -> the factor's name, its column in the book
    // For the map's title block and the companion file; none is required.
    std::string title, site, date;
};

struct Plot {
    std::int64_t number;
    std::int32_t block;         // from 1 (the row of a Latin square); 0 in designs without blocks;
                                // counted over all environments where there are several
    std::int32_t x, y;          // place in the field, in plots from the top left
    std::vector<std::int32_t> levels;  // of each factor (FactorRoles order), from 1
    std::int32_t replication;   // complete and two-factor: which copy of its treatment; otherwise 0
    std::int32_t unit;          // nested: the block within its treatment; split designs: the main plot
    std::int32_t subUnit;       // split-split: the sub-plot within its main plot
    std::int32_t environment = 0;  // from 1 where there are environments
    std::int32_t replicate = 0;    // from 1 in a resolvable design, whose `block` counts over all replicates
};

struct Plan {
    std::string design;
    std::vector<std::int32_t> sizes;
    std::uint64_t seed;
    std::vector<std::string> roles;                 // FactorRoles order
    std::vector<std::string> names;                 // by role: its column in the book
    std::vector<std::vector<std::string>> labels;   // by role, by level - 1
    std::int32_t firstPlot = 101;
    bool serpentine = false;
    std::string title, site, date;
    std::vector<Plot> plots;                        // by number
    std::int32_t rowsPerPlot = 1;                   // subsamples in the book
    std::int32_t width = 0, height = 0;             // the field, in plots
    std::int32_t blocks = 0;                        // 0 without blocks
    // An alpha-design's efficiency factor, its upper bound and the largest
    // concurrence of two treatments; 0 for other designs.
    double efficiency = 0, efficiencyBound = 0;
    std::int32_t maxConcurrence = 0;
};

// The most rows one book holds: far beyond a field's plots, and the plan
// and its book's cells stay within a few tens of megabytes.
inline constexpr std::int64_t kMaxBookRows = 100'000;
// The largest Latin square planned.
inline constexpr std::int32_t kMaxLatinOrder = 99;

// The paper of a PDF map.
struct MapPaper {
    std::string size = "a4";  // "a4", "a3" or "letter"
    bool landscape = false;
};

// Throws PlanError for sizes, labels or numbering it cannot plan.
Plan MakePlan(const PlanRequest& request);

// Why a level label cannot be written and read back unchanged, or empty.
std::string LabelProblem(std::string_view label);
// Why a text of the plan (its title, its site) cannot be shown, or empty.
std::string TextProblem(std::string_view text);

// The design's catalogue entry's facts of its plan.
const PlanFacts& FactsOf(std::string_view design);

// The plot's block as the book numbers it: within its environment where
// there are several, within its replicate in a resolvable design.
std::int32_t BlockInEnvironment(const Plan& plan, const Plot& plot);

// The book's header fields: the design's table roles, the factors' names
// where given, the plot's row and column in the field.
std::vector<std::string> BookColumns(const Plan& plan);
// What each column of the book is, in BookColumns' order, and what the
// table import reads from it: its role in the table import, empty for a
// column the import does not read.
struct BookColumnRole {
    std::string column;
    std::string role;
};
std::vector<BookColumnRole> BookColumnRoles(const Plan& plan);
// The book's cells (the response empty), one row per observation in plot order.
std::vector<std::vector<std::string>> BookRows(const Plan& plan);
// CSV: comma-separated, RFC 4180 quoting, UTF-8, CR LF line ends, header first.
std::string BookCsv(const Plan& plan);

// The plot's treatment as the map writes it: "N50", "1 / 2" (factors in
// FactorRoles order), "N50, block 2" (nested: the block within its treatment).
std::string PlotText(const Plan& plan, const Plot& plot);

// The plan's companion file, BOOK.plan.json: the design, its sizes, the
// seed, the factors' names and level orders, and the book's columns with
// the roles the table import gives them. JSON, UTF-8.
std::string CompanionJson(const Plan& plan);
// BOOK.plan.json for BOOK.csv (or BOOK.xlsx, BOOK.ods, BOOK): the book's
// name without its extension.
std::string CompanionPath(const std::string& bookPath);

// What a companion file tells the table import of a book.
struct Companion {
    std::string design;
    std::map<std::string, std::string> columns;             // import role -> the book's column
    std::map<std::string, std::vector<std::string>> levels;  // factor role -> labels in the plan's order
};
// The companion beside the book, if there is one; PlanError naming the
// file when it is there and cannot be read as one.
std::optional<Companion> ReadCompanion(const std::string& bookPath);

// A Latin square drawn uniformly by Jacobson and Matthews' Markov chain:
// square[row][column] = symbol, all from 0.
std::vector<std::vector<std::int32_t>> JacobsonMatthewsSquare(std::int32_t n, Generator& random);
// A Latin square drawn uniformly from all of order n: for n up to 6, a
// reduced square chosen uniformly with its rows and columns permuted at
// random; beyond, Jacobson and Matthews' chain. Symbols relabelled at random.
std::vector<std::vector<std::int32_t>> RandomLatinSquare(std::int32_t n, Generator& random);

}  // namespace orvane::planning
