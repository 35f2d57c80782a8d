/*
 * Turns one command line into a randomised field plan: a CSV field book, the plan's JSON beside it
 * when the book is a plain file, and a map when one is asked for. RunPlan builds a subcommand for
 * each plannable design in the catalogue, and the parser fills strings held by the PlanCommand
 * entries and locals that the subcommands share. The chosen entry becomes a PlanRequest, MakePlan
 * turns that into a Plan, and all outputs are built and written before the first is committed. A
 * command line that is refused while parsing exits with 2, other failures with 1.
 */
#include "cli/plan.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <csignal>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <iostream>
#include <map>
#include <optional>

#include "cli/charts.h"
#include "cli/table_options.h"
#include "designs/catalogue.h"
#include "stats/data_file.h"
#include "stats/output_file.h"
#include "stats/shown_text.h"

namespace orvane::cli {
namespace {

constexpr int kUsageError = 2;
constexpr int kPlanStopped = 1;
// Limit handed to ShownText for paths in messages; parser errors get four times as much, 800,
// because they wrap the user's text in a sentence.
constexpr std::size_t kShownName = 200;

// One subcommand and the storage its options are bound to. The parser keeps references to sizes
// and checks, so an entry must stay at its address from add_option until parsing is over.
struct PlanCommand {
    const DesignInfo* design;
    CLI::App* command;
    // Raw text by size letter, kept as text so that SizeProblem judges exactly what was typed.
    std::map<char, std::string> sizes;
    // Kept for its count(), which tells an empty --seed from one that was not given.
    CLI::Option* seed = nullptr;
    std::string checks;  // an augmented design's, which give its size c
};

// As the analysis reads its sizes (ParseWholeNumber): decimal, so "010" is
// 10; the message short, with no range of doubles.
std::string SizeProblem(const std::string& text)
{
    // Works as a CLI11 check: an empty return accepts the value, other text refuses it and becomes
    // the error. RunPlan relies on this when it dereferences ParseWholeNumber on the same text
    // later.
    const auto value = ParseWholeNumber(text);
    if (!value)
        return "not a whole number: " + ShownText(text, 40);
    if (*value <= 0)
        return "must be positive: " + ShownText(text, 40);
    return "";
}

// Today's date as the map's title block shows it, ISO 8601.
std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[16] = {};
    // The form takes ten characters and a terminator, so 16 bytes hold it. If the conversion fails
    // the date is empty and the plan goes on without one.
    if (localtime_r(&now, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0)
        return {};
    return text;
}

// Compares the last four characters with ASCII capitals folded by hand, so the locale has no say:
// "field.PDF" gives ".pdf" and passes. A path shorter than four characters is taken whole, which
// keeps the subtraction from wrapping round.
bool HasMapExtension(const std::string& path)
{
    std::string lower;
    for (const char c : path.substr(path.size() < 4 ? 0 : path.size() - 4))
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == ".svg" || lower == ".pdf" || lower == ".png";
}

// Words the layout for the closing summary. The cases run from special to general: 24 plots in 4
// blocks reads "24 plots in 4 blocks", while 12 blocks over 3 environments reads "in 3
// environments of 4 blocks", since plan.blocks is divided by the environments. The environments
// fact is an index into plan.sizes, not a count, and kNoSize marks a design without one. With no
// blocks, only the plots are named.
std::string PlotsText(const planning::Plan& plan)
{
    std::string text = std::to_string(plan.plots.size()) + " plots";
    if (plan.rowsPerPlot > 1)
        text += " of " + std::to_string(plan.rowsPerPlot) + " subsamples";
    if (planning::FactsOf(plan.design).layout == PlanLayout::LatinSquare)
        text += " in " + std::to_string(plan.sizes[0]) + " rows and columns";
    else if (const int environments = planning::FactsOf(plan.design).environments; environments != kNoSize)
        text += " in " + std::to_string(plan.sizes[static_cast<std::size_t>(environments)]) + " environments of " +
                std::to_string(plan.blocks / plan.sizes[static_cast<std::size_t>(environments)]) + " blocks";
    else if (plan.blocks > 0)
        text += " in " + std::to_string(plan.blocks) + (plan.blocks == 1 ? " block" : " blocks");
    return text;
}

// Four decimals: the efficiency factor beside its bound.
std::string Figure(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

}  // namespace

int RunPlan(int argc, char** argv)
{
    CLI::App app{"Randomises a design's treatments to plots and writes the field book (CSV) and, with --map, "
                 "the field's map. The book, its responses filled in, opens with the design's --table roles.",
                 "orvane-cli plan"};
    // Exactly one design must be named; the search for the chosen entry counts on it.
    app.require_subcommand(1);
    app.set_help_flag("--help", "list the designs that can be planned");
    std::string seedText, output, map, levelsError, title, site, paper = "a4";
    std::int32_t firstPlot = 101;
    bool serpentine = false, landscape = false;
    std::vector<std::string> levels, names;
    std::vector<PlanCommand> commands;
    // The options below bind to members of each entry, so a reallocation would leave the parser
    // writing to freed strings. The catalogue's size is an upper bound, as designs that cannot be
    // planned are skipped.
    commands.reserve(Designs().size());
    std::string footer = "Designs and their sizes:\n";
    for (const DesignInfo& design : Designs()) {
        if (!planning::CanPlan(design.id))
            continue;
        PlanCommand& entry = commands.emplace_back(PlanCommand{&design, nullptr, {}, nullptr, {}});
        entry.command = app.add_subcommand(std::string(design.id), std::string(design.title));
        // Replaces CLI11's default of -h,--help, so that -h is not taken from the one-letter size
        // options.
        entry.command->set_help_flag("--help", "print this help and exit");
        footer += "  " + std::string(design.id) + ":";
        // In an augmented design the size c is not typed as a number: it is the count of the
        // labels in --checks.
        const bool augmented = design.plan.layout == PlanLayout::Augmented;
        for (const SizeField& field : design.fields) {
            if (augmented && field.letter == 'c') {
                entry.command->add_option("--checks", entry.checks, "the checks' labels, in every block: A,B,C")
                    ->required();
                footer += " --checks";
                continue;
            }
            const bool entries = augmented && field.letter == 'e';
            // Indexing sizes creates the letter's slot here, which is why at() can find it after
            // parsing. Map nodes do not move, so the bound reference survives later insertions.
            entry.command
                ->add_option(std::string("-") + field.letter + (entries ? ",--entries" : ""), entry.sizes[field.letter],
                             field.label)
                ->required()
                ->type_name("INT")
                ->check(SizeProblem);
            footer += entries ? " --entries" : " -" + std::string(1, field.letter);
        }
        std::string roles;
        for (const PlanFactor& role : planning::FactorRoles(design.id))
            roles += (roles.empty() ? "" : ", ") + std::string(role.role);
        footer += augmented ? std::string("\n") : "; --levels " + roles + "\n";
        // This and the following options bind to locals shared by all subcommands, which is sound
        // because only one subcommand is accepted per run.
        entry.seed = entry.command->add_option("--seed", seedText,
                                               "the generator's seed, 0 to 2^64 - 1 (default: drawn and printed)");
        entry.command->add_option("--output", output,
                                  "the field book, a CSV file; its plan beside it, BOOK.plan.json")->required();
        entry.command->add_option("--map", map, "the field's map: a .svg, .pdf or .png (300 dpi) file");
        entry.command->add_option("--title", title, "the trial's name, in the map's title block and the plan");
        entry.command->add_option("--site", site, "the trial's site, in the map's title block and the plan");
        entry.command->add_option("--paper", paper, "the PDF map's paper: a4 (default), a3 or letter")
            ->check(CLI::IsMember({"a4", "a3", "letter"}));
        entry.command->add_flag("--landscape", landscape, "the PDF map's pages in landscape");
        entry.command
            ->add_option("--factor-name", names, "ROLE=NAME: a factor's name, its column in the book (" + roles + ")")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->check([](const std::string& text) -> std::string {
                return text.find('=') == std::string::npos ? "not ROLE=NAME: " + text : "";
            });
        entry.command->add_option("--first-plot", firstPlot, "1, 101 (default) or 1001: how plots are numbered")
            ->check(CLI::IsMember({1, 101, 1001}));
        entry.command->add_flag("--serpentine", serpentine, "number every second block (or row) backwards");
        // The check guarantees an '=' in each item, and the splitting further down depends on it.
        // Whether the role exists is not tested here.
        entry.command->add_option("--levels", levels, "ROLE=L1,L2,...: the labels of a factor's levels (" + roles + ")")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->check([](const std::string& text) -> std::string {
                return text.find('=') == std::string::npos ? "not ROLE=L1,L2,...: " + text : "";
            });
    }
    app.footer(footer);

    const PlanCommand* chosen = nullptr;
    try {
        // A design that cannot be planned has no subcommand, so the parser could only call it an
        // unexpected word. Testing argv[2] first gives the real reason, and throwing the parser's
        // own error type sends it through the same usage message.
        if (argc > 2 && FindDesign(argv[2]) != nullptr && !planning::CanPlan(argv[2]))
            throw CLI::ValidationError(std::string(argv[2]), "the " + std::string(FindDesign(argv[2])->title) +
                                                                 " is a fixed layout, not randomised by a plan");
        // Skips the program's name, so that "plan" stands where the parser expects it and the
        // design is the first argument.
        app.parse(argc - 1, argv + 1);
        for (const PlanCommand& entry : commands) {
            if (entry.command->parsed())
                chosen = &entry;
        }
        if (!map.empty() && !HasMapExtension(map))
            throw CLI::ValidationError("--map", "the map is a .svg, .pdf or .png file: " + map);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help() << std::flush;
        // Read after the flush, when a failed write has reached the stream's state.
        return std::cout ? 0 : kPlanStopped;
    } catch (const CLI::ParseError& error) {
        std::cerr << "orvane-cli: " << ShownText(error.what(), 4 * kShownName) << "\n"
                  << "usage: orvane-cli plan DESIGN [size options] --output BOOK.csv [--seed N] "
                     "[--map MAP.svg|.pdf|.png] [--first-plot 1|101|1001] [--serpentine] [--levels ROLE=L1,L2,...]... "
                     "[--factor-name ROLE=NAME]... [--title TEXT] [--site TEXT] [--paper a4|a3|letter] [--landscape]\n"
                  << "Run 'orvane-cli plan --help' for the designs and their sizes.\n";
        return kUsageError;
    }

    // Before the hand-over to the charts' program, which a build without
    // windows does not have: the refusal does not depend on it.
    if (!map.empty() && SameFile(map, output)) {
        std::cerr << "orvane-cli: --output and --map name the same file, " << ShownText(output, kShownName) << '\n';
        return kPlanStopped;
    }
    if (!map.empty()) {
        // An empty string means the charts are ready; other text is the reason they are not.
        if (const std::string unavailable = PrepareCharts(argv); !unavailable.empty()) {
            std::cerr << "orvane-cli: " << unavailable << '\n';
            return kPlanStopped;
        }
    }
    planning::PlanRequest request;
    request.design = std::string(chosen->design->id);
    const bool augmented = chosen->design->plan.layout == PlanLayout::Augmented;
    // Must precede the sizes, which count these labels: "A,B,C" makes c 3. It also fills the
    // treatment role, so a later --levels treatment=... is refused as already set.
    if (augmented)
        request.levels["treatment"] = SplitList(chosen->checks);
    // Sizes go in the order of the design's fields, because they are looked up by position and not
    // by letter.
    for (const SizeField& field : chosen->design->fields)
        request.sizes.push_back(augmented && field.letter == 'c'
                                    ? static_cast<std::int32_t>(request.levels["treatment"].size())
                                    : *ParseWholeNumber(chosen->sizes.at(field.letter)));
    request.firstPlot = firstPlot;
    request.serpentine = serpentine;
    request.title = title;
    request.site = site;
    request.date = Today();
    const bool seedGiven = chosen->seed->count() > 0;
    try {
        if (!seedGiven) {
            request.seed = planning::FreshSeed();
        } else {
            if (seedText.empty())
                throw planning::PlanError("--seed is empty: give a whole number from 0 to 18446744073709551615, "
                                          "or leave --seed out for a fresh seed");
            // from_chars takes no leading space or plus sign and stops at the first character that
            // does not fit. For "12x" it reports success with end at the x, so the end must be
            // compared as well.
            const auto [end, error] = std::from_chars(seedText.data(), seedText.data() + seedText.size(), request.seed);
            if (error != std::errc() || end != seedText.data() + seedText.size())
                throw planning::PlanError("--seed " + ShownText(seedText, 40) +
                                          " is not a whole number from 0 to 18446744073709551615");
        }
        for (const std::string& given : levels) {
            // Splits at the first '=', so later ones stay in the value: "treatment=a=b" gives the
            // role "treatment" and the text "a=b".
            const std::size_t equals = given.find('=');
            const std::string role = given.substr(0, equals);
            if (request.levels.count(role) > 0)
                throw planning::PlanError("--levels " + ShownText(role, 40) +
                                          (augmented ? ": the checks' labels are given by --checks" : " is given twice"));
            request.levels[role] = SplitList(given.substr(equals + 1));
        }
        for (const std::string& given : names) {
            const std::size_t equals = given.find('=');
            const std::string role = given.substr(0, equals);
            if (request.names.count(role) > 0)
                throw planning::PlanError("--factor-name " + ShownText(role, 40) + " is given twice");
            request.names[role] = given.substr(equals + 1);
        }

    } catch (const planning::PlanError& error) {
        std::cerr << "orvane-cli: " << error.what() << '\n';
        return kPlanStopped;
    }
    // With the signal ignored, a write beyond the file size limit fails with an error instead of
    // killing the process. Both signal calls come before the first OutputFile is made.
    std::signal(SIGXFSZ, SIG_IGN);
    RemoveTemporariesOnSignals();
    // Declared outside the try so that the plan, and its seed, are still at hand for the messages
    // of the later handlers.
    std::optional<planning::Plan> made;
    try {
        made = planning::MakePlan(request);
    } catch (const std::exception& error) {
        std::cerr << "orvane-cli: " << error.what() << '\n';
        return kPlanStopped;
    }
    const planning::Plan& plan = *made;
    // A book sent to a device, a pipe or through a link (/dev/stdout) has
    // no folder of its own to hold its plan.
    struct stat status {};
    // lstat looks at a link itself and not its target, so a link counts as not plain. A path that
    // does not exist yet makes lstat fail and counts as plain, the usual case of a new book.
    const bool plainBook = ::lstat(output.c_str(), &status) != 0 || S_ISREG(status.st_mode);
    const std::string companion = plainBook ? planning::CompanionPath(output) : std::string();
    try {
        // Every output made and its file opened before any replaces what
        // was there: a map too large, or a folder missing, leaves all as
        // they were.
        if (!map.empty() && !companion.empty() && SameFile(map, companion))
            throw OutputError("--map names the book's plan, " + ShownText(companion, kShownName));
        const std::string book = planning::BookCsv(plan);
        const std::string json = planning::CompanionJson(plan);
        const std::string drawn = map.empty() ? std::string() : PlanMapBytes(plan, map, {paper, landscape});
        std::vector<std::unique_ptr<OutputFile>> files;
        std::vector<std::string> written;
        // Holds references and copies nothing, so the strings must outlive the loop. The order
        // here is also the order of the commits; an empty path marks an output that is not wanted.
        const std::pair<const std::string&, const std::string&> outputs[] = {
            {output, book}, {companion, json}, {map, drawn}};
        for (const auto& [path, bytes] : outputs) {
            if (path.empty())
                continue;
            files.push_back(std::make_unique<OutputFile>(path, written));
            files.back()->Write(bytes);
            // Added only after its own file is made, so each OutputFile is constructed with the
            // paths that came before it.
            written.push_back(path);
        }
        for (const auto& file : files)
            file->Commit();
        std::cout << chosen->design->title << ": " << PlotsText(plan) << ", seed " << plan.seed << "\n"
                  << "Field book: " << ShownText(output, kShownName) << "\n"
                  << "Its plan: "
                  << (companion.empty() ? std::string("not written, the book is not a plain file")
                                        : ShownText(companion, kShownName))
                  << "\n";
        if (planning::FactsOf(plan.design).layout == PlanLayout::AlphaDesign)
            std::cout << "Efficiency factor " << Figure(plan.efficiency) << " (upper bound " << Figure(plan.efficiencyBound)
                      << "), treatments meet in at most " << plan.maxConcurrence << " block"
                      << (plan.maxConcurrence == 1 ? "" : "s") << "\n";
        if (!map.empty())
            std::cout << "Map: " << ShownText(map, kShownName) << "\n";
        std::cout << std::flush;
        // Output is buffered, so a full disk or closed pipe may show only after the flush. The
        // files are already committed by then, and the seed goes to standard error so that it is
        // not lost.
        if (!std::cout) {
            std::cerr << "orvane-cli: cannot write to standard output; the plan's seed was " << plan.seed << '\n';
            return kPlanStopped;
        }
    } catch (const std::exception& error) {
        std::cerr << "orvane-cli: " << error.what() << "; nothing written\n";
        // Only a drawn seed is repeated: the user already has one given by --seed, but could not
        // otherwise make the same plan again.
        if (!seedGiven)
            std::cerr << "orvane-cli: the plan's seed was " << plan.seed << '\n';
        return kPlanStopped;
    }
    return 0;
}

}  // namespace orvane::cli
