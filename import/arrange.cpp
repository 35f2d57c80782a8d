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
#include "import/spelling.h"
#include "import/table.h"
#include "stats/data_file.h"
#include "stats/shown_text.h"

namespace orvane::import {

std::string_view Trim(std::string_view text)
{
    // Most cells are ASCII at both ends: a mark is looked for only past a byte that may begin or end one.
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        const std::size_t drop = c == ' ' || c == '\t' ? 1 : c < 0x80 ? 0 : EdgeMarkLength(text);
        if (drop == 0)
            break;
        text.remove_prefix(drop);
    }
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        const std::size_t drop = c == ' ' || c == '\t' ? 1 : c < 0x80 ? 0 : TrailingEdgeMarkLength(text);
        if (drop == 0)
            break;
        text.remove_suffix(drop);
    }
    return text;
}

namespace {

std::size_t Size(std::int32_t value)
{
    return static_cast<std::size_t>(value);
}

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
    std::int32_t crossedCount = 0;  // levels of the factor's own column, where another column crosses it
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

// "line 14", "lines 3, 8, 19", "rows 3, 8, 19, 21, ...": the first rows of a level.
std::string RowList(const TextTable& table, const std::vector<std::size_t>& rows, std::int64_t count)
{
    constexpr std::size_t kListedRows = 4;
    std::string list = table.rowWord + (count == 1 ? " " : "s ");
    for (std::size_t i = 0; i < rows.size() && i < kListedRows; ++i)
        list += (i > 0 ? ", " : "") + std::to_string(table.RowNumber(rows[i]));
    if (count > static_cast<std::int64_t>(kListedRows))
        list += ", ...";
    return list;
}

std::string Plots(std::int64_t count)
{
    return std::to_string(count) + (count == 1 ? " plot" : " plots");
}

// How a message names a role's level: "treatment", or "block" with the
// treatment it lies in.
struct LevelWords {
    std::string word;        // "treatment", "block", or a layout's column name
    std::string withinWord;  // the factor whose levels number this one's, or empty
};

// Labels of one group that share a spelling key (SpellingKey) are one level
// misspelled: merged into the spelling most of their rows have (the first
// of those equally often), or refused, naming each with its rows.
void JoinSpellings(const TextTable& table, Levels& levels, const Levels* within,
                   const LevelWords& words, bool merge)
{
    const auto groupOf = [&](std::size_t row) {
        return within == nullptr ? std::size_t{0} : static_cast<std::size_t>(within->ofRow[row]);
    };
    // By group, each level's first level of the same key.
    std::vector<std::vector<std::int32_t>> firstOfKey(levels.labels.size());
    bool shared = false;
    for (std::size_t g = 0; g < levels.labels.size(); ++g) {
        const std::vector<std::string>& labels = levels.labels[g];
        std::unordered_map<std::string, std::int32_t> byKey;
        for (std::size_t level = 0; level < labels.size(); ++level) {
            const auto [at, added] = byKey.try_emplace(SpellingKey(labels[level]), static_cast<std::int32_t>(level));
            firstOfKey[g].push_back(at->second);
            shared = shared || !added;
        }
    }
    if (!shared)
        return;
    std::vector<std::vector<std::int64_t>> counts(levels.labels.size());
    for (std::size_t g = 0; g < counts.size(); ++g)
        counts[g].assign(levels.labels[g].size(), 0);
    for (std::size_t row = 0; row < table.Rows(); ++row)
        ++counts[groupOf(row)][static_cast<std::size_t>(levels.ofRow[row])];

    if (!merge) {
        for (std::size_t g = 0; g < levels.labels.size(); ++g) {
            const std::vector<std::int32_t>& first = firstOfKey[g];
            for (std::size_t level = 0; level < first.size(); ++level) {
                if (first[level] == static_cast<std::int32_t>(level))
                    continue;
                // The spellings of that key, the rarer first: the likelier slip.
                std::vector<std::size_t> spellings;
                for (std::size_t other = 0; other < first.size(); ++other) {
                    if (first[other] == first[level])
                        spellings.push_back(other);
                }
                std::stable_sort(spellings.begin(), spellings.end(),
                                 [&](std::size_t a, std::size_t b) { return counts[g][a] < counts[g][b]; });
                std::string text = words.word + " ";
                for (std::size_t k = 0; k < spellings.size(); ++k) {
                    const std::size_t spelling = spellings[k];
                    std::vector<std::size_t> rows;
                    for (std::size_t row = 0; row < table.Rows() && rows.size() < 4; ++row) {
                        if (groupOf(row) == g && levels.ofRow[row] == static_cast<std::int32_t>(spelling))
                            rows.push_back(row);
                    }
                    text += std::string(k == 0 ? "" : k + 1 == spellings.size() ? " and " : ", ") + "'" +
                            VisibleSpelling(levels.labels[g][spelling], kShown) + "' (" +
                            RowList(table, rows, counts[g][spelling]) + ", " + Plots(counts[g][spelling]) + ")";
                }
                if (!words.withinWord.empty())
                    text += " of " + words.withinWord + " " + Quoted(within->labels.front()[g]);
                throw SpellingError(text,
                                    "spell them alike or use --merge-case (--exact-case if they are different levels)",
                                    true);
            }
        }
    }
    for (std::size_t g = 0; g < levels.labels.size(); ++g) {
        std::vector<std::string>& labels = levels.labels[g];
        const std::vector<std::int32_t>& first = firstOfKey[g];
        // The spelling each key keeps: the one of most rows, the first of those.
        std::vector<std::size_t> kept(labels.size());
        for (std::size_t level = 0; level < labels.size(); ++level) {
            std::size_t& best = kept[static_cast<std::size_t>(first[level])];
            if (first[level] == static_cast<std::int32_t>(level) || counts[g][level] > counts[g][best])
                best = level;
        }
        std::vector<std::int32_t> renumber(labels.size());
        std::vector<std::string> joined;
        for (std::size_t level = 0; level < labels.size(); ++level) {
            if (first[level] == static_cast<std::int32_t>(level)) {
                renumber[level] = static_cast<std::int32_t>(joined.size());
                joined.push_back(labels[kept[level]]);
            } else {
                renumber[level] = renumber[static_cast<std::size_t>(first[level])];
            }
        }
        labels = std::move(joined);
        for (std::size_t row = 0; row < table.Rows(); ++row) {
            if (groupOf(row) == g)
                levels.ofRow[row] = renumber[static_cast<std::size_t>(levels.ofRow[row])];
        }
    }
}

Levels NumberLevels(const TextTable& table, const Column& column, const ArrangeOptions& options,
                    const LevelWords& words, const Levels* within = nullptr, const std::string& role = {})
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
    if (!options.exactSpellings)
        JoinSpellings(table, levels, within, words, options.mergeSpellings);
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
    std::vector<bool> groupsPlots;       // a cell lies "in" the factor's level (blocks)
    std::vector<int> within;             // by factor, the factor whose levels number its own; -1: none
    std::string crossesFirst;            // the optional role crossed with the first factor into its levels
    int occurrenceAt = -1;               // where the occurrences stand in the reading order; -1: exactly one
    std::string occurrenceNoun;          // "replications"
    std::vector<int> sizeOrder;          // the design's size fields by reading dimension
};

