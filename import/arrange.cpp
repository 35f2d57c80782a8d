#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory_resource>
#include <span>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "designs/catalogue.h"
#include "import/table.h"
#include "stats/data_file.h"
#include "stats/shown_text.h"

namespace orvane::import {

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

namespace {

// The data file reads a longer word as two numbers.
constexpr std::size_t kMaxNumberLength = 64;
// How much of a label or a cell a message shows, and how many columns a list of them.
constexpr std::size_t kShown = 40;
constexpr std::size_t kListedColumns = 20;

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool Missing(std::string_view cell)
{
    return cell.empty() || cell == "." || cell == "NA";
}

// A response cell that marks a lost plot. "." stays refused: in a table it
// is as often a typing slip as SAS's mark.
bool LostCell(std::string_view cell)
{
    return cell.empty() || IsLostToken(cell);
}

constexpr std::string_view kLost = "NA";

// A lost plot in a design that cannot analyse it, named as the table holds it.
[[noreturn]] void RefuseLost(std::string_view design, const std::string& where)
{
    const DesignInfo* info = FindDesign(design);
    throw ImportError(where + " is lost, and the " + std::string(info != nullptr ? info->title : design) +
                      " cannot analyse lost values; the designs that can are the " + LostValueDesignTitles());
}

std::string Quoted(std::string_view text)
{
    return "'" + ShownText(text, kShown) + "'";
}

struct Column {
    std::size_t index;
    std::string name;  // as the header has it
};

std::string Where(const TextTable& table, std::size_t row, const Column& column)
{
    return table.source + ", " + table.RowName(row) + ", column " + Quoted(column.name);
}

std::string ColumnList(const TextTable& table)
{
    std::string list;
    for (std::size_t i = 0; i < table.header.size() && i < kListedColumns; ++i)
        list += (list.empty() ? "" : ", ") + Quoted(table.header[i]);
    if (table.header.size() > kListedColumns)
        list += " and " + std::to_string(table.header.size() - kListedColumns) + " more";
    return list;
}

Column FindColumn(const TextTable& table, const std::string& name, const std::string& role)
{
    const std::string wanted = Lower(Trim(name));
    std::optional<Column> found;
    for (std::size_t i = 0; i < table.header.size(); ++i) {
        if (Lower(Trim(table.header[i])) != wanted)
            continue;
        if (found)
            throw ImportError(table.source + " has two columns named " + Quoted(name) + " (the " + role +
                              "): rename one");
        found = Column{i, std::string(Trim(table.header[i]))};
    }
    if (!found)
        throw ImportError(table.source + " has no column " + Quoted(name) + " for the " + role + "; its columns: " +
                          ColumnList(table));
    // Its name goes into the labels and the further analyses' JSON.
    if (!IsValidUtf8(found->name))
        throw ImportError(table.source + ", " + table.rowWord + " " + std::to_string(table.headerNumber) +
                          " (the header), column " + std::to_string(found->index + 1) + ": the name " +
                          Quoted(found->name) + " is not valid UTF-8 (save the table as UTF-8)");
    return *found;
}

// One role's columns, as many as it takes.
std::vector<Column> RoleColumns(const TextTable& table, const Roles& roles, const RoleInfo& role)
{
    const auto given = roles.find(role.name);
    std::vector<Column> columns;
    if (given != roles.end()) {
        for (const std::string& name : given->second)
            columns.push_back(FindColumn(table, name, role.name));
    }
    if (columns.empty() && !role.optional)
        throw ImportError("the " + std::string(role.name) + " column is not named");
    if (columns.size() > 1 && !role.list)
        throw ImportError("the " + role.name + " takes one column, not " + std::to_string(columns.size()));
    return columns;
}

// A response cell as the data file's number: its own digits, a decimal
// comma turned into a point.
struct Numbers {
    std::pmr::string chars;
    std::pmr::vector<std::uint32_t> ends;  // by table row
    std::string_view Of(std::size_t row) const
    {
        const std::size_t begin = row == 0 ? 0 : ends[row - 1];
        return std::string_view(chars).substr(begin, ends[row] - begin);
    }
};

// A lost cell reads as "NA"; in a design that cannot analyse it, it is refused.
Numbers ReadResponses(const TextTable& table, const Column& column, std::string_view design)
{
    Numbers numbers;
    numbers.ends.reserve(table.Rows());
    numbers.chars.reserve(table.Rows() * 6);
    // Where a comma is the decimal separator, a point in the same column may
    // be a thousands separator ("1.234"): the first of each, to refuse both together.
    std::optional<std::size_t> pointRow, commaRow;
    for (std::size_t row = 0; row < table.Rows(); ++row) {
        const std::string_view cell = Trim(table.Cell(row, column.index));
        if (table.decimalComma) {
            if (!pointRow && cell.find('.') != std::string_view::npos)
                pointRow = row;
            if (!commaRow && cell.find(',') != std::string_view::npos)
                commaRow = row;
        }
        if (LostCell(cell)) {
            if (!AcceptsLostValues(design))
                RefuseLost(design, Where(table, row, column) + ": the value" + (cell.empty() ? "" : " " + Quoted(cell)));
            numbers.chars.append(kLost);
            numbers.ends.push_back(static_cast<std::uint32_t>(numbers.chars.size()));
            continue;
        }
        if (Missing(cell))
            throw ImportError(Where(table, row, column) + ": missing value " + Quoted(cell));
        if (table.pointRefused && cell.find('.') != std::string_view::npos)
            throw ImportError(Where(table, row, column) + ": " + Quoted(cell) +
                              " has a point where numbers have a decimal comma");
        const std::size_t start = numbers.chars.size();
        numbers.chars.append(cell);
        if (table.decimalComma) {
            for (std::size_t i = start; i < numbers.chars.size(); ++i) {
                if (numbers.chars[i] == ',')
                    numbers.chars[i] = '.';
            }
        }
        const std::string_view token = std::string_view(numbers.chars).substr(start);
        if (token.size() > kMaxNumberLength)
            throw ImportError(Where(table, row, column) + ": a number of more than " +
                              std::to_string(kMaxNumberLength) + " characters");
        const auto value = ParseDataToken(token);
        if (!value)
            throw ImportError(Where(table, row, column) + ": " + Quoted(cell) + " is not a number");
        if (std::isinf(static_cast<float>(*value)))
            throw ImportError(Where(table, row, column) + ": " + Quoted(cell) + " is beyond single precision");
        numbers.ends.push_back(static_cast<std::uint32_t>(numbers.chars.size()));
    }
    if (pointRow && commaRow)
        throw ImportError(Where(table, *pointRow, column) + ": " +
                          Quoted(Trim(table.Cell(*pointRow, column.index))) + " has a point, but " +
                          table.RowName(*commaRow) + " has " + Quoted(Trim(table.Cell(*commaRow, column.index))) +
                          " with a decimal comma: is the point a thousands separator? Write every number of the "
                          "column with one decimal separator");
    return numbers;
}

// The large arrays come from the default memory resource, which a program
// may set to one suited to them (the command line's large pages).

// Level numbers from 0, in order of first appearance within each group
// (one group unless the levels are nested in another factor's).
struct Levels {
    std::pmr::vector<std::int32_t> ofRow;
    std::vector<std::vector<std::string>> labels;  // by group, by level
};

// Labels in the order a reader sorts them: the numbers inside compared as
// numbers ("N40" before "N120", "plot 9" before "plot 10"), the rest as text.
bool NaturalLess(std::string_view a, std::string_view b)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            std::string_view x = a.substr(i, ei - i), y = b.substr(j, ej - j);
            while (x.size() > 1 && x.front() == '0')
                x.remove_prefix(1);
            while (y.size() > 1 && y.front() == '0')
                y.remove_prefix(1);
            if (x.size() != y.size())
                return x.size() < y.size();
            if (x != y)
                return x < y;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;  // "N040" and "N40": one order, the same every time
}

std::optional<double> LabelNumber(const std::string& label)
{
    const auto value = ParseDataToken(label);
    return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
}

Levels NumberLevels(const TextTable& table, const Column& column, const ArrangeOptions& options,
                    const Levels* within = nullptr, const std::string& role = {})
{
    Levels levels;
    const std::size_t groups = within == nullptr ? 1 : within->labels.front().size();
    levels.labels.resize(groups);
    std::vector<std::unordered_map<std::string_view, std::int32_t>> seen(groups);
    levels.ofRow.reserve(table.Rows());
    // Tables often repeat a label on consecutive rows: those need no lookup.
    std::string_view lastLabel;
    std::size_t lastGroup = 0;
    std::int32_t lastLevel = -1;
    for (std::size_t row = 0; row < table.Rows(); ++row) {
        const std::string_view label = Trim(table.Cell(row, column.index));
        const std::size_t group = within == nullptr ? 0 : static_cast<std::size_t>(within->ofRow[row]);
        if (lastLevel >= 0 && group == lastGroup && label == lastLabel) {
            levels.ofRow.push_back(lastLevel);
            continue;
        }
        if (Missing(label))
            throw ImportError(Where(table, row, column) + ": missing value" +
                              (label.empty() ? "" : " " + Quoted(label)));
        const auto [at, added] = seen[group].try_emplace(label, static_cast<std::int32_t>(seen[group].size()));
        if (added) {
            // Labels go into every output, JSON and charts among them.
            if (!IsValidUtf8(label))
                throw ImportError(Where(table, row, column) + ": the label " + Quoted(label) +
                                  " is not valid UTF-8 (save the table as UTF-8)");
            levels.labels[group].emplace_back(label);
        }
        levels.ofRow.push_back(at->second);
        lastLabel = label;
        lastGroup = group;
        lastLevel = at->second;
    }
    if (options.sortLevels) {
        std::vector<std::vector<std::int32_t>> renumber(groups);
        for (std::size_t g = 0; g < groups; ++g) {
            std::vector<std::string>& labels = levels.labels[g];
            std::vector<std::optional<double>> numbers;
            for (const std::string& label : labels)
                numbers.push_back(LabelNumber(label));
            const bool numeric =
                std::all_of(numbers.begin(), numbers.end(), [](const auto& n) { return n.has_value(); });
            std::vector<std::int32_t> order(labels.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
                const auto i = static_cast<std::size_t>(a), j = static_cast<std::size_t>(b);
                return numeric ? *numbers[i] < *numbers[j] : NaturalLess(labels[i], labels[j]);
            });
            renumber[g].resize(labels.size());
            std::vector<std::string> sorted;
            for (std::size_t k = 0; k < order.size(); ++k) {
                renumber[g][static_cast<std::size_t>(order[k])] = static_cast<std::int32_t>(k);
                sorted.push_back(labels[static_cast<std::size_t>(order[k])]);
            }
            labels = std::move(sorted);
        }
        for (std::size_t row = 0; row < table.Rows(); ++row) {
            const std::size_t group = within == nullptr ? 0 : static_cast<std::size_t>(within->ofRow[row]);
            levels.ofRow[row] = renumber[group][static_cast<std::size_t>(levels.ofRow[row])];
        }
    }
    if (const auto given = options.levelOrder.find(role); !role.empty() && given != options.levelOrder.end()) {
        std::vector<std::vector<std::int32_t>> renumber(groups);
        for (std::size_t g = 0; g < groups; ++g) {
            std::vector<std::string>& labels = levels.labels[g];
            auto rank = [&](const std::string& label) {
                return std::find(given->second.begin(), given->second.end(), label) - given->second.begin();
            };
            std::vector<std::int32_t> order(labels.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
                return rank(labels[static_cast<std::size_t>(a)]) < rank(labels[static_cast<std::size_t>(b)]);
            });
            renumber[g].resize(labels.size());
            std::vector<std::string> ordered;
            for (std::size_t k = 0; k < order.size(); ++k) {
                renumber[g][static_cast<std::size_t>(order[k])] = static_cast<std::int32_t>(k);
                ordered.push_back(labels[static_cast<std::size_t>(order[k])]);
            }
            labels = std::move(ordered);
        }
        for (std::size_t row = 0; row < table.Rows(); ++row) {
            const std::size_t group = within == nullptr ? 0 : static_cast<std::size_t>(within->ofRow[row]);
            levels.ofRow[row] = renumber[group][static_cast<std::size_t>(levels.ofRow[row])];
        }
    }
    return levels;
}

