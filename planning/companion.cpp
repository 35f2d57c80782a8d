// The plan's companion file: what the book alone cannot tell the table
// import (the levels' order, the factors' columns) and what a reader of the
// trial needs to make the plan again (design, sizes, seed, numbering).
#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>

#include "planning/plan.h"
#include "stats/shown_text.h"

namespace orvane::planning {
namespace {

// Far beyond the largest plan's (its labels are 200 bytes at most, its
// levels 100 000 at most), read whole into memory.
constexpr std::int64_t kMaxCompanionBytes = 64 << 20;
// Written by CompanionJson and compared for equality in ReadCompanion, so changing it makes
// companions already written unreadable.
constexpr int kFormat = 1;

}  // namespace

// Builds the text in ordered_json, which keeps keys in the order they are added, so the same plan
// gives the same bytes. ReadCompanion takes back only the format mark, the design, the factors'
// levels and the columns with a role; renaming one of those keys means changing both functions.
std::string CompanionJson(const Plan& plan)
{
    // Dereferenced unchecked: the plan's design must be one that FindDesign knows.
    const DesignInfo& info = *FindDesign(plan.design);
    nlohmann::ordered_json json;
    json["orvane-plan"] = kFormat;
    json["design"] = plan.design;
    json["title"] = plan.title;
    json["site"] = plan.site;
    json["date"] = plan.date;
    nlohmann::ordered_json sizes = nlohmann::ordered_json::object();
    // Sizes pair with the design's fields by position, so plan.sizes needs an entry for each
    // field, in the same order.
    for (std::size_t i = 0; i < info.fields.size(); ++i)
        sizes[std::string(1, info.fields[i].letter)] = plan.sizes[i];
    json["sizes"] = sizes;
    // As text: a seed beyond 2^53 is not a number every JSON reader keeps.
    json["seed"] = std::to_string(plan.seed);
    json["first-plot"] = plan.firstPlot;
    json["serpentine"] = plan.serpentine;
    nlohmann::ordered_json factors = nlohmann::ordered_json::array();
    // roles, names and labels run in parallel, one entry per factor.
    for (std::size_t f = 0; f < plan.roles.size(); ++f)
        factors.push_back({{"role", plan.roles[f]}, {"name", plan.names[f]}, {"levels", plan.labels[f]}});
    json["factors"] = factors;
    nlohmann::ordered_json columns = nlohmann::ordered_json::array();
    // A column without a role is still listed, but with no "role" key, which is how ReadCompanion
    // knows to skip it.
    for (const BookColumnRole& column : BookColumnRoles(plan)) {
        nlohmann::ordered_json entry{{"name", column.column}};
        if (!column.role.empty())
            entry["role"] = column.role;
        columns.push_back(entry);
    }
    json["columns"] = columns;
    if (info.plan.layout == PlanLayout::AlphaDesign)
        json["efficiency"] = {{"factor", plan.efficiency},
                              {"upper-bound", plan.efficiencyBound},
                              {"max-concurrence", plan.maxConcurrence}};
    return json.dump(2) + "\n";
}

// Swaps the book's extension: trials/book.csv gives trials/book.plan.json. Books that differ only
// in extension share one companion.
std::string CompanionPath(const std::string& bookPath)
{
    const std::size_t slash = bookPath.rfind('/');
    const std::size_t dot = bookPath.rfind('.');
    // A dot counts only within the last path component and not as its first character after the
    // slash: v1.2/book and v1.2/.book keep their whole names.
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (extension ? bookPath.substr(0, dot) : bookPath) + ".plan.json";
}

// Gives nullopt when no companion can be found, and throws PlanError when one is there but
// unusable.
std::optional<Companion> ReadCompanion(const std::string& bookPath)
{
    const std::string path = CompanionPath(bookPath);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    const std::string shown = ShownText(path, 200);
    auto refuse = [&](const std::string& why) { return PlanError(shown + ", the book's plan: " + why); };
    if (!S_ISREG(status.st_mode))
        throw refuse("not a file");
    // Checked before the buffer is allocated, since the file's size decides how much memory is
    // taken.
    if (status.st_size > kMaxCompanionBytes)
        throw refuse("larger than a plan's " + std::to_string(kMaxCompanionBytes >> 20) + " MB");
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    // Fails too when the file could not be opened or is now shorter than stat reported.
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw refuse("cannot be read");
    Companion companion;
    try {
        const nlohmann::json json = nlohmann::json::parse(text);
        // is_object comes first because value() throws on anything else; a missing mark reads as 0
        // and is refused.
        if (!json.is_object() || json.value("orvane-plan", 0) != kFormat)
            throw refuse("not a plan's companion file (no \"orvane-plan\": " + std::to_string(kFormat) + ")");
        companion.design = json.at("design").get<std::string>();
        for (const nlohmann::json& factor : json.at("factors")) {
            const std::string role = factor.at("role").get<std::string>();
            // Keyed by role, so a repeated role keeps its last levels.
            companion.levels[role] = factor.at("levels").get<std::vector<std::string>>();
        }
        for (const nlohmann::json& column : json.at("columns")) {
            if (column.contains("role"))
                companion.columns[column.at("role").get<std::string>()] = column.at("name").get<std::string>();
        }
    } catch (const nlohmann::json::exception& error) {
        throw refuse(ShownText(error.what(), 200));
    }
    for (const auto& [role, labels] : companion.levels)
        for (const std::string& label : labels) {
            if (!IsValidUtf8(label))
                throw refuse("a level of " + ShownText(role, 40) + " is not UTF-8 text");
        }
    return companion;
}

}  // namespace orvane::planning