// A design's table layout, as its catalogue entry gives it.
const TableLayout& LayoutOf(std::string_view design)
{
    const DesignInfo* info = FindDesign(design);
    if (info == nullptr || info->table.roles.empty())
        throw ImportError("no design " + Quoted(design));
    return info->table;
}

RoleInfo Role(const TableRole& role)
{
    return {std::string(role.name), std::string(role.caption), role.list, role.optional};
}

Plan PlanOf(std::string_view design)
{
    const TableLayout& layout = LayoutOf(design);
    const std::size_t count = layout.readingRoles == 0 ? layout.roles.size() - 1 : layout.readingRoles;
    Plan plan;
    for (std::size_t d = 1; d <= count; ++d) {
        const TableRole& role = layout.roles.at(d);
        if (role.measured)
            continue;
        plan.factors.push_back(Role(role));
        plan.words.emplace_back(role.word);
        plan.labelNames.emplace_back(role.factor);
        plan.groupsPlots.push_back(role.groupsPlots);
    }
    plan.within.assign(plan.factors.size(), -1);
    std::copy_n(layout.within.begin(), std::min(layout.within.size(), plan.within.size()), plan.within.begin());
    plan.crossesFirst = std::string(layout.crossesFirst);
    plan.occurrenceAt = layout.occurrenceAt;
    plan.occurrenceNoun = std::string(layout.occurrenceNoun);
    plan.sizeOrder = layout.sizeOrder;
    return plan;
}