std::int32_t LevelCount(const Levels& levels)
{
    return static_cast<std::int32_t>(levels.labels.front().size());
}

// "3 replications", "1 replication".
std::string Counted(std::int64_t count, const std::string& noun)
{
    return std::to_string(count) + " " + (count == 1 ? noun.substr(0, noun.size() - 1) : noun);
}

// The count most cells have, and whether every other cell has it.
struct Usual {
    std::int64_t count;
    bool all;
};

Usual UsualCount(std::span<const std::int64_t> counts)
{
    std::unordered_map<std::int64_t, std::int64_t> often;
    for (const std::int64_t count : counts)
        ++often[count];
    Usual usual{0, true};
    std::int64_t most = 0;
    for (const auto& [count, times] : often) {
        if (times > most || (times == most && count > usual.count)) {
            usual.count = count;
            most = times;
        }
    }
    return usual;
}

// The first of `counts` (in reading order) that is not the usual one, told
// as "<cell> has 3 replications, the others have 4".
void CheckEqual(std::span<const std::int64_t> counts, const std::string& noun,
                const std::function<std::string(std::size_t)>& describe)
{
    const Usual usual = UsualCount(counts);
    for (std::size_t cell = 0; cell < counts.size(); ++cell) {
        if (counts[cell] == usual.count)
            continue;
        if (counts[cell] == 0)
            throw ImportError(describe(cell) + " has no observation");
        const std::int64_t others = std::count(counts.begin(), counts.end(), usual.count);
        throw ImportError(describe(cell) + " has " + Counted(counts[cell], noun) + ", " +
                          (others == static_cast<std::int64_t>(counts.size()) - 1 ? "the others have "
                                                                                     : "most have ") +
                          std::to_string(usual.count));
    }
}

