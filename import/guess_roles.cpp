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

#include "import/spelling.h"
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

// By role, the names that say it in English, German, French, Spanish,
// Portuguese and Italian, as NameKey reads them (lower case, no accents);
// the earlier of two names matching wins.
const std::map<std::string, std::vector<std::string>>& RoleNames()
{
    static const std::map<std::string, std::vector<std::string>> names{
        {"response",
         {"response", "yield", "value", "y", "observation", "result", "weight", "measurement", "resp", "ertrag",
          "messwert", "wert", "gewicht", "rendement", "valeur", "poids", "rendimiento", "produccion", "valor",
          "peso", "produtividade", "rendimento", "producao", "resa", "valore", "produzione"}},
        {"treatment",
         {"treatment", "treatments", "trt", "treat", "tmt", "variety", "varieties", "cultivar", "cultivars",
          "genotype", "genotypes", "entry", "sorte", "sorten", "behandlung", "genotyp", "variante", "traitement",
          "variete", "tratamiento", "variedad", "genotipo", "tratamento", "variedade", "trattamento", "varieta",
          "group", "gruppe", "groupe", "grupo", "gruppo"}},
        {"block",
         {"block", "blocks", "blk", "rep", "reps", "replicate", "replication", "wiederholung", "wdh", "bloc",
          "repetition", "bloque", "repeticion", "replica", "bloco", "repeticao", "blocco", "ripetizione",
          "replicazione", "row", "column", "col"}},
        {"a", {"a", "factora", "faktora", "facteura"}},
        {"b", {"b", "factorb", "faktorb", "facteurb"}},
        {"main",
         {"main", "maintreatment", "mainplot", "wholeplot", "hauptparzelle", "grossparzelle", "hauptfaktor",
          "parcelleprincipale", "parcelaprincipal", "parcelaprincipale", "parcellaprincipale"}},
        {"sub",
         {"sub", "subtreatment", "subplot", "unterparzelle", "kleinparzelle", "sousparcelle", "subparcela",
          "subparcella"}},
        {"subsub", {"subsub", "subsubtreatment", "subsubplot", "subsubparcela", "subsubparcella"}},
        // A year column is the environment unless a site column is there too.
        {"environment",
         {"environment", "env", "site", "location", "loc", "standort", "umwelt", "ort", "environnement", "lieu",
          "ambiente", "sitio", "localidad", "local", "localidade", "luogo", "localita", "year", "season", "jahr",
          "annee", "ano", "anno"}},
        {"year", {"year", "jahr", "annee", "ano", "anno", "season", "saison", "stagione"}},
        {"row", {"row", "rows", "zeile", "reihe", "ligne", "rang", "fila", "linha", "riga"}},
        {"column", {"column", "columns", "col", "spalte", "colonne", "columna", "coluna", "colonna"}},
    };
    return names;
}

// Names of the rows rather than of anything measured or applied, and of
// what a table of one trial holds beside its design (where and when): no
// role of a design here is guessed from what such a column holds.
bool NamesNoRole(const std::string& key)
{
    static const std::vector<std::string> names{
        "plot", "plotno", "plotnumber", "id", "no", "nr", "number", "nummer", "numero", "num", "unit", "index",
        "obs", "obsno", "sample", "parzelle", "parcelle", "parcela", "parcella", "site", "location", "loc",
        "year", "environment", "env", "season", "date", "ort", "standort", "jahr", "umwelt", "lieu", "annee",
        "environnement", "saison", "sitio", "localidad", "ano", "ambiente", "local", "localidade", "anno",
        "luogo", "localita", "stagione"};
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
    bool namesRows = false;  // or names another thing than a role (NamesNoRole)
};

Profile ProfileOf(const TextTable& table, std::size_t column, std::size_t rows)
{
    Profile profile;
    profile.namesRows = NamesNoRole(NameKey(table.header[column]));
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

RoleGuess GuessRolesWithBasis(std::string_view design, const TextTable& table)
{
    const std::vector<std::string>& header = table.header;
    const std::size_t rows = std::min(table.Rows(), kMostGuessedCells / std::max<std::size_t>(header.size(), 1));
    std::vector<Profile> profiles;
    for (std::size_t i = 0; i < header.size(); ++i)
        profiles.push_back(ProfileOf(table, i, rows));
    std::vector<bool> taken(header.size(), false);
    RoleGuess guess;
    Roles& roles = guess.roles;
    const auto take = [&](const std::string& role, std::size_t column, GuessBasis basis) {
        roles[role].push_back(header[column]);
        taken[column] = true;
        guess.basis.emplace(role, basis);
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
                    take(role.name, i, GuessBasis::name);
            }
        }
    }
    // Then what the columns hold.
    if (roles["response"].empty()) {
        if (const auto column = BestResponse(profiles, taken))
            take("response", *column, profiles[*column].known ? GuessBasis::content : GuessBasis::order);
    }
    for (const RoleInfo& role : wanted) {
        if (role.optional || !roles[role.name].empty())
            continue;
        while (const auto column = BestFactor(profiles, taken)) {
            take(role.name, *column, profiles[*column].known ? GuessBasis::content : GuessBasis::order);
            if (!role.list)
                break;
        }
    }
    // A role nothing suggests still shows a column, the first free one.
    for (const RoleInfo& role : wanted) {
        const auto free = std::find(taken.begin(), taken.end(), false);
        if (!role.optional && roles[role.name].empty() && free != taken.end())
            take(role.name, static_cast<std::size_t>(free - taken.begin()), GuessBasis::order);
    }
    for (auto it = roles.begin(); it != roles.end();)
        it = it->second.empty() ? roles.erase(it) : std::next(it);
    return guess;
}

Roles GuessRoles(std::string_view design, const TextTable& table)
{
    return GuessRolesWithBasis(design, table).roles;
}

Roles GuessRoles(std::string_view design, const std::vector<std::string>& header)
{
    TextTable table;
    table.header = header;
    return GuessRoles(design, table);
}

}  // namespace orvane::import
