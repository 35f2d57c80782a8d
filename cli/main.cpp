// orvane-cli: one analysis from the command line.
#include <CLI/CLI.hpp>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unistd.h>

#include "cli/buffered_output.h"
#include "cli/charts.h"
#include "cli/dose_options.h"
#include "cli/plan.h"
#include "cli/export.h"
#include "cli/table_options.h"
#include "designs/catalogue.h"
#include "model/runs/checked_run.h"
#include "model/outputs/result_tables.h"
#include "speed/large_pages.h"
#include "stats/checked.h"
#include "stats/data_file.h"
#include "stats/output_file.h"
#include "stats/shown_text.h"

namespace {

using namespace orvane;

// Exit status for a command line that cannot be run: one CLI11 or the checks after parsing refuse,
// or a --control that ControlLevel rejects.
constexpr int kUsageError = 2;
// Exit status for the other failures. Those before the run return at once. Once the report has
// run, main notes this in status and carries on, so that a failed JSON file, say, does not cost
// the user the charts or the export.
constexpr int kAnalysisStopped = 1;
// A file name or an argument in a message: long enough to tell, short enough to read.
constexpr std::size_t kShownName = 200;

// Prints each report line as it is made and, with --output, writes it with
// CR LF to a temporary file beside the target. The target is replaced only
// once the whole report is written, as the windows' Save As does.
class ReportOutput final : public LineWriter {
public:
    // With `keep`, the lines are kept there too (for --export).
    ReportOutput(const std::string& target, std::span<const std::string> inputs,
                 std::vector<std::string>* keep = nullptr)
        : print_(STDOUT_FILENO), keep_(keep)
    {
        // Without --output both file_ and buffer_ stay empty, and Write and Commit pass over the
        // file.
        if (target.empty())
            return;
        // A target that cannot be written is told once the report is printed.
        try {
            file_.emplace(target, inputs);
            buffer_ = std::make_unique<BufferedOutput>(file_->Descriptor());
        } catch (const OutputFileError& error) {
            // buffer_ stays null, so Write goes on printing, and Commit throws this text once the
            // report is out.
            failure_ = error.what();
        }
    }

    ~ReportOutput() override { Discard(); }

    // Adds the line ending itself: LF on standard output, CR LF in the file and none in the kept
    // copy, which main hands to the export line by line.
    void Write(std::string_view line) override
    {
        print_.Append(line);
        print_.Append("\n");
        if (keep_ != nullptr)
            keep_->emplace_back(line);
        if (buffer_ != nullptr) {
            buffer_->Append(line);
            buffer_->Append("\r\n");
        }
    }

    // Why the printed report did not all reach standard output, or 0.
    int PrintError() { return print_.Flush(); }