// Cells of crossed factors, numbered in reading order (the first factor
// slowest), with how many rows each holds. Refused when there are more than
// `mostCells`: the first missing one is named, by `refuseAbsent` where it
// throws.
struct Cells {
    std::pmr::vector<std::int64_t> ofRow;
    std::pmr::vector<std::int64_t> counts;
};

Cells CrossCells(const TextTable& table, const std::vector<const Levels*>& factors,
                 const std::vector<std::int32_t>& sizes,
                 const std::function<std::string(const std::vector<std::int32_t>&)>& describeLevels,
                 std::int64_t mostCells, const std::function<void(const std::vector<std::int32_t>&)>& refuseAbsent)
{
    std::int64_t cells = 1;
    bool tooMany = false;
    for (const std::int32_t size : sizes)
        tooMany = tooMany || __builtin_mul_overflow(cells, static_cast<std::int64_t>(size), &cells);
    if (tooMany || cells > mostCells) {
        // More combinations than rows: walk them in order against the rows
        // sorted by their combinations until one is missing, which must come
        // within the rows. The rows are sorted by number, not copied: a table
        // of millions of rows stays within the memory its levels take.
        const auto level = [&](std::size_t row, std::size_t d) { return factors[d]->ofRow[row]; };
        const auto compare = [&](std::size_t a, std::size_t b) {
            for (std::size_t d = 0; d < factors.size(); ++d) {
                if (level(a, d) != level(b, d))
                    return level(a, d) < level(b, d) ? -1 : 1;
            }
            return 0;
        };
        std::pmr::vector<std::size_t> order(table.Rows());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
        std::vector<std::int32_t> wanted(sizes.size(), 0);
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i > 0 && compare(order[i - 1], order[i]) == 0)
                continue;
            bool found = true;
            for (std::size_t d = 0; d < factors.size() && found; ++d)
                found = level(order[i], d) == wanted[d];
            if (!found)
                break;
            for (std::size_t d = sizes.size(); d-- > 0;) {
                if (++wanted[d] < sizes[d])
                    break;
                wanted[d] = 0;
            }
        }
        refuseAbsent(wanted);
        throw ImportError(describeLevels(wanted) + " has no observation");
    }
    Cells result;
    result.counts.assign(static_cast<std::size_t>(cells), 0);
    result.ofRow.reserve(table.Rows());
    for (std::size_t row = 0; row < table.Rows(); ++row) {
        std::int64_t cell = 0;
        for (std::size_t d = 0; d < factors.size(); ++d)
            cell = cell * sizes[d] + factors[d]->ofRow[row];
        result.ofRow.push_back(cell);
        ++result.counts[static_cast<std::size_t>(cell)];
    }
    return result;
}

