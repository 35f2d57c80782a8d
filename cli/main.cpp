// orvane-cli: one analysis from the command line.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

#include "cli/buffered_output.h"
#include "cli/charts.h"
#include "cli/table_options.h"
#include "designs/catalogue.h"
#include "model/checked_run.h"
#include "speed/large_pages.h"
#include "stats/checked.h"
#include "stats/data_file.h"

namespace {

using namespace orvane;

constexpr int kUsageError = 2;
constexpr int kAnalysisStopped = 1;

std::string ExplainStop(const AnalysisError& error)
{
    if (const auto* fault = dynamic_cast<const FloatingPointError*>(&error);
        fault != nullptr && fault->fault() == FloatingPointError::Fault::DivisionByZero &&
        dynamic_cast<const ZeroDivisorError*>(&error) == nullptr)
        return "division by zero (a design size of 1 or a zero variance)";
    return error.what();
}

// Prints each report line as it is made and, with --output, writes it with
// CR LF to a temporary file beside the target. The target is replaced only
// once the whole report is written, as the windows' Save As does.
class ReportOutput final : public LineWriter {
public:
    explicit ReportOutput(std::string target) : print_(STDOUT_FILENO), target_(std::move(target))
    {
        if (target_.empty())
            return;
        const std::filesystem::path path(target_);
        const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
        temporary_ = (directory / ("." + path.filename().string() + ".orvane-" + std::to_string(getpid()))).string();
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            failure_ = std::strerror(errno);
            temporary_.clear();
            return;
        }
        file_ = std::make_unique<BufferedOutput>(fd_);
    }

    ~ReportOutput() override { Discard(); }

    void Write(std::string_view line) override
    {
        print_.Append(line);
        print_.Append("\n");
        if (file_ != nullptr) {
            file_->Append(line);
            file_->Append("\r\n");
        }
    }

    // Why the printed report did not all reach standard output, or 0.
    int PrintError() { return print_.Flush(); }

    // Replaces the target with the complete report; throws when it cannot.
    void Commit()
    {
        if (target_.empty())
            return;
        if (file_ == nullptr)
            throw std::runtime_error("cannot write " + target_ + ": " + failure_);
        int error = file_->Flush();
        file_.reset();
        if (::close(fd_) != 0 && error == 0)
            error = errno;
        fd_ = -1;
        if (error != 0) {
            Discard();
            throw std::runtime_error("cannot write " + target_ + ": " + std::strerror(error));
        }
        std::error_code renameError;
        std::filesystem::rename(temporary_, target_, renameError);
        if (renameError) {
            Discard();
            throw std::runtime_error("cannot write " + target_ + ": " + renameError.message());
        }
        temporary_.clear();
    }

    // A stopped run leaves any earlier target untouched.
    void Discard()
    {
        file_.reset();
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (!temporary_.empty()) {
            ::unlink(temporary_.c_str());
            temporary_.clear();
        }
    }

private:
    BufferedOutput print_;
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    std::unique_ptr<BufferedOutput> file_;
    std::string failure_;
};

// Writes `text` to `path` through a temporary file beside it, so that a
// failed write leaves an earlier file as it was; throws when it cannot.
void WriteWholeFile(const std::string& path, const std::string& text)
{
    const std::filesystem::path target(path);
    const std::filesystem::path temporary =
        (target.has_parent_path() ? target.parent_path() : ".") /
        ("." + target.filename().string() + ".orvane-" + std::to_string(getpid()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::filesystem::remove(temporary);
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        }
    }
    std::error_code renameError;
    std::filesystem::rename(temporary, target, renameError);
    if (renameError) {
        std::filesystem::remove(temporary);
        throw std::runtime_error("cannot write " + path + ": " + renameError.message());
    }
}

struct DesignCommand {
    const DesignInfo* design;
    CLI::App* command;
    std::map<char, std::string> sizes;
    std::string effect{ChoiceName(kEffectSizeThresholds, kDefaultEffectSizeThreshold)};
    cli::TableOptions table;
};

// "Number of Blocks (m):" lists as "-m Number of Blocks".
std::string FieldText(const SizeField& field)
{
    std::string label = field.label;
    if (const auto symbol = label.rfind(" ("); symbol != std::string::npos)
        label.erase(symbol);
    return std::string("-") + field.letter + " " + label;
}