    // Replaces the target with the complete report; why it cannot, or nothing.
    std::string Commit()
    {
        if (!failure_.empty())
            return failure_;
        if (!file_)
            return {};
        try {
            const int error = buffer_->Flush();
            buffer_.reset();
            file_->Commit(error);
            file_.reset();
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    // A stopped run leaves any earlier target untouched.
    void Discard()
    {
        // Resetting an empty pointer or optional does nothing, so this may follow Commit or an
        // earlier Discard, as it does when the destructor runs.
        buffer_.reset();
        file_.reset();
    }

private:
    BufferedOutput print_;
    // Not owned, and null when no export is asked for. The vector must outlive this object, so
    // main declares it first.
    std::vector<std::string>* keep_;
    // Declared before buffer_, which writes through this file's descriptor: members are destroyed
    // in reverse order, so the buffer goes first, as in Commit and Discard.
    std::optional<OutputFile> file_;
    std::unique_ptr<BufferedOutput> buffer_;
    // Empty when there is no target or it was opened; otherwise the message Commit throws.
    std::string failure_;
};

// The files a run reads and writes, so that none replaces another.
struct Files {
    std::string input;  // the data file or the table
    // Each is empty when its option was not given, and Clash and Kept pass over empty paths.
    std::string output, json, exported;

    // Why one would overwrite another, or nothing: checked before anything
    // is written, in the order the outputs are written.
    std::string Clash() const
    {
        for (const std::string* written : {&output, &json, &exported}) {
            if (!written->empty() && !input.empty() && SameFile(*written, input))
                return "cannot write " + ShownText(*written, kShownName) + ": it is the input " +
                       ShownText(input, kShownName) + ", which it would replace";
        }
        struct Written {
            const std::string& path;
            const char* option;
            const char* what;
        };
        const Written outputs[] = {{output, "--output", "the report"}, {json, "--json", "the JSON"},
                                   {exported, "--export", "the export"}};
        for (std::size_t first = 0; first < std::size(outputs); ++first) {
            for (std::size_t later = first + 1; later < std::size(outputs); ++later) {
                const Written& earlier = outputs[first];
                const Written& replacing = outputs[later];
                if (earlier.path.empty() || replacing.path.empty() || !Keeps(earlier.path) ||
                    !SameFile(earlier.path, replacing.path))
                    continue;
                return std::string(earlier.option) + " and " + replacing.option + " name the same file, " +
                       ShownText(earlier.path, kShownName) + ": " + replacing.what + " would replace " +
                       earlier.what;
            }
        }
        return {};
    }

    // Whether a file there keeps what is written: not a device (/dev/null),
    // to which several outputs may go since it keeps nothing to lose.
    static bool Keeps(const std::string& path)
    {
        std::error_code error;
        const auto kind = std::filesystem::status(path, error).type();
        return kind == std::filesystem::file_type::regular || kind == std::filesystem::file_type::not_found;
    }
};

// What no chart may replace.
std::vector<std::string> Kept(const Files& files)
{
    std::vector<std::string> kept;
    // Options not given are left out, so each entry is a real path. For the export main passes a
    // Files whose exported is blank, or the list would hold the export's own target.
    for (const std::string& path : {files.input, files.output, files.json, files.exported}) {
        if (!path.empty())
            kept.push_back(path);
    }
    return kept;
}

// One design's subcommand and the values CLI11 stores for it. The options keep references to the
// members here, so an entry must not move once they are added.
struct DesignCommand {
    const DesignInfo* design;
    CLI::App* command;
    // Keyed by the field's letter and kept as text, so that an empty string can mean "not given".
    // main turns it into a number after parsing.
    std::map<char, std::string> sizes;
    std::string effect{ChoiceName(kEffectSizeThresholds, kDefaultEffectSizeThreshold)};
    cli::TableOptions table;
};

// "Number of Blocks (m):" lists as "-m Number of Blocks".
std::string FieldText(const SizeField& field)
{
    std::string label = field.label;
    // The last " (" is sought, so an earlier bracket in the label stays. The erase takes the
    // closing colon too; a label without " (" is used whole.
    if (const auto symbol = label.rfind(" ("); symbol != std::string::npos)
        label.erase(symbol);
    return std::string("-") + field.letter + " " + label;
}

// "0.01|0.001|0.0001" and the names as CLI11 checks them.
std::string ChoicesText(const std::array<ThresholdChoice, 3>& choices)
{
    std::string text;
    // The bar is added only once there is text before it, so three names get two bars and none at
    // either end.
    for (const ThresholdChoice& choice : choices)
        text += (text.empty() ? "" : "|") + std::string(choice.name);
    return text;
}

std::vector<std::string> ChoiceNames(const std::array<ThresholdChoice, 3>& choices)
{
    std::vector<std::string> names;
    for (const ThresholdChoice& choice : choices)
        names.emplace_back(choice.name);
    return names;
}

std::string DesignList()
{
    std::string text = "Designs and their sizes:\n";
    for (const DesignInfo& design : Designs()) {
        text += "  " + std::string(design.id) + " (" + std::string(design.title) + "):";
        // A space before the first size and a comma before each later one, so that the sizes read
        // as one list after the colon.
        const char* separator = " ";
        for (const SizeField& field : design.fields) {
            text += separator + FieldText(field);
            separator = ", ";
        }
        // main adds --effect only to designs with effect sizes, so the help says where it is
        // lacking.
        text += design.effectSizes ? "\n" : "; no --effect\n";
    }
    return text + "A field plan and its book: orvane-cli plan DESIGN ... (orvane-cli plan --help)\n";
}

// CLI11 calls an option the design does not have "not expected"; say why for --effect.
std::string ExplainParseError(const CLI::ParseError& error, int argc, char** argv)
{
    if (argc > 1) {
        // The design's name is expected as the first argument. If it is unknown the pointer is
        // null, the loop does not run and CLI11's own message is shown.
        const DesignInfo* design = FindDesign(argv[1]);
        for (int i = 2; design != nullptr && !design->effectSizes && i < argc; ++i) {
            // A prefix test, so that "--effect 0.1" and "--effect=0.1" are both caught.
            if (std::string_view(argv[i]).starts_with("--effect"))
                return "the " + std::string(design->title) + " has no effect-size threshold (--effect)";
        }
    }
    // CLI11 quotes the arguments as they were typed.
    return ShownText(error.what(), 4 * kShownName);
}

// Whether the control is a level of some factor the further analyses
// compare (or none compares any).
bool ControlFound(const model::AccurateAnalysis& analysis)
{
    bool compared = false;
    for (const model::FactorAnalysis& factor : analysis.factors) {
        if (factor.lsd.empty())
            continue;
        compared = true;
        if (analysis.control <= static_cast<std::int32_t>(factor.levels.size()))
            return true;
    }
    return !compared;
}

// Today's date as the export's title shows it.
std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[16];
    // The ten characters of the date and the closing null fit in text. If the clock cannot be
    // converted the title gets an empty date and the export goes on.
    if (localtime_r(&now, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0)
        return {};
    return text;
}

// What the command line asked for.
struct Options {
    const DesignInfo* design = nullptr;
    std::map<char, std::string> sizes;  // as typed, by the fields' letters
    std::string alpha{ChoiceName(kSignificanceLevels, kDefaultSignificanceLevel)};
    std::string effect;
    std::string compareAlpha = "0.05";
    std::string control = "1";
    std::string output;
    std::string data;
    std::string json;
    bool further = false;
    bool reml = false;
    std::string transform;
    std::string exported;
    exporting::Options exportOptions;
    std::string orderMeans = "level";
    bool randomTreatments = false;
    std::string ddf = "kenward-roger";
    cli::ChartsRequest charts;
    cli::TableOptions table;
    cli::DoseOptions doses;

    // Whether the run needs the double-precision model of its data.
    bool Accurate() const { return further || !json.empty() || !charts.dir.empty() || !exported.empty(); }
};

// A run that ends before its report: the exit status and what it tells.
struct Stop {
    int status;
    std::string message;
};

int Told(const Stop& stop)
{
    std::cerr << "orvane-cli: " << stop.message << '\n';
    return stop.status;
}

void PrintUsage(const CLI::ParseError& error, int argc, char** argv)
{
    std::cerr << "orvane-cli: " << ExplainParseError(error, argc, argv) << "\n"
              << "usage: orvane-cli DESIGN [size options] [--alpha " << ChoicesText(kSignificanceLevels)
              << "] [--effect " << ChoicesText(kEffectSizeThresholds)
              << "] [--output FILE] [--json FILE] [--further] [--transform NAME] [--export FILE]\n"
                 "       [--compare-alpha 0.1|0.05|0.01|0.001] [--control LEVEL] [--dose FACTOR] [--price-ratio R]\n"
                 "       [--charts DIR [--charts-format svg|png] [--charts-dpi N]] DATAFILE\n"
                 "       orvane-cli DESIGN --table FILE --response COLUMN --ROLE COLUMN ... [--sheet NAME] "
                 "[--separator ,|;|tab] [--decimal-comma] [--sort-levels] [the options above]\n"
              << "Run 'orvane-cli --help' for the designs and their sizes.\n";
}

// The options every design's command takes beside its sizes and --effect,
// which the help lists between --alpha and these; returns the data file's.
CLI::Option* AddRunOptions(CLI::App& command, Options& options)
{
    const auto Named = [](const std::string& text) -> std::string { return text.empty() ? "needs a name" : ""; };
    command
        .add_option("--compare-alpha", options.compareAlpha,
                    "the pairwise comparisons' significance level, for their letters and intervals (default "
                    "0.05)")
        ->check(CLI::IsMember({"0.1", "0.05", "0.01", "0.001"}));
    command.add_option("--control", options.control,
                       "the level others are compared with by Dunnett: its label in a table, or its number "
                       "(a label that matches is taken first; default 1)");
    command.add_option("--output", options.output, "also write the report to FILE, lines ended by CR LF")
        ->check(Named);
    command.add_option("--json", options.json, "write the further analyses to FILE as JSON")->check(Named);
    command.add_flag("--further", options.further, "print the further analyses after the report");
    std::vector<std::string> transforms(model::TransformNames().begin(), model::TransformNames().end());
    command
        .add_option("--transform", options.transform,
                    "make the further analyses (--further, --json, --charts, --export) of transformed data: "
                    "log, log10, log+1, sqrt, arcsine, arcsine-percent or boxcox; the report stays of the data "
                    "as read")
        ->check(CLI::IsMember(std::move(transforms)));
    command
        .add_option("--export", options.exported,
                    "write the whole analysis to FILE as a document, by its extension: .html, .odt, .pdf, "
                    ".tex or .md")
        ->check([](const std::string& text) -> std::string {
            return exporting::FormatOf(text) ? "" : "needs the extension .html, .odt, .pdf, .tex or .md: " + text;
        });
    command.add_flag("--export-pairs", options.exportOptions.allPairs,
                     "put every pairwise table into the export, however long");
    command
        .add_option_function<std::string>(
            "--paper",
            [&options](const std::string& paper) {
                options.exportOptions.paper =
                    CLI::detail::to_lower(paper) == "letter" ? exporting::Paper::Letter : exporting::Paper::A4;
            },
            "the export's paper: a4 (default) or letter")
        ->check(CLI::IsMember({"a4", "letter"}, CLI::ignore_case))
        ->type_name("a4|letter");
    command.add_flag("--export-scientific-p", options.exportOptions.scientificP,
                     "show p values below 0.0001 in the export in scientific form");
    command.add_flag("--export-report", options.exportOptions.withReport,
                     "add the program's report to the export as an appendix");
    command.add_flag("--random-treatments", options.randomTreatments,
                     "fit the treatments of an incomplete-block design or a multi-environment trial as random: "
                     "BLUPs and heritability");
    command.add_option("--ddf", options.ddf,
                       "the mixed model's denominator df: kenward-roger or satterthwaite (default kenward-roger)")
        ->check(CLI::IsMember({"kenward-roger", "satterthwaite"}));
    command.add_option("--order-means", options.orderMeans,
                       "list the means (--further, --export) in level order or from the largest (default level)")
        ->check(CLI::IsMember({"level", "mean"}));
    command.add_flag("--reml", options.reml,
                     "add the split design's mixed model (REML, Kenward-Roger df) to the further analyses (--json)");
    command.add_option("--charts", options.charts.dir, "write the run's charts into DIR (made if missing) as SVG")
        ->check(Named);
    command.add_option("--charts-format", options.charts.format, "svg (default) or png, for --charts")
        ->check(CLI::IsMember({"svg", "png"}));
    command.add_option("--charts-dpi", options.charts.dotsPerInch, "the PNG charts' dots per inch, 72 to 1200 (default 300)")
        ->check(CLI::Range(72, 1200));
    return command.add_option("DATAFILE", options.data, "the data file");
}

// Parses the command line into `options`; the exit status when the run ends
// here (its help, or a usage error), nothing when it goes on.
std::optional<int> ReadOptions(int argc, char** argv, Options& options)
{
    CLI::App app{"Orvane: analysis of variance of designed experiments.\n"
                 "Runs one analysis and prints its report; the report file is written only when the report is "
                 "complete.",
                 "orvane-cli"};
    app.footer(DesignList());
    app.require_subcommand(1);
    app.set_help_flag("--help", "list the designs and their sizes");

    const std::string defaultAlpha{ChoiceName(kSignificanceLevels, kDefaultSignificanceLevel)};
    const std::string defaultEffect{ChoiceName(kEffectSizeThresholds, kDefaultEffectSizeThreshold)};
    std::vector<DesignCommand> commands;
    commands.reserve(Designs().size());
    for (const DesignInfo& design : Designs()) {
        DesignCommand& entry = commands.emplace_back(DesignCommand{&design, nullptr, {}, defaultEffect, {}});
        CLI::App* command = app.add_subcommand(std::string(design.id), std::string(design.title));
        // "-h" is a size of some designs, so help is asked for by its long name only.
        command->set_help_flag("--help", "print this help and exit");
        entry.command = command;
        for (const SizeField& field : design.fields) {
            command->add_option(std::string("-") + field.letter, entry.sizes[field.letter], field.label)
                ->check([](const std::string& text) -> std::string {
                    const auto value = ParseWholeNumber(text);
                    if (!value)
                        return "not a whole number: " + text;
                    if (*value <= 0)
                        return "must be positive: " + text;
                    return "";
                });
        }
        command->add_option("--alpha", options.alpha, "least acceptable p-value (default " + defaultAlpha + ")")
            ->check(CLI::IsMember(ChoiceNames(kSignificanceLevels)));
        if (design.effectSizes) {
            command->add_option("--effect", entry.effect, "least acceptable effect size (default " + defaultEffect + ")")
                ->check(CLI::IsMember(ChoiceNames(kEffectSizeThresholds)));
        }
        CLI::Option* dataOption = AddRunOptions(*command, options);
        cli::AddDoseOptions(*command, design.id, options.doses);
        // A labelled table in place of the sizes and the data file.
        cli::AddTableOptions(*command, design.id, entry.table, dataOption);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help() << std::flush;
        if (!std::cout) {
            std::cerr << "orvane-cli: cannot write the help to standard output\n";
            return kAnalysisStopped;
        }
        return 0;
    } catch (const CLI::ParseError& error) {
        PrintUsage(error, argc, argv);
        return kUsageError;
    }
    for (const DesignCommand& entry : commands) {
        if (entry.command->parsed()) {
            options.design = entry.design;
            options.sizes = entry.sizes;
            options.effect = entry.effect;
            options.table = entry.table;
        }
    }
    // With a table the sizes come from it; without, each is needed.
    try {
        cli::CheckTableUsage(options.design->id, options.table, !options.data.empty());
    } catch (const CLI::ParseError& error) {
        PrintUsage(error, argc, argv);
        return kUsageError;
    }
    for (const SizeField& field : options.design->fields) {
        if (options.table.file.empty() && options.sizes.at(field.letter).empty()) {
            PrintUsage(CLI::RequiredError(std::string("-") + field.letter), argc, argv);
            return kUsageError;
        }
    }
    return std::nullopt;
}

// What the run reads.
struct Inputs {
    RunInputs run;
    std::vector<model::LevelLabels> labels;  // a table's, for the further analyses
    std::string response;                    // a table's response column, for the charts
    std::optional<import::MeasuredColumn> covariate;  // a table's
    Files files;
};

// The sizes and the data, or the table; the thresholds; the files checked
// against each other.
std::optional<Stop> ReadInputs(const Options& options, char** argv, Inputs& inputs)
{
    const DesignInfo& design = *options.design;
    inputs.run.randomTreatments = options.randomTreatments;
    inputs.run.satterthwaite = options.ddf == "satterthwaite";
    if (options.table.file.empty()) {
        for (const SizeField& field : design.fields)
            inputs.run.sizes.push_back(*ParseWholeNumber(options.sizes.at(field.letter)));
        inputs.run.dataFile = options.data;
    } else {
        // A table that fails its checks writes no report line.
        try {
            import::ImportedTable table = cli::LoadTable(design, options.table, options.sizes, argv);
            inputs.run.sizes = std::move(table.sizes);
            inputs.run.dataFile = std::move(table.name);
            inputs.run.dataText = std::move(table.dataText);
            inputs.response = std::move(table.response);
            inputs.covariate = std::move(table.covariate);
            for (import::FactorLabels& factor : table.labels)
                inputs.labels.push_back(
                    {std::move(factor.factor), std::move(factor.labels), std::move(factor.column)});
        } catch (const import::ImportError& error) {
            return Stop{kAnalysisStopped, error.what()};
        }
    }
    for (const ThresholdChoice& choice : kSignificanceLevels) {
        if (choice.name == options.alpha)
            inputs.run.alpha = choice.value;
    }
    for (const ThresholdChoice& choice : kEffectSizeThresholds) {
        if (choice.name == options.effect)
            inputs.run.effectThreshold = choice.value;
    }
    inputs.files = {options.table.file.empty() ? options.data : options.table.file, options.output, options.json,
                    options.exported};
    if (std::string clash = inputs.files.Clash(); !clash.empty())
        return Stop{kAnalysisStopped, std::move(clash)};
    return std::nullopt;
}

// The report and, when asked for, the double-precision model.
struct Outcome {
    std::optional<model::AccurateAnalysis> accurate;
    std::string stop;  // why the report stopped, or nothing
};

Outcome Run(const Options& options, Inputs& inputs, Report& report, const model::FurtherOptions& further)
{
    Outcome outcome;
    // A report stopped by its single-precision arithmetic still has the
    // double-precision model of its data, for the further analyses.
    std::exception_ptr stopped;
    try {
        outcome.accurate = model::RunChecked(*options.design, inputs.run, report, std::move(inputs.labels),
                                             options.Accurate(), &stopped, further);
    } catch (const AnalysisError& error) {
        outcome.stop = StopExplained(error);
        return outcome;
    }
    if (outcome.accurate)
        outcome.accurate->response = std::move(inputs.response);
    if (stopped) {
        try {
            std::rethrow_exception(stopped);
        } catch (const AnalysisError& error) {
            outcome.stop = StopExplained(error);
        }
    }
    return outcome;
}

// Each output below says why it could not be written, or nothing.

std::string PrintFurther(const Options& options, const model::AccurateAnalysis& accurate)
{
    BufferedOutput print(STDOUT_FILENO);
    print.Append("\n");
    for (const std::string& line : model::FurtherText(accurate, {.byMean = options.orderMeans == "mean"})) {
        print.Append(line);
        print.Append("\n");
    }
    if (const int error = print.Flush(); error != 0)
        return std::string("cannot write the further analyses to standard output: ") + std::strerror(error);
    return {};
}

std::string WriteJson(const Options& options, const Outcome& outcome, std::span<const std::string> inputFiles)
{
    if (!outcome.accurate)
        return "no further analyses to write to " + ShownText(options.json, kShownName);
    try {
        WriteWholeFile(options.json, model::ToJson(*outcome.accurate), inputFiles);
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

std::string WriteCharts(const Options& options, const Outcome& outcome, const Files& files,
                        const std::string& chartsUnavailable)
{
    if (!chartsUnavailable.empty())
        return chartsUnavailable;
    if (!outcome.accurate)
        return "no further analyses to draw into " + ShownText(options.charts.dir, kShownName);
    try {
        cli::WriteRunCharts(*outcome.accurate, options.charts, Kept(files));
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

std::string WriteExport(Options& options, const Inputs& inputs, const Outcome& outcome,
                        std::vector<std::string> reportLines, const Report& report,
                        const std::string& chartsUnavailable)
{
    const model::AccurateAnalysis* accurate = outcome.accurate ? &*outcome.accurate : nullptr;
    // The document is the further analyses: without them (data the
    // transformation cannot take) nothing is written.
    if (accurate == nullptr && outcome.stop.empty() && !options.transform.empty())
        return "no document of the " + options.transform + "-transformed data to write to " +
               ShownText(options.exported, kShownName) + ": the warning above names the value it cannot take";
    try {
        if (exporting::NeedsQt(*exporting::FormatOf(options.exported)))
            options.exportOptions.reportLimit = exporting::kPagedReportLimit;
        options.exportOptions.byMean = options.orderMeans == "mean";
        const exporting::Source source{std::string(options.design->title), inputs.run.dataFile, Today(),
                                       std::move(reportLines), report.Warnings(), accurate};
        const Files& files = inputs.files;
        const std::string warning =
            cli::WriteRunExport(exporting::BuildDocument(source, options.exportOptions), accurate, options.exported,
                                Kept({files.input, files.output, files.json, {}}), chartsUnavailable);
        if (!warning.empty())
            std::cerr << "orvane-cli: warning: " << warning << '\n';
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "plan")
        return cli::RunPlan(argc, argv);
    KeepFreedMemory();
    Options options;
    if (const std::optional<int> status = ReadOptions(argc, argv, options))
        return *status;
    // The data table in 2 MB pages: a million observations touch a
    // thousand fresh 4 KB pages otherwise.
    LargePageResource largePages;
    Inputs inputs;
    inputs.run.memory = &largePages;
    if (const std::optional<Stop> stop = ReadInputs(options, argv, inputs))
        return Told(*stop);
    const std::string chartsUnavailable =
        options.charts.dir.empty() && options.exported.empty() ? std::string() : cli::PrepareCharts(argv);

    // A write beyond a file size limit fails with EFBIG and is reported, rather than killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    RemoveTemporariesOnSignals();
    const std::vector<std::string> inputFiles{inputs.files.input};
    std::vector<std::string> reportLines;
    ReportOutput output(options.output, inputFiles, options.exported.empty() ? nullptr : &reportLines);
    Report report(".", &output);
    model::FurtherOptions further;
    further.transform = options.transform;
    further.compareAlpha = std::stod(options.compareAlpha);
    further.reml = options.reml;
    // Charts show LSD's and Tukey's letters alone.
    if (!options.further && options.json.empty() && options.exported.empty())
        further.methods = model::PairMethods::Letters;
    try {
        further.control = cli::ControlLevel(options.control, inputs.labels);
    } catch (const InputError& error) {
        return Told({kUsageError, error.what()});
    }
    try {
        cli::SetDoseOptions(further, options.doses, inputs.labels, inputs.covariate, options.table.decimalComma);
    } catch (const InputError& error) {
        return Told({kUsageError, error.what()});
    } catch (const AnalysisError& error) {
        return Told({kAnalysisStopped, error.what()});
    }
    Outcome outcome = Run(options, inputs, report, further);

    int status = 0;
    const auto tell = [&status](const std::string& error) {
        if (!error.empty())
            status = Told({kAnalysisStopped, error});
    };
    const int printError = output.PrintError();
    for (const std::string& warning : report.Warnings())
        std::cerr << "orvane-cli: warning: " << warning << '\n';
    if (outcome.accurate && !ControlFound(*outcome.accurate)) {
        tell("--control " + ShownText(options.control, kShownName) + ": no factor compared has such a level");
        outcome.accurate.reset();
    }
    if (!outcome.stop.empty()) {
        output.Discard();
        tell("analysis stopped: " + outcome.stop);
    }
    if (printError != 0)
        tell(std::string("cannot write the report to standard output: ") + std::strerror(printError));
    if (outcome.stop.empty())
        tell(output.Commit());
    if (outcome.accurate && options.further && printError == 0)
        tell(PrintFurther(options, *outcome.accurate));
    // Data the transformation cannot take leave the report whole but no
    // further analyses, which were asked for.
    if (!outcome.accurate && options.further && outcome.stop.empty() && !options.transform.empty())
        tell("no further analyses of the " + options.transform +
             "-transformed data: the warning above names the value it cannot take");
    if (!outcome.accurate && options.further && outcome.stop.empty() && further.covariateValues)
        tell("no further analyses with the covariate " + ShownText(further.covariate, kShownName) +
             ": the warning above says why");
    if (!options.json.empty())
        tell(WriteJson(options, outcome, inputFiles));
    if (!options.charts.dir.empty())
        tell(WriteCharts(options, outcome, inputs.files, chartsUnavailable));
    if (!options.exported.empty())
        tell(WriteExport(options, inputs, outcome, std::move(reportLines), report, chartsUnavailable));
    return status;
}