// The levels of cell `cell` of crossed factors of these sizes.
std::vector<std::int32_t> CellLevels(std::int64_t cell, const std::vector<std::int32_t>& sizes)
{
    std::vector<std::int32_t> levels(sizes.size());
    for (std::size_t d = sizes.size(); d-- > 0;) {
        levels[d] = static_cast<std::int32_t>(cell % sizes[d]);
        cell /= sizes[d];
    }
    return levels;
}

// The numbers placed by position, written as the data file: `lineLength`
// numbers a line.
std::shared_ptr<const std::string> DataText(std::span<const std::string_view> placed, std::int64_t lineLength)
{
    std::size_t length = 0;
    for (const std::string_view number : placed)
        length += number.size() + 1;
    auto text = std::make_shared<std::string>();
    text->reserve(length);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        text->append(placed[i]);
        text->push_back((static_cast<std::int64_t>(i) + 1) % lineLength == 0 ? '\n' : ' ');
    }
    return text;
}

// A design whose reading order runs over crossed (or nested) factors and,
// where it has one, the rows that share a cell ("occurrences": replications
// or subsamples, in file order).
struct Plan {
    std::vector<RoleInfo> factors;      // roles, outer first
    std::vector<std::string> words;      // how messages name each factor's level: "treatment"
    std::vector<std::string> labelNames;  // the factors' names for the further analyses
    bool nested = false;                 // the second factor's levels are numbered within the first's
    int occurrenceAt = -1;               // where the occurrences stand in the reading order; -1: exactly one
    std::string occurrenceNoun;          // "replications"
    std::vector<int> sizeOrder;          // the design's size fields by reading dimension
};

