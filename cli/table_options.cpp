#include "cli/table_options.h"

#include <CLI/CLI.hpp>

#include "planning/plan.h"
#include "stats/data_file.h"
#include "stats/shown_text.h"

namespace orvane::cli {
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

void AddTableOptions(CLI::App& command, std::string_view design, TableOptions& options, CLI::Option* dataFile)
{
    options.fileOption =
        command.add_option("--table", options.file, "a labelled table (CSV, .xlsx, .ods) in place of DATAFILE")
            ->excludes(dataFile);
    for (const import::RoleInfo& role : import::DesignRoles(design)) {
        const std::string help = role.list ? "the table's " + role.caption + ", comma-separated"
                                           : "the table's column of the " + role.caption;
        command.add_option("--" + role.name, options.columns[role.name], help)->needs(options.fileOption);
    }
    command.add_option("--sheet", options.sheet, "the spreadsheet's sheet (default: the first)")
        ->needs(options.fileOption);
    command.add_option("--separator", options.separator, "the CSV separator (default: found from the header)")
        ->check(CLI::IsMember({",", ";", "tab"}))
        ->needs(options.fileOption);
    command.add_flag("--decimal-comma", options.decimalComma, "the table's numbers have a decimal comma")
        ->needs(options.fileOption);
    command.add_flag("--sort-levels", options.sortLevels,
                     "number the levels in sorted order (numbers inside labels as numbers: N40 before N120), "
                     "not in order of first appearance nor in the plan's order")
        ->needs(options.fileOption);
    command.add_option("--levels", options.levels, "ROLE=L1,L2,...: number a factor's levels in this order")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check([](const std::string& text) -> std::string {
            return text.find('=') == std::string::npos ? "not ROLE=L1,L2,...: " + text : "";
        })
        ->needs(options.fileOption);
    for (const import::RoleInfo& role : import::DesignRoles(design)) {
        if (role.name == "check")
            command.add_option("--checks", options.checks, "the checks' labels, comma-separated, in place of --check")
                ->needs(options.fileOption);
    }
    CLI::Option* merge = command
                             .add_flag("--merge-case", options.mergeSpellings,
                                       "take labels of one column that differ only in letter case, repeated blanks "
                                       "or a trailing dot as one level (otherwise they are refused)")
                             ->needs(options.fileOption);
    command
        .add_flag("--exact-case", options.exactSpellings,
                  "take such labels as different levels (genotypes AA, Aa, aa)")
        ->needs(options.fileOption)
        ->excludes(merge);
}

namespace {

// The plan beside a field book, when it is of this design. A companion that
// cannot be read is reported by LoadTable; the usage check passes over it.
std::optional<planning::Companion> CompanionOf(std::string_view design, const std::string& file, bool quiet)
{
    try {
        std::optional<planning::Companion> companion = planning::ReadCompanion(file);
        if (companion && companion->design == design)
            return companion;
    } catch (const planning::PlanError& error) {
        if (!quiet)
            throw import::ImportError(error.what());
    }
    return std::nullopt;
}

}  // namespace

void CheckTableUsage(std::string_view design, const TableOptions& options, bool haveDataFile)
{
    if (options.file.empty()) {
        if (!haveDataFile)
            throw CLI::RequiredError("DATAFILE or --table");
        return;
    }
    const std::optional<planning::Companion> companion = CompanionOf(design, options.file, true);
    for (const import::RoleInfo& role : import::DesignRoles(design)) {
        if (!role.optional && options.columns.at(role.name).empty() &&
            !(companion && companion->columns.count(role.name) > 0))
            throw CLI::RequiredError("--" + role.name);
    }
    if (options.decimalComma && options.separator == ",")
        throw CLI::ValidationError("--decimal-comma", "a decimal comma needs another separator than ','");
}

import::ImportedTable LoadTable(const DesignInfo& design, const TableOptions& options,
                                const std::map<char, std::string>& givenSizes, char** argv)
{
    import::TableFileOptions file;
    file.sheet = options.sheet;
    file.csv.separator = options.separator == "tab" ? '\t' : options.separator.empty() ? '\0' : options.separator[0];
    file.csv.decimalComma = options.decimalComma;
    const import::TextTable table = ReadTable(options.file, file, argv);
    import::Roles roles;
    for (const auto& [role, text] : options.columns) {
        if (!text.empty())
            roles[role] = SplitList(text);
    }
    import::ArrangeOptions arrange{options.sortLevels};
    arrange.mergeSpellings = options.mergeSpellings;
    arrange.exactSpellings = options.exactSpellings;
    if (!options.checks.empty())
        arrange.checks = SplitList(options.checks);
    if (const auto companion = CompanionOf(design.id, options.file, false)) {
        for (const auto& [role, column] : companion->columns) {
            if (roles[role].empty())
                roles[role] = {column};
        }
        if (!options.sortLevels)
            arrange.levelOrder = companion->levels;
    }
    for (const std::string& given : options.levels) {
        const std::size_t equals = given.find('=');
        const std::string role = given.substr(0, equals);
        const std::vector<import::RoleInfo> known = import::DesignRoles(design.id);
        if (role == known.front().name ||
            std::none_of(known.begin(), known.end(), [&](const import::RoleInfo& r) { return r.name == role; }))
            throw import::ImportError("--levels " + ShownText(role, 40) + ": the " + std::string(design.title) +
                                      " has no factor of that role");
        arrange.levelOrder[role] = SplitList(given.substr(equals + 1));
    }
    import::ImportedTable imported = import::Arrange(design.id, table, roles, arrange);
    for (std::size_t i = 0; i < design.fields.size(); ++i) {
        const auto given = givenSizes.find(design.fields[i].letter);
        if (given == givenSizes.end() || given->second.empty())
            continue;
        if (ParseWholeNumber(given->second) != imported.sizes[i])
            throw import::ImportError("-" + std::string(1, design.fields[i].letter) + " " +
                                      ShownText(given->second, 40) + " disagrees with the table, which has " +
                                      std::to_string(imported.sizes[i]) + " " + design.fields[i].noun);
    }
    return imported;
}

std::int32_t ControlLevel(const std::string& text, const std::vector<model::LevelLabels>& labels)
{
    // Doses 0, 50, 100: "50" is the dose, not a fiftieth level.
    for (const model::LevelLabels& factor : labels) {
        const auto found = std::find(factor.labels.begin(), factor.labels.end(), text);
        if (found != factor.labels.end())
            return static_cast<std::int32_t>(found - factor.labels.begin() + 1);
    }
    if (const std::optional<std::int32_t> number = ParseWholeNumber(text); number && *number >= 1)
        return *number;
    throw InputError("--control " + ShownText(text, 200) + ": not a level number (1, 2, ...)" +
                     (labels.empty() ? std::string() : " nor a level's label in the table"));
}

}  // namespace orvane::cli