// Whether some factor's levels are numbered within factor d's.
bool NumbersOthers(const Plan& plan, std::size_t d)
{
    return std::find(plan.within.begin(), plan.within.end(), static_cast<int>(d)) != plan.within.end();
}

// "treatment 'N50' in block '3'", "a 'low' x b 'wet'", "block '2' of treatment 'A'",
// "treatment 'x' in block '1' of environment 'E1'": the factors that number
// others' levels last.
std::string DescribeCell(const Plan& plan, const std::vector<const Levels*>& factors,
                         const std::vector<std::int32_t>& levels)
{
    const auto part = [&](std::size_t d) {
        const std::size_t group = plan.within[d] >= 0 ? static_cast<std::size_t>(levels[Size(plan.within[d])]) : 0;
        const auto& labels = factors[d]->labels[group];
        const auto level = static_cast<std::size_t>(levels[d]);
        return plan.words[d] + " " + (level < labels.size() ? Quoted(labels[level]) : std::to_string(level + 1));
    };
    std::string text, outer;
    for (std::size_t d = 0; d < factors.size(); ++d) {
        if (NumbersOthers(plan, d)) {
            outer += " of " + part(d);
            continue;
        }
        text += text.empty() ? part(d) : (plan.groupsPlots[d] ? " in " : " x ") + part(d);
    }
    return text + outer;
}

// A level of one row where the others have several is most often a label
// mistyped: where absent plots are lost ones, analysed it would be a level
// of its own with all but one of its plots (more than a quarter) lost;
// elsewhere the table would be refused for the cells it lacks, which hides
// the cause. Named as a spelling is, with the way to keep it where there is
// one. A level's rows are counted against the most any level of its factor
// has, which a level of the completed layout has.
void RefuseLoneLevels(const TextTable& table, const Plan& plan, const std::vector<Levels>& levels, bool lostAbsent)
{
    constexpr std::int64_t kSeveral = 3;
    for (std::size_t d = 0; d < levels.size(); ++d) {
        if (plan.within[d] >= 0)
            continue;
        std::vector<std::int64_t> counts(levels[d].labels.front().size(), 0);
        for (const std::int32_t level : levels[d].ofRow)
            ++counts[static_cast<std::size_t>(level)];
        const std::int64_t most = *std::max_element(counts.begin(), counts.end());
        if (most < kSeveral)
            continue;
        const auto lone = std::find(counts.begin(), counts.end(), 1);
        if (lone == counts.end())
            continue;
        const auto level = static_cast<std::int32_t>(lone - counts.begin());
        const auto row = static_cast<std::size_t>(std::find(levels[d].ofRow.begin(), levels[d].ofRow.end(), level) -
                                                  levels[d].ofRow.begin());
        const std::string named = plan.words[d] + " '" +
                                 VisibleSpelling(levels[d].labels.front()[static_cast<std::size_t>(level)], kShown) +
                                 "' (" + RowList(table, {row}, 1) + ", 1 plot) where others have up to " + Plots(most);
        if (!lostAbsent)
            throw SpellingError(named, "spell it as the level it belongs to", false);
        throw SpellingError(named + ": it would have " + std::to_string(most - 1) + " of its " + std::to_string(most) +
                                " plots lost",
                            "spell it as the level it belongs to, or give its lost plots rows of their own with an "
                            "empty response",
                            false);
    }
}

// The column of the design's measured role (its covariate) where one is
// named: a column of its own, no factor's nor the response's.
std::optional<Column> MeasuredColumnOf(std::string_view design, const TextTable& table, const Roles& roles,
                                       const std::vector<Column>& used)
{
    for (const TableRole& role : LayoutOf(design).roles) {
        const auto given = roles.find(std::string(role.name));
        if (!role.measured || given == roles.end() || given->second.empty())
            continue;
        const Column column = RoleColumns(table, roles, Role(role)).front();
        for (const Column& other : used) {
            if (other.index == column.index)
                throw ImportError("column " + Quoted(column.name) + " is given two roles");
        }
        return column;
    }
    return std::nullopt;
}

