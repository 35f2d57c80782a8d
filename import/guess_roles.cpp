// The roles of a table's columns, guessed as a user would read the table:
// first from the names, then from what the columns hold. A factor repeats
// its levels, in a balanced experiment equally often; a plot number or an
// identifier names each row once; the response holds numbers.
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/table.h"

namespace orvane::import {
namespace {

// A column of more levels than this is no factor worth guessing, and its
// levels are no longer counted: the guess holds that little memory.
constexpr std::size_t kMostGuessedLevels = 100'000;
// The guess reads at most this many cells, from the table's first rows:
// about half a second, so that a large table's dialog does not keep the
// user waiting on a guess.
constexpr std::size_t kMostGuessedCells = 4'000'000;

// Letters and digits only, in lower case, before any bracket: "Yield
// (t/ha)", "yield_t" and "YIELD" alike read "yield...".
std::string NameKey(std::string_view name)
{
    std::string key;
    for (const char c : name) {
        if (c == '(' || c == '[')
            break;
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

// By role, the names that say it; the earlier of two names matching wins.
const std::map<std::string, std::vector<std::string>>& RoleNames()
{
    static const std::map<std::string, std::vector<std::string>> names{
        {"response", {"response", "yield", "value", "y", "observation", "result", "weight", "measurement",
                      "resp"}},
        {"treatment", {"treatment", "treatments", "trt", "treat", "tmt", "variety", "varieties", "cultivar",
                       "genotype", "group"}},
        {"block", {"block", "blocks", "blk", "rep", "reps", "replicate", "replication", "row", "column", "col"}},
        {"a", {"a", "factora"}},
        {"b", {"b", "factorb"}},
        {"main", {"main", "maintreatment", "mainplot", "wholeplot"}},
        {"sub", {"sub", "subtreatment", "subplot"}},
        {"subsub", {"subsub", "subsubtreatment", "subsubplot"}},
        {"row", {"row", "rows"}},
        {"column", {"column", "columns", "col"}},
    };
    return names;
}

// Names of the rows rather than of anything measured or applied.
bool NamesRows(const std::string& key)
{
    static const std::vector<std::string> names{"plot", "plotno", "plotnumber", "id", "no", "number", "unit",
                                                "index", "obs", "obsno", "sample", "entry"};
    return std::find(names.begin(), names.end(), key) != names.end();
}

bool Missing(std::string_view cell)
{
    return cell.empty() || cell == "." || cell == "NA";
}

// A decimal number: a sign, digits with one decimal mark, an exponent.
bool IsNumber(std::string_view cell, bool decimalComma)
{
    std::size_t i = 0;
    if (i < cell.size() && (cell[i] == '+' || cell[i] == '-'))
        ++i;
    bool digits = false, mark = false;
    for (; i < cell.size(); ++i) {
        const char c = cell[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if ((c == '.' || (decimalComma && c == ',')) && !mark) {
            mark = true;
        } else {
            break;
        }
    }
    if (!digits)
        return false;
    if (i < cell.size() && (cell[i] == 'e' || cell[i] == 'E')) {
        ++i;
        if (i < cell.size() && (cell[i] == '+' || cell[i] == '-'))
            ++i;
        const std::size_t start = i;
        while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9')
            ++i;
        if (i == start)
            return false;
    }
    return i == cell.size();
}

// What a column holds, as far as the guess needs it.
struct Profile {
    bool known = false;    // the table has rows to look at
    bool numbers = true;   // every cell present is a number
    bool repeats = false;  // some level stands in more than one row, and there are at least two levels
    bool balanced = false;  // besides, every level stands in equally many rows
    bool namesRows = false;
};

Profile ProfileOf(const TextTable& table, std::size_t column, std::size_t rows)
{
    Profile profile;
    profile.namesRows = NamesRows(NameKey(table.header[column]));
    if (rows == 0)
        return profile;
    profile.known = true;
    std::unordered_map<std::string_view, std::size_t> counts;
    std::size_t present = 0;
    bool countable = true;
    for (std::size_t row = 0; row < rows; ++row) {
        const std::string_view cell = Trim(table.Cell(row, column));
        if (Missing(cell))
            continue;
        ++present;
        profile.numbers = profile.numbers && IsNumber(cell, table.decimalComma);
        if (countable) {
            ++counts[cell];
            countable = counts.size() <= kMostGuessedLevels;
        }
    }
    if (!countable || counts.size() < 2 || counts.size() >= present)
        return profile;
    profile.repeats = true;
    const std::size_t each = counts.begin()->second;
    profile.balanced = std::all_of(counts.begin(), counts.end(), [each](const auto& level) { return level.second == each; });
    return profile;
}

// The free column that best suits a factor: balanced before unbalanced,
// then the one further left; none that names the rows or never repeats.
std::optional<std::size_t> BestFactor(const std::vector<Profile>& profiles, const std::vector<bool>& taken)
{
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const Profile& p = profiles[i];
        if (taken[i] || p.namesRows || (p.known && !p.repeats))
            continue;
        if (!best || (p.balanced && !profiles[*best].balanced))
            best = i;
    }
    return best;
}

// The free column that best suits the response: numbers that are not a
// balanced factor's levels, further right before further left.
std::optional<std::size_t> BestResponse(const std::vector<Profile>& profiles, const std::vector<bool>& taken)
{
    std::optional<std::size_t> best;
    int bestScore = -1;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const Profile& p = profiles[i];
        if (taken[i])
            continue;
        const int score = (p.numbers ? 2 : 0) + (p.balanced || p.namesRows ? 0 : 1);
        if (score >= bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

}  // namespace

Roles GuessRoles(std::string_view design, const TextTable& table)
{
    const std::vector<std::string>& header = table.header;
    const std::size_t rows = std::min(table.Rows(), kMostGuessedCells / std::max<std::size_t>(header.size(), 1));
    std::vector<Profile> profiles;
    for (std::size_t i = 0; i < header.size(); ++i)
        profiles.push_back(ProfileOf(table, i, rows));
    std::vector<bool> taken(header.size(), false);
    Roles roles;
    const auto take = [&](const std::string& role, std::size_t column) {
        roles[role].push_back(header[column]);
        taken[column] = true;
    };

    // Names first, a role's earlier names before its later ones.
    const std::vector<RoleInfo> wanted = DesignRoles(design);
    for (const RoleInfo& role : wanted) {
        const auto names = RoleNames().find(role.name);
        if (names == RoleNames().end())
            continue;
        for (const std::string& name : names->second) {
            for (std::size_t i = 0; i < header.size() && roles[role.name].empty(); ++i) {
                if (!taken[i] && NameKey(header[i]) == name)
                    take(role.name, i);
            }
        }
    }
    // Then what the columns hold.
    if (roles["response"].empty()) {
        if (const auto column = BestResponse(profiles, taken))
            take("response", *column);
    }
    for (const RoleInfo& role : wanted) {
        if (role.optional || !roles[role.name].empty())
            continue;
        while (const auto column = BestFactor(profiles, taken)) {
            take(role.name, *column);
            if (!role.list)
                break;
        }
    }
    // A role nothing suggests still shows a column, the first free one.
    for (const RoleInfo& role : wanted) {
        const auto free = std::find(taken.begin(), taken.end(), false);
        if (!role.optional && roles[role.name].empty() && free != taken.end())
            take(role.name, static_cast<std::size_t>(free - taken.begin()));
    }
    for (auto it = roles.begin(); it != roles.end();)
        it = it->second.empty() ? roles.erase(it) : std::next(it);
    return roles;
}

Roles GuessRoles(std::string_view design, const std::vector<std::string>& header)
{
    TextTable table;
    table.header = header;
    return GuessRoles(design, table);
}

}  // namespace orvane::import