Plan PlanOf(std::string_view design)
{
    const RoleInfo treatment{"treatment", "", false, false}, block{"block", "", false, false};
    const RoleInfo a{"a", "", false, false}, b{"b", "", false, false};
    const RoleInfo main{"main", "", false, false}, sub{"sub", "", false, false};
    const RoleInfo subsub{"subsub", "", false, false};
    const RoleInfo row{"row", "", false, false}, column{"column", "", false, false};
    // Reading dimensions -> size fields.
    if (design == "complete")
        return {{treatment}, {"treatment"}, {"treatments"}, false, 1, "replications", {0, 1}};
    if (design == "block")
        return {{treatment, block}, {"treatment", "block"}, {"treatments", "blocks"}, false, -1, "", {0, 1}};
    if (design == "subsamples")
        return {{treatment, block}, {"treatment", "block"}, {"treatments", "blocks"}, false, 1, "subsamples",
                {0, 2, 1}};
    if (design == "nested")
        return {{treatment, block}, {"treatment", "block"}, {"treatments", "blocks"}, true, 2, "subsamples",
                {0, 1, 2}};
    if (design == "two-factor")
        return {{a, b}, {"a", "b"}, {"A", "B"}, false, 1, "replications", {0, 2, 1}};
    if (design == "two-factor-block")
        return {{a, b, block}, {"a", "b", "block"}, {"A", "B", "blocks"}, false, -1, "", {0, 1, 2}};
    if (design == "split")
        return {{main, sub, block},
                {"main", "sub", "block"},
                {"main-treatments", "sub-treatments", "blocks"},
                false,
                -1,
                "",
                {0, 1, 2}};
    if (design == "strip")
        return {{a, b, block}, {"a", "b", "block"}, {"A", "B", "blocks"}, false, -1, "", {0, 1, 2}};
    if (design == "split-split")
        return {{main, sub, subsub, block},
                {"main", "sub", "subsub", "block"},
                {"main-treatments", "sub-treatments", "sub-sub-treatments", "blocks"},
                false,
                -1,
                "",
                {0, 1, 2, 3}};
    // The observations' places; the treatments are arranged apart (ArrangeLatinSquare).
    if (design == "latin-square")
        return {{row, column}, {"row", "column"}, {"rows", "columns"}, false, -1, "", {0, 1}};
    throw ImportError("no design " + Quoted(design));
}

// "treatment 'N50' in block '3'", "a 'low' x b 'wet'", "block '2' of treatment 'A'".
std::string DescribeCell(const Plan& plan, const std::vector<const Levels*>& factors,
                         const std::vector<std::int32_t>& levels)
{
    const auto part = [&](std::size_t d) {
        const std::size_t group = plan.nested && d == 1 ? static_cast<std::size_t>(levels[0]) : 0;
        const auto& labels = factors[d]->labels[group];
        const auto level = static_cast<std::size_t>(levels[d]);
        return plan.words[d] + " " + (level < labels.size() ? Quoted(labels[level]) : std::to_string(level + 1));
    };
    if (plan.nested)
        return part(1) + " of " + part(0);
    std::string text;
    for (std::size_t d = 0; d < factors.size(); ++d) {
        const bool block = plan.words[d] == "block" && d > 0;
        text += d == 0 ? part(d) : (block ? " in " : " x ") + part(d);
    }
    return text;
}