// The first factor's levels crossed with those of the optional role that
// crosses it (sites with years): each combination one level, "site/year",
// numbered site-major; every combination must be in the table.
void CrossFirst(const TextTable& table, const Roles& roles, const Plan& plan, const ArrangeOptions& options,
                std::vector<Column>& used, Levels& first)
{
    const auto given = roles.find(plan.crossesFirst);
    if (given == roles.end() || given->second.empty())
        return;
    const RoleInfo role{plan.crossesFirst, plan.crossesFirst, false, true};
    const Column column = RoleColumns(table, roles, role).front();
    for (const Column& other : used) {
        if (other.index == column.index)
            throw ImportError("column " + Quoted(column.name) + " is given two roles");
    }
    used.push_back(column);
    const Levels crossing = NumberLevels(table, column, options, {plan.crossesFirst, {}}, nullptr, plan.crossesFirst);
    const std::size_t outer = first.labels.front().size(), inner = crossing.labels.front().size();
    std::vector<std::size_t> firstRow(outer * inner, table.Rows());
    Levels crossed;
    crossed.crossedCount = static_cast<std::int32_t>(outer);
    crossed.ofRow.reserve(table.Rows());
    for (std::size_t row = 0; row < table.Rows(); ++row) {
        const std::size_t cell = Size(first.ofRow[row]) * inner + Size(crossing.ofRow[row]);
        crossed.ofRow.push_back(static_cast<std::int32_t>(cell));
        firstRow[cell] = std::min(firstRow[cell], row);
    }
    crossed.labels.emplace_back();
    for (std::size_t cell = 0; cell < firstRow.size(); ++cell) {
        const std::string& a = first.labels.front()[cell / inner];
        const std::string& b = crossing.labels.front()[cell % inner];
        if (firstRow[cell] == table.Rows())
            throw ImportError("site " + Quoted(a) + " has no plot in " + plan.crossesFirst + " " + Quoted(b) +
                              ": with a " + plan.crossesFirst + " column the " + plan.words[0] +
                              " column names the sites, and each site takes every " + plan.crossesFirst);
        crossed.labels.front().push_back(a + "/" + b);
    }
    first = std::move(crossed);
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
    std::vector<std::string> columnNames;
    for (std::size_t d = 0; d < plan.factors.size(); ++d) {
        const Column column = RoleColumns(table, roles, plan.factors[d]).front();
        columnNames.push_back(column.name);
        for (const Column& other : used) {
            if (other.index == column.index)
                throw ImportError("column " + Quoted(column.name) + " is given two roles");
        }
        used.push_back(column);
        const int outer = plan.within[d];
        levels.push_back(NumberLevels(table, column, options,
                                      {plan.words[d], outer >= 0 ? plan.words[Size(outer)] : std::string()},
                                      outer >= 0 ? &levels[Size(outer)] : nullptr, plan.factors[d].name));
        if (d == 0 && !plan.crossesFirst.empty())
            CrossFirst(table, roles, plan, options, used, levels.front());
    }
    if (table.Rows() == 0)
        throw ImportError(table.source + " has no rows below its header");
    const Numbers numbers = ReadResponses(table, response, design);
    const std::optional<Column> measured = MeasuredColumnOf(design, table, roles, used);

    std::vector<const Levels*> factors;
    std::vector<std::int32_t> sizes;
    for (const Levels& factor : levels) {
        factors.push_back(&factor);
        sizes.push_back(LevelCount(factor));
    }
    for (std::size_t d = 0; d < levels.size(); ++d) {
        const int outer = plan.within[d];
        if (outer < 0)
            continue;
        // Every level of the outer factor needs as many of these as the
        // others: a treatment's blocks, an environment's.
        std::vector<std::int64_t> counts;
        for (const auto& labels : levels[d].labels)
            counts.push_back(static_cast<std::int64_t>(labels.size()));
        CheckEqual(counts, plan.words[d] + "s", [&](std::size_t g) {
            return plan.words[Size(outer)] + " " + Quoted(levels[Size(outer)].labels[0][g]);
        });
        sizes[d] = static_cast<std::int32_t>(counts.front());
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
    // Where absent plots are lost, a cell twice is the likelier slip, and is told first.
    if (!lostAbsent)
        RefuseLoneLevels(table, plan, levels, false);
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
        RefuseLoneLevels(table, plan, levels, true);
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
    // Each place's table row, 1-based (0: none), where a measured column is carried.
    std::vector<std::int64_t> rowOf(measured ? placed.size() : 0, 0);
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
        if (measured)
            rowOf[static_cast<std::size_t>(position)] = static_cast<std::int64_t>(row) + 1;
    }

    ImportedTable result;
    result.name = table.source;
    result.response = response.name;
    result.sizes.assign(extent.size(), 0);
    for (std::size_t d = 0; d < extent.size(); ++d)
        result.sizes[static_cast<std::size_t>(plan.sizeOrder[d])] = static_cast<std::int32_t>(extent[d]);
    if (levels.front().crossedCount > 0)
        result.sizes.push_back(levels.front().crossedCount);
    result.dataText = DataText(placed, extent.back());
    if (measured) {
        MeasuredColumn& column = result.covariate.emplace();
        column.name = measured->name;
        column.decimalComma = table.decimalComma;
        column.cells.resize(placed.size());
        column.rows.resize(placed.size(), 0);
        for (std::size_t place = 0; place < placed.size(); ++place) {
            // A lost response's unit is left out: its covariate is not read.
            if (rowOf[place] == 0 || placed[place] == kLost)
                continue;
            const auto row = static_cast<std::size_t>(rowOf[place] - 1);
            column.cells[place] = std::string(Trim(table.Cell(row, measured->index)));
            column.rows[place] = table.RowNumber(row);
        }
    }
    for (std::size_t f = 0; f < levels.size(); ++f) {
        FactorLabels labels{plan.labelNames[f], {}, columnNames[f]};
        if (plan.within[f] >= 0) {
            // Levels within the outer factor's: those of its level 1, then those of its level 2, ...
            for (const std::vector<std::string>& within : levels[f].labels)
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
ImportedTable ArrangeLatinSquare(std::string_view design, const TextTable& table, const Roles& roles,
                                 const ArrangeOptions& options)
{
    ImportedTable result = ArrangeCrossed(design, table, roles, options);
    const std::vector<RoleInfo> designRoles = DesignRoles(design);
    const TableRole& treatmentRole = LayoutOf(design).roles.at(3);
    const Column row = RoleColumns(table, roles, designRoles[1]).front();
    const Column column = RoleColumns(table, roles, designRoles[2]).front();
    const Column treatment = RoleColumns(table, roles, designRoles[3]).front();
    for (const Column& other : {RoleColumns(table, roles, designRoles[0]).front(), row, column}) {
        if (other.index == treatment.index)
            throw ImportError("column " + Quoted(treatment.name) + " is given two roles");
    }
    const Levels rows = NumberLevels(table, row, options, {std::string(LayoutOf(design).roles.at(1).word), {}});
    const Levels columns = NumberLevels(table, column, options, {std::string(LayoutOf(design).roles.at(2).word), {}});
    const Levels treatments =
        NumberLevels(table, treatment, options, {std::string(treatmentRole.word), {}}, nullptr, designRoles[3].name);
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
    result.labels.push_back({std::string(treatmentRole.factor), treatments.labels.front(), treatment.name});
    return result;
}

// The factor columns, then the free columns of the layout: each column's
// levels are its codes 1..q; a treatment is a combination of codes, and its
// rows are its replications.
ImportedTable ArrangeOrthogonal(std::string_view design, const TextTable& table, const Roles& roles,
                                const ArrangeOptions& options)
{
    const std::vector<RoleInfo> designRoles = DesignRoles(design);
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
        levels.push_back(NumberLevels(table, column, options, {"column " + Quoted(column.name) + " level", {}}));
        if (LevelCount(levels.back()) != LevelCount(levels.front()))
            throw ImportError("column " + Quoted(column.name) + " has " +
                              Counted(LevelCount(levels.back()), "levels") + ", column " +
                              Quoted(columns.front().name) + " has " + std::to_string(LevelCount(levels.front())) +
                              ": every column of the layout takes the same number");
    }
    const Numbers numbers = ReadResponses(table, response, design);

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
    FactorLabels treatments{std::string(factor_names::kTreatments), {}};
    for (std::size_t t = 0; t < treatmentCodes.size(); ++t) {
        std::string label;
        for (std::size_t c = 0; c < m; ++c)
            label += (c > 0 ? "/" : "") + levels[c].labels[0][static_cast<std::size_t>(treatmentCodes[t][c])];
        treatments.labels.push_back(std::move(label));
    }
    result.labels.push_back(std::move(treatments));
    for (std::size_t c = 0; c < m; ++c)
        result.labels.push_back({columns[c].name, levels[c].labels.front(), columns[c].name});
    return result;
}


// Each plot as "code value" in its block's order of rows.
void AppendPlot(std::string& text, std::int32_t code, std::string_view value)
{
    text += std::to_string(code);
    text += ' ';
    text += value;
    text += ' ';
}

void RefuseSharedColumns(std::initializer_list<Column> columns)
{
    for (auto a = columns.begin(); a != columns.end(); ++a)
        for (auto b = a + 1; b != columns.end(); ++b)
            if (a->index == b->index)
                throw ImportError("column " + Quoted(a->name) + " is given two roles");
}

// The replicates' blocks, each block's plots in table order; every
// replicate of as many blocks, every block of as many plots.
ImportedTable ArrangeAlphaLattice(std::string_view design, const TextTable& table, const Roles& roles,
                                  const ArrangeOptions& options)
{
    const std::vector<RoleInfo> designRoles = DesignRoles(design);
    const TableLayout& layout = LayoutOf(design);
    const Column response = RoleColumns(table, roles, designRoles[0]).front();
    const Column replicate = RoleColumns(table, roles, designRoles[1]).front();
    const Column block = RoleColumns(table, roles, designRoles[2]).front();
    const Column treatment = RoleColumns(table, roles, designRoles[3]).front();
    RefuseSharedColumns({response, replicate, block, treatment});
    if (table.Rows() == 0)
        throw ImportError(table.source + " has no rows below its header");
    const Levels reps = NumberLevels(table, replicate, options, {std::string(layout.roles[1].word), {}});
    const Levels blocks = NumberLevels(table, block, options, {std::string(layout.roles[2].word), {}}, &reps);
    const Levels treatments =
        NumberLevels(table, treatment, options, {std::string(layout.roles[3].word), {}}, nullptr, designRoles[3].name);
    const Numbers numbers = ReadResponses(table, response, design);
    const std::int32_t r = LevelCount(reps);
    const std::size_t s = blocks.labels.front().size();
    for (std::size_t g = 0; g < blocks.labels.size(); ++g)
        if (blocks.labels[g].size() != s)
            throw ImportError("replicate " + Quoted(reps.labels.front()[g]) + " has " +
                              Counted(static_cast<std::int64_t>(blocks.labels[g].size()), "blocks") + ", replicate " +
                              Quoted(reps.labels.front()[0]) + " has " + std::to_string(s) +
                              ": every replicate is split into as many blocks");
    std::vector<std::vector<std::size_t>> rowsOf(static_cast<std::size_t>(r) * s);
    for (std::size_t row = 0; row < table.Rows(); ++row)
        rowsOf[static_cast<std::size_t>(reps.ofRow[row]) * s + static_cast<std::size_t>(blocks.ofRow[row])].push_back(row);
    const std::size_t k = rowsOf.front().size();
    for (std::size_t b = 0; b < rowsOf.size(); ++b)
        if (rowsOf[b].size() != k)
            throw ImportError("block " + Quoted(blocks.labels[b / s][b % s]) + " of replicate " +
                              Quoted(reps.labels.front()[b / s]) + " has " +
                              Counted(static_cast<std::int64_t>(rowsOf[b].size()), "plots") + ", the first block has " +
                              std::to_string(k) + ": an alpha-lattice's blocks are all of one size");
    // Each replicate is a complete replicate of the treatments: once each.
    const std::size_t t = treatments.labels.front().size();
    for (std::size_t g = 0; g < static_cast<std::size_t>(r); ++g) {
        std::vector<int> seen(t, 0);
        for (std::size_t b = g * s; b < (g + 1) * s; ++b)
            for (const std::size_t row : rowsOf[b])
                ++seen[static_cast<std::size_t>(treatments.ofRow[row])];
        for (std::size_t level = 0; level < t; ++level)
            if (seen[level] != 1)
                throw ImportError(table.source + ": the treatment " + Quoted(treatments.labels.front()[level]) +
                                  (seen[level] == 0 ? " is missing from" : " stands " + std::to_string(seen[level]) +
                                                                               " times in") +
                                  " replicate " + Quoted(reps.labels.front()[g]) +
                                  "; every replicate holds each treatment once");
    }
    auto text = std::make_shared<std::string>();
    for (const std::vector<std::size_t>& rows : rowsOf) {
        for (const std::size_t row : rows)
            AppendPlot(*text, treatments.ofRow[row] + 1, numbers.Of(row));
        text->back() = '\n';
    }
    ImportedTable result;
    result.sizes = {LevelCount(treatments), static_cast<std::int32_t>(k), r};
    result.dataText = std::move(text);
    result.labels.push_back({std::string(layout.roles[3].factor), treatments.labels.front(), treatment.name});
    result.name = table.source;
    result.response = response.name;
    return result;
}

// A check column's yes or no.
std::optional<bool> YesOrNo(std::string_view cell)
{
    std::string lower;
    for (const char c : Trim(cell))
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "yes" || lower == "y" || lower == "true" || lower == "1" || lower == "check")
        return true;
    if (lower == "no" || lower == "n" || lower == "false" || lower == "0" || lower == "entry")
        return false;
    return std::nullopt;
}

// Checks first (as the check column or the list of labels marks them, or
// else the treatments in more than one plot), then the entries, each in order of first appearance;
// each block led by its count of plots.
ImportedTable ArrangeAugmented(std::string_view design, const TextTable& table, const Roles& roles,
                               const ArrangeOptions& options)
{
    const std::vector<RoleInfo> designRoles = DesignRoles(design);
    const TableLayout& layout = LayoutOf(design);
    const Column response = RoleColumns(table, roles, designRoles[0]).front();
    const Column block = RoleColumns(table, roles, designRoles[1]).front();
    const Column treatment = RoleColumns(table, roles, designRoles[2]).front();
    const std::vector<Column> checkColumn = RoleColumns(table, roles, designRoles[3]);
    RefuseSharedColumns({response, block, treatment});
    if (!checkColumn.empty())
        RefuseSharedColumns({response, block, treatment, checkColumn.front()});
    if (!checkColumn.empty() && !options.checks.empty())
        throw ImportError("the checks are named twice: by the column " + Quoted(checkColumn.front().name) +
                          " and by a list of labels; name them one way");
    if (table.Rows() == 0)
        throw ImportError(table.source + " has no rows below its header");
    const Levels blocks = NumberLevels(table, block, options, {std::string(layout.roles[1].word), {}});
    const Levels treatments =
        NumberLevels(table, treatment, options, {std::string(layout.roles[2].word), {}}, nullptr, designRoles[2].name);
    const Numbers numbers = ReadResponses(table, response, design);
    const std::size_t t = treatments.labels.front().size();
    std::vector<int> isCheck(t, -1);
    std::vector<std::size_t> plots(t);
    for (std::size_t row = 0; row < table.Rows(); ++row) {
        const std::size_t level = static_cast<std::size_t>(treatments.ofRow[row]);
        ++plots[level];
        if (checkColumn.empty())
            continue;
        const std::optional<bool> mark = YesOrNo(table.Cell(row, checkColumn.front().index));
        if (!mark)
            throw ImportError(Where(table, row, checkColumn.front()) + ": " +
                              Quoted(Trim(table.Cell(row, checkColumn.front().index))) + " is neither yes nor no");
        if (isCheck[level] >= 0 && isCheck[level] != static_cast<int>(*mark))
            throw ImportError(Where(table, row, checkColumn.front()) + ": treatment " +
                              Quoted(treatments.labels.front()[level]) + " is marked a check on one row and not on another");
        isCheck[level] = *mark ? 1 : 0;
    }
    for (const std::string& named : options.checks) {
        const auto found = std::find(treatments.labels.front().begin(), treatments.labels.front().end(), named);
        if (found == treatments.labels.front().end())
            throw ImportError("the check " + Quoted(named) + " is not a treatment of the column " +
                              Quoted(treatment.name));
        isCheck[static_cast<std::size_t>(found - treatments.labels.front().begin())] = 1;
    }
    std::vector<std::int32_t> code(t);
    std::vector<std::string> labels;
    std::int32_t checks = 0;
    const bool marked = !checkColumn.empty() || !options.checks.empty();
    for (const bool wanted : {true, false})
        for (std::size_t level = 0; level < t; ++level) {
            const bool check = marked ? isCheck[level] == 1 : plots[level] > 1;
            if (check == wanted) {
                code[level] = static_cast<std::int32_t>(labels.size()) + 1;
                labels.push_back(treatments.labels.front()[level]);
                checks += wanted ? 1 : 0;
            }
        }
    std::vector<std::vector<std::size_t>> rowsOf(blocks.labels.front().size());
    for (std::size_t row = 0; row < table.Rows(); ++row)
        rowsOf[static_cast<std::size_t>(blocks.ofRow[row])].push_back(row);
    // The design reads c checks in every block and each entry once: a check
    // missing from a block or given twice, or an entry in two plots, is no
    // augmented design, whatever a later analysis would make of it.
    for (std::size_t b = 0; b < rowsOf.size(); ++b) {
        std::vector<int> seen(t, 0);
        for (const std::size_t row : rowsOf[b])
            ++seen[static_cast<std::size_t>(treatments.ofRow[row])];
        for (std::size_t level = 0; level < t; ++level) {
            if (code[level] > checks || seen[level] == 1)
                continue;
            throw ImportError(table.source + ": the check " + Quoted(treatments.labels.front()[level]) +
                              (seen[level] == 0 ? " is missing from" : " stands " + std::to_string(seen[level]) +
                                                                           " times in") +
                              " block " + Quoted(blocks.labels.front()[b]) + "; every check stands once in every block");
        }
    }
    for (std::size_t level = 0; level < t; ++level) {
        if (code[level] > checks && plots[level] != 1)
            throw ImportError(table.source + ": the entry " + Quoted(treatments.labels.front()[level]) + " has " +
                              std::to_string(plots[level]) + " plots; an entry stands in one plot (mark it a check "
                              "if it is one)");
    }
    auto text = std::make_shared<std::string>();
    for (const std::vector<std::size_t>& rows : rowsOf) {
        *text += std::to_string(rows.size()) + '\n';
        for (const std::size_t row : rows)
            AppendPlot(*text, code[static_cast<std::size_t>(treatments.ofRow[row])], numbers.Of(row));
        text->back() = '\n';
    }
    ImportedTable result;
    result.sizes = {checks, static_cast<std::int32_t>(t) - checks, LevelCount(blocks)};
    result.dataText = std::move(text);
    result.labels.push_back({std::string(layout.roles[2].factor), std::move(labels), treatment.name});
    result.name = table.source;
    result.response = response.name;
    return result;
}

}  // namespace

std::vector<RoleInfo> DesignRoles(std::string_view design)
{
    std::vector<RoleInfo> roles;
    for (const TableRole& role : LayoutOf(design).roles)
        roles.push_back(Role(role));
    return roles;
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
        switch (LayoutOf(design).shape) {
        case TableShape::latinSquare:
            return ArrangeLatinSquare(design, table, roles, options);
        case TableShape::orthogonal:
            return ArrangeOrthogonal(design, table, roles, options);
        case TableShape::alphaLattice:
            return ArrangeAlphaLattice(design, table, roles, options);
        case TableShape::augmented:
            return ArrangeAugmented(design, table, roles, options);
        case TableShape::crossed:
            break;
        }
        return ArrangeCrossed(design, table, roles, options);
    });
}

}  // namespace orvane::import