// "0.01|0.001|0.0001" and the names as CLI11 checks them.
std::string ChoicesText(const std::array<ThresholdChoice, 3>& choices)
{
    std::string text;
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
        const char* separator = " ";
        for (const SizeField& field : design.fields) {
            text += separator + FieldText(field);
            separator = ", ";
        }
        text += design.effectSizes ? "\n" : "; no --effect\n";
    }
    return text;
}

// CLI11 calls an option the design does not have "not expected"; say why for --effect.
std::string ExplainParseError(const CLI::ParseError& error, int argc, char** argv)
{
    if (argc > 1) {
        const DesignInfo* design = FindDesign(argv[1]);
        for (int i = 2; design != nullptr && !design->effectSizes && i < argc; ++i) {
            if (std::string_view(argv[i]).starts_with("--effect"))
                return "the " + std::string(design->title) + " has no effect-size threshold (--effect)";
        }
    }
    return error.what();
}

}  // namespace

int main(int argc, char** argv)
{
    KeepFreedMemory();
    CLI::App app{"Orvane: analysis of variance of designed experiments.\n"
                 "Runs one analysis and prints its report; the report file is written only when the report is "
                 "complete.",
                 "orvane-cli"};
    app.footer(DesignList());
    app.require_subcommand(1);
    app.set_help_flag("--help", "list the designs and their sizes");

    const std::string defaultAlpha{ChoiceName(kSignificanceLevels, kDefaultSignificanceLevel)};
    const std::string defaultEffect{ChoiceName(kEffectSizeThresholds, kDefaultEffectSizeThreshold)};
    std::string alpha = defaultAlpha;
    std::string outputFile;
    std::string dataFile;
    std::string jsonFile;
    bool further = false;
    cli::ChartsRequest charts;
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
        command->add_option("--alpha", alpha, "least acceptable p-value (default " + defaultAlpha + ")")
            ->check(CLI::IsMember(ChoiceNames(kSignificanceLevels)));
        if (design.effectSizes) {
            command->add_option("--effect", entry.effect, "least acceptable effect size (default " + defaultEffect + ")")
                ->check(CLI::IsMember(ChoiceNames(kEffectSizeThresholds)));
        }
        command->add_option("--output", outputFile, "also write the report to FILE, lines ended by CR LF");
        command->add_option("--json", jsonFile, "write the further analyses to FILE as JSON");
        command->add_flag("--further", further, "print the further analyses after the report");
        command->add_option("--charts", charts.dir, "write the run's charts into DIR (made if missing) as SVG");
        command->add_option("--charts-format", charts.format, "svg (default) or png, for --charts")
            ->check(CLI::IsMember({"svg", "png"}));
        CLI::Option* dataOption = command->add_option("DATAFILE", dataFile, "the data file");
        // A labelled table in place of the sizes and the data file.
        cli::AddTableOptions(*command, design.id, entry.table, dataOption);
    }

    const DesignCommand* chosen = nullptr;
    try {
        app.parse(argc, argv);
        for (const DesignCommand& entry : commands) {
            if (entry.command->parsed())
                chosen = &entry;
        }
        // With a table the sizes come from it; without, each is needed.
        cli::CheckTableUsage(chosen->design->id, chosen->table, !dataFile.empty());
        for (const SizeField& field : chosen->design->fields) {
            if (chosen->table.file.empty() && chosen->sizes.at(field.letter).empty())
                throw CLI::RequiredError(std::string("-") + field.letter);
        }
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "orvane-cli: " << ExplainParseError(e, argc, argv) << "\n"
                  << "usage: orvane-cli DESIGN [size options] [--alpha " << ChoicesText(kSignificanceLevels)
                  << "] [--effect " << ChoicesText(kEffectSizeThresholds)
                  << "] [--output FILE] [--json FILE] [--further]\n"
                     "       [--charts DIR [--charts-format svg|png]] DATAFILE\n"
                     "       orvane-cli DESIGN --table FILE --response COLUMN --ROLE COLUMN ... [--sheet NAME] "
                     "[--separator ,|;|tab] [--decimal-comma] [--sort-levels] [the options above]\n"
                  << "Run 'orvane-cli --help' for the designs and their sizes.\n";
        return kUsageError;
    }

    const DesignInfo& design = *chosen->design;
    if (design.analysis == nullptr) {
        std::cerr << "orvane-cli: the " << design.title << " is not available yet\n";
        return kUsageError;
    }

    // The data table in 2 MB pages: a million observations touch a
    // thousand fresh 4 KB pages otherwise.
    LargePageResource largePages;
    RunInputs inputs;
    inputs.memory = &largePages;
    std::vector<model::LevelLabels> labels;  // a table's, for the further analyses
    if (chosen->table.file.empty()) {
        for (const SizeField& field : design.fields)
            inputs.sizes.push_back(*ParseWholeNumber(chosen->sizes.at(field.letter)));
        inputs.dataFile = dataFile;
    } else {
        // A table that fails its checks writes no report line.
        try {
            import::ImportedTable table = cli::LoadTable(design, chosen->table, chosen->sizes, argv);
            inputs.sizes = std::move(table.sizes);
            inputs.dataFile = std::move(table.name);
            inputs.dataText = std::move(table.dataText);
            for (import::FactorLabels& factor : table.labels)
                labels.push_back({std::move(factor.factor), std::move(factor.labels)});
        } catch (const import::ImportError& error) {
            std::cerr << "orvane-cli: " << error.what() << '\n';
            return kAnalysisStopped;
        }
    }
    for (const ThresholdChoice& choice : kSignificanceLevels) {
        if (choice.name == alpha)
            inputs.alpha = choice.value;
    }
    for (const ThresholdChoice& choice : kEffectSizeThresholds) {
        if (choice.name == chosen->effect)
            inputs.effectThreshold = choice.value;
    }
    const std::string chartsUnavailable = charts.dir.empty() ? std::string() : cli::PrepareCharts(argv);

    // A write beyond a file size limit fails with EFBIG and is reported, rather than killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    ReportOutput output(outputFile);
    Report report(".", &output);
    std::string stop;
    std::optional<model::AccurateAnalysis> accurate;
    try {
        // A report stopped by its single-precision arithmetic still has the
        // double-precision model of its data, for the further analyses.
        std::exception_ptr stopped;
        accurate = model::RunChecked(design, inputs, report, std::move(labels),
                                     further || !jsonFile.empty() || !charts.dir.empty(), &stopped);
        if (stopped)
            std::rethrow_exception(stopped);
    } catch (const AnalysisError& error) {
        stop = ExplainStop(error);
    }
    const int printError = output.PrintError();
    for (const std::string& warning : report.Warnings())
        std::cerr << "orvane-cli: warning: " << warning << '\n';
    int status = 0;
    if (!stop.empty()) {
        output.Discard();
        std::cerr << "orvane-cli: analysis stopped: " << stop << '\n';
        status = kAnalysisStopped;
    }

    if (printError != 0) {
        std::cerr << "orvane-cli: cannot write the report to standard output: " << std::strerror(printError) << '\n';
        status = kAnalysisStopped;
    }
    try {
        if (stop.empty())
            output.Commit();
    } catch (const std::exception& error) {
        std::cerr << "orvane-cli: " << error.what() << '\n';
        status = kAnalysisStopped;
    }
    if (accurate && further) {
        std::cout << '\n';
        for (const std::string& line : model::FurtherText(*accurate, "."))
            std::cout << line << '\n';
        std::cout.flush();
    }
    if (!jsonFile.empty()) {
        try {
            if (!accurate)
                throw std::runtime_error("no further analyses to write to " + jsonFile);
            WriteWholeFile(jsonFile, model::ToJson(*accurate));
        } catch (const std::exception& error) {
            std::cerr << "orvane-cli: " << error.what() << '\n';
            status = kAnalysisStopped;
        }
    }
    if (!charts.dir.empty()) {
        try {
            if (!chartsUnavailable.empty())
                throw std::runtime_error(chartsUnavailable);
            if (!accurate)
                throw std::runtime_error("no further analyses to draw into " + charts.dir);
            cli::WriteRunCharts(*accurate, charts);
        } catch (const std::exception& error) {
            std::cerr << "orvane-cli: " << error.what() << '\n';
            status = kAnalysisStopped;
        }
    }
    return status;
}