ImportedTable ArrangeCrossed(std::string_view design, const TextTable& table, const Roles& roles,
                             const ArrangeOptions& options)
{
    const Plan plan = PlanOf(design);
    const std::vector<RoleInfo> designRoles = DesignRoles(design);
    std::vector<Column> used;
    const Column response = RoleColumns(table, roles, designRoles.front()).front();
    used.push_back(response);
    std::vector<Levels> levels;
    levels.reserve(plan.factors.size());
    for (std::size_t d = 0; d < plan.factors.size(); ++d) {
        const Column column = RoleColumns(table, roles, plan.factors[d]).front();
        for (const Column& other : used) {
            if (other.index == column.index)
                throw ImportError("column " + Quoted(column.name) + " is given two roles");
        }
        used.push_back(column);
        levels.push_back(NumberLevels(table, column, options, plan.nested && d == 1 ? &levels[0] : nullptr,
                                      plan.factors[d].name));
    }
    if (table.Rows() == 0)
        throw ImportError(table.source + " has no rows below its header");
    const Numbers numbers = ReadResponses(table, response, design);

    std::vector<const Levels*> factors;
    std::vector<std::int32_t> sizes;
    for (const Levels& factor : levels) {
        factors.push_back(&factor);
        sizes.push_back(LevelCount(factor));
    }
    if (plan.nested) {
        // Every treatment needs as many blocks as the others.
        std::vector<std::int64_t> blocks;
        for (const auto& labels : levels[1].labels)
            blocks.push_back(static_cast<std::int64_t>(labels.size()));
        CheckEqual(blocks, "blocks", [&](std::size_t t) { return "treatment " + Quoted(levels[0].labels[0][t]); });
        sizes[1] = static_cast<std::int32_t>(blocks.front());
    }
    const auto describeLevels = [&](const std::vector<std::int32_t>& cellLevels) {
        return DescribeCell(plan, factors, cellLevels);
    };
    const auto describe = [&](std::size_t cell) {
        return describeLevels(CellLevels(static_cast<std::int64_t>(cell), sizes));
    };
    // Where lost plots may be absent from the table, at most as many as those
    // present: beyond, the table is not the design's (and far beyond the
    // share the analysis warns of).
    const bool lostAbsent = AcceptsLostValues(design);
    const auto rows = static_cast<std::int64_t>(table.Rows());
    const auto refuseAbsent = [&](const std::vector<std::int32_t>& cellLevels) {
        if (!lostAbsent)
            RefuseLost(design, describeLevels(cellLevels) + ", absent from the table,");
    };
    Cells cells = CrossCells(table, factors, sizes, describeLevels, lostAbsent ? 2 * rows : rows, refuseAbsent);
    std::int64_t occurrences = 1;
    if (plan.occurrenceAt >= 0 && lostAbsent) {
        // A cell with fewer rows than the most has lost its last ones.
        occurrences = *std::max_element(cells.counts.begin(), cells.counts.end());
    } else if (plan.occurrenceAt >= 0) {
        CheckEqual(cells.counts, plan.occurrenceNoun, describe);
        occurrences = cells.counts.front();
    } else {
        for (std::size_t cell = 0; cell < cells.counts.size(); ++cell) {
            if (cells.counts[cell] == 0)
                refuseAbsent(CellLevels(static_cast<std::int64_t>(cell), sizes));
            if (cells.counts[cell] > 1) {
                std::vector<std::string> rows;
                for (std::size_t row = 0; row < table.Rows() && rows.size() < 2; ++row) {
                    if (cells.ofRow[row] == static_cast<std::int64_t>(cell))
                        rows.push_back(table.RowName(row));
                }
                throw ImportError(describe(cell) + " has " + std::to_string(cells.counts[cell]) +
                                  " observations (" + rows[0] + ", " + rows[1] + "); it takes one");
            }
        }
    }

    if (lostAbsent) {
        // The places to fill, bounded before they are spent.
        std::int64_t places = 0;
        if (__builtin_mul_overflow(static_cast<std::int64_t>(cells.counts.size()), occurrences, &places) ||
            places > 2 * rows)
            CheckEqual(cells.counts, plan.occurrenceAt >= 0 ? plan.occurrenceNoun : "observations", describe);
    }
    // The reading dimensions: the factors with the occurrences among them.
    std::vector<std::int64_t> extent;
    for (const std::int32_t size : sizes)
        extent.push_back(size);
    if (plan.occurrenceAt >= 0)
        extent.insert(extent.begin() + plan.occurrenceAt, occurrences);
    std::vector<std::int64_t> stride(extent.size(), 1);
    for (std::size_t d = extent.size() - 1; d-- > 0;)
        stride[d] = stride[d + 1] * extent[d + 1];

    // Every place the table does not fill is a lost plot.
    std::pmr::vector<std::string_view> placed(static_cast<std::size_t>(stride.front() * extent.front()), kLost);
    std::pmr::vector<std::int64_t> seen(plan.occurrenceAt >= 0 ? cells.counts.size() : 0, 0);
    for (std::size_t row = 0; row < table.Rows(); ++row) {
        std::int64_t position = 0;
        std::size_t d = 0;
        for (std::size_t f = 0; f < factors.size(); ++f, ++d) {
            if (static_cast<int>(d) == plan.occurrenceAt)
                position += stride[d++] * seen[static_cast<std::size_t>(cells.ofRow[row])]++;
            position += stride[d] * factors[f]->ofRow[row];
        }
        if (static_cast<int>(d) == plan.occurrenceAt)
            position += stride[d] * seen[static_cast<std::size_t>(cells.ofRow[row])]++;
        placed[static_cast<std::size_t>(position)] = numbers.Of(row);
    }

    ImportedTable result;
    result.name = table.source;
    result.response = response.name;
    result.sizes.assign(extent.size(), 0);
    for (std::size_t d = 0; d < extent.size(); ++d)
        result.sizes[static_cast<std::size_t>(plan.sizeOrder[d])] = static_cast<std::int32_t>(extent[d]);
    result.dataText = DataText(placed, extent.back());
    for (std::size_t f = 0; f < levels.size(); ++f) {
        FactorLabels labels{plan.labelNames[f], {}};
        if (plan.nested && f == 1) {
            // Blocks within treatments: those of treatment 1, then those of treatment 2, ...
            for (const std::vector<std::string>& within : levels[1].labels)
                labels.labels.insert(labels.labels.end(), within.begin(), within.end());
        } else {
            labels.labels = levels[f].labels.front();
        }
        result.labels.push_back(std::move(labels));
    }
    return result;
}

// The observations by row and column, each cell once, as the crossed
// designs place them; before them the layout, each cell's treatment number.
// Whether the layout is a Latin square is the design's to tell, by row and
// column number.
ImportedTable ArrangeLatinSquare(const TextTable& table, const Roles& roles, const ArrangeOptions& options)
{
    ImportedTable result = ArrangeCrossed("latin-square", table, roles, options);
    const std::vector<RoleInfo> designRoles = DesignRoles("latin-square");
    const Column row = RoleColumns(table, roles, designRoles[1]).front();
    const Column column = RoleColumns(table, roles, designRoles[2]).front();
    const Column treatment = RoleColumns(table, roles, designRoles[3]).front();
    for (const Column& other : {RoleColumns(table, roles, designRoles[0]).front(), row, column}) {
        if (other.index == treatment.index)
            throw ImportError("column " + Quoted(treatment.name) + " is given two roles");
    }
    const Levels rows = NumberLevels(table, row, options);
    const Levels columns = NumberLevels(table, column, options);
    const Levels treatments = NumberLevels(table, treatment, options, nullptr, designRoles[3].name);
    const std::int32_t n = LevelCount(rows);
    if (LevelCount(columns) != n || LevelCount(treatments) != n)
        throw ImportError("a Latin square has as many columns and treatments as rows: the table has " +
                          Counted(n, "rows") + ", " + Counted(LevelCount(columns), "columns") + " and " +
                          Counted(LevelCount(treatments), "treatments"));
    // Every cell present holds one observation (ArrangeCrossed): each gets its code once.
    std::vector<std::string> codes(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (std::size_t r = 0; r < table.Rows(); ++r)
        codes[static_cast<std::size_t>(rows.ofRow[r]) * static_cast<std::size_t>(n) +
              static_cast<std::size_t>(columns.ofRow[r])] = std::to_string(treatments.ofRow[r] + 1);
    for (std::size_t cell = 0; cell < codes.size(); ++cell) {
        if (codes[cell].empty())
            throw ImportError("row " + Quoted(rows.labels.front()[cell / static_cast<std::size_t>(n)]) + " x column " +
                              Quoted(columns.labels.front()[cell % static_cast<std::size_t>(n)]) +
                              " is absent from the table: a Latin square's lost plot keeps its row, with its "
                              "treatment and an empty response");
    }
    std::vector<std::string_view> placed(codes.begin(), codes.end());
    auto text = std::make_shared<std::string>(*DataText(placed, n));
    text->append(*result.dataText);
    result.dataText = std::move(text);
    result.sizes = {n};
    result.labels.push_back({"treatments", treatments.labels.front()});
    return result;
}

// The factor columns, then the free columns of the layout: each column's
// levels are its codes 1..q; a treatment is a combination of codes, and its
// rows are its replications.
ImportedTable ArrangeOrthogonal(const TextTable& table, const Roles& roles, const ArrangeOptions& options)
{
    const std::vector<RoleInfo> designRoles = DesignRoles("orthogonal");
    const Column response = RoleColumns(table, roles, designRoles[0]).front();
    const std::vector<Column> factors = RoleColumns(table, roles, designRoles[1]);
    std::vector<Column> columns = factors;
    for (const Column& free : RoleColumns(table, roles, designRoles[2]))
        columns.push_back(free);
    std::vector<std::size_t> indices{response.index};
    for (const Column& column : columns) {
        if (std::find(indices.begin(), indices.end(), column.index) != indices.end())
            throw ImportError("column " + Quoted(column.name) + " is given two roles");
        indices.push_back(column.index);
    }
    if (table.Rows() == 0)
        throw ImportError(table.source + " has no rows below its header");
    std::vector<Levels> levels;
    for (const Column& column : columns) {
        levels.push_back(NumberLevels(table, column, options));
        if (LevelCount(levels.back()) != LevelCount(levels.front()))
            throw ImportError("column " + Quoted(column.name) + " has " +
                              Counted(LevelCount(levels.back()), "levels") + ", column " +
                              Quoted(columns.front().name) + " has " + std::to_string(LevelCount(levels.front())) +
                              ": every column of the layout takes the same number");
    }
    const Numbers numbers = ReadResponses(table, response, "orthogonal");

    // Treatments by first appearance of their codes (sorted by codes when asked).
    const std::size_t m = columns.size();
    std::vector<std::int32_t> codes(m);
    std::unordered_map<std::string, std::int64_t> treatmentOf;
    std::vector<std::vector<std::int32_t>> treatmentCodes;
    std::pmr::vector<std::int64_t> ofRow;
    ofRow.reserve(table.Rows());
    std::string key(m * sizeof(std::int32_t), '\0');
    for (std::size_t row = 0; row < table.Rows(); ++row) {
        for (std::size_t c = 0; c < m; ++c)
            codes[c] = levels[c].ofRow[row];
        std::memcpy(key.data(), codes.data(), key.size());
        const auto [at, added] = treatmentOf.try_emplace(key, static_cast<std::int64_t>(treatmentCodes.size()));
        if (added)
            treatmentCodes.push_back(codes);
        ofRow.push_back(at->second);
    }
    std::vector<std::int64_t> renumber(treatmentCodes.size());
    std::iota(renumber.begin(), renumber.end(), 0);
    if (options.sortLevels) {
        std::vector<std::int64_t> order(treatmentCodes.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
            return treatmentCodes[static_cast<std::size_t>(a)] < treatmentCodes[static_cast<std::size_t>(b)];
        });
        std::vector<std::vector<std::int32_t>> sorted;
        for (std::size_t k = 0; k < order.size(); ++k) {
            renumber[static_cast<std::size_t>(order[k])] = static_cast<std::int64_t>(k);
            sorted.push_back(treatmentCodes[static_cast<std::size_t>(order[k])]);
        }
        treatmentCodes = std::move(sorted);
    }
    const auto describe = [&](std::size_t t) {
        std::string text = "treatment ";
        for (std::size_t c = 0; c < m; ++c)
            text += (c > 0 ? " x " : "") + ShownText(columns[c].name, kShown) + " " +
                    Quoted(levels[c].labels[0][static_cast<std::size_t>(treatmentCodes[t][c])]);
        return text;
    };
    std::vector<std::int64_t> counts(treatmentCodes.size(), 0);
    for (std::int64_t& t : ofRow) {
        t = renumber[static_cast<std::size_t>(t)];
        ++counts[static_cast<std::size_t>(t)];
    }
    CheckEqual(counts, "replications", describe);
    const std::int64_t r = counts.front();
    const auto n = static_cast<std::int64_t>(treatmentCodes.size());

    const std::int64_t width = static_cast<std::int64_t>(m) + r;
    std::pmr::vector<std::string_view> placed(static_cast<std::size_t>(n * width));
    // Codes are whole numbers 1..q; these are their texts.
    std::vector<std::string> codeTexts;
    for (std::int32_t q = 1; q <= LevelCount(levels.front()); ++q)
        codeTexts.push_back(std::to_string(q));
    for (std::int64_t t = 0; t < n; ++t) {
        for (std::size_t c = 0; c < m; ++c)
            placed[static_cast<std::size_t>(t * width) + c] =
                codeTexts[static_cast<std::size_t>(treatmentCodes[static_cast<std::size_t>(t)][c])];
    }
    std::vector<std::int64_t> seen(static_cast<std::size_t>(n), 0);
    for (std::size_t row = 0; row < table.Rows(); ++row) {
        const std::int64_t t = ofRow[row];
        placed[static_cast<std::size_t>(t * width + static_cast<std::int64_t>(m) + seen[static_cast<std::size_t>(t)]++)] =
            numbers.Of(row);
    }

    ImportedTable result;
    result.name = table.source;
    result.response = response.name;
    result.sizes = {static_cast<std::int32_t>(n), static_cast<std::int32_t>(factors.size()), LevelCount(levels.front()),
                    static_cast<std::int32_t>(m), static_cast<std::int32_t>(r)};
    result.dataText = DataText(placed, width);
    FactorLabels treatments{"treatments", {}};
    for (std::size_t t = 0; t < treatmentCodes.size(); ++t) {
        std::string label;
        for (std::size_t c = 0; c < m; ++c)
            label += (c > 0 ? "/" : "") + levels[c].labels[0][static_cast<std::size_t>(treatmentCodes[t][c])];
        treatments.labels.push_back(std::move(label));
    }
    result.labels.push_back(std::move(treatments));
    for (std::size_t c = 0; c < m; ++c)
        result.labels.push_back({columns[c].name, levels[c].labels.front()});
    return result;
}

}  // namespace

std::vector<RoleInfo> DesignRoles(std::string_view design)
{
    const RoleInfo response{"response", "Response (the observations)"};
    const RoleInfo treatment{"treatment", "Treatment"}, block{"block", "Block"};
    if (design == "complete")
        return {response, treatment};
    if (design == "block" || design == "subsamples")
        return {response, treatment, block};
    if (design == "nested")
        return {response, treatment, {"block", "Block (within its treatment)"}};
    if (design == "two-factor")
        return {response, {"a", "Factor A"}, {"b", "Factor B"}};
    if (design == "two-factor-block")
        return {response, {"a", "Factor A"}, {"b", "Factor B"}, block};
    if (design == "split")
        return {response, {"main", "Main treatment"}, {"sub", "Sub-treatment"}, block};
    if (design == "orthogonal")
        return {response, {"factors", "Factor columns", true, false}, {"columns", "Free columns of the layout", true, true}};
    if (design == "latin-square")
        return {response, {"row", "Row"}, {"column", "Column"}, treatment};
    if (design == "strip")
        return {response, {"a", "Factor A (horizontal strips)"}, {"b", "Factor B (vertical strips)"}, block};
    if (design == "split-split")
        return {response, {"main", "Main treatment"}, {"sub", "Sub-treatment"}, {"subsub", "Sub-sub-treatment"}, block};
    throw ImportError("no design " + Quoted(design));
}

ImportedTable Arrange(std::string_view design, const TextTable& table, const Roles& roles,
                      const ArrangeOptions& options)
{
    const std::vector<RoleInfo> known = DesignRoles(design);
    for (const auto& entry : roles) {
        const std::string& role = entry.first;
        if (!entry.second.empty() &&
            std::none_of(known.begin(), known.end(), [&](const RoleInfo& info) { return info.name == role; }))
            throw ImportError("the " + std::string(design) + " design has no " + ShownText(role, kShown) +
                              " column");
    }
    return WithinMemory(table.source, [&] {
        if (design == "latin-square")
            return ArrangeLatinSquare(table, roles, options);
        return design == "orthogonal" ? ArrangeOrthogonal(table, roles, options)
                                      : ArrangeCrossed(design, table, roles, options);
    });
}

}  // namespace orvane::import
