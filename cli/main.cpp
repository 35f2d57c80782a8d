// orvane-cli: one analysis from the command line.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <system_error>
#include <unistd.h>

#include "designs/catalogue.h"
#include "stats/checked.h"
#include "stats/numbers.h"

namespace {

using namespace orvane;

constexpr int kUsageError = 2;
constexpr int kAnalysisStopped = 1;

std::string ExplainStop(const AnalysisError& error)
{
    if (const auto* fault = dynamic_cast<const FloatingPointError*>(&error);
        fault != nullptr && fault->fault() == FloatingPointError::Fault::DivisionByZero)
        return "division by zero (a design size of 1 or a zero variance)";
    return error.what();
}

// Replaces `path` only once the whole report is written, as the windows' Save As does.
void WriteReportFile(const std::filesystem::path& path, const std::vector<std::string>& lines)
{
    namespace fs = std::filesystem;
    const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const fs::path temporary = directory / ("." + path.filename().string() + ".orvane-" + std::to_string(getpid()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            out << line << "\r\n";
        out.flush();
        if (!out) {
            const std::string reason = std::strerror(errno);
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw std::runtime_error("cannot write " + path.string() + ": " + reason);
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::runtime_error("cannot write " + path.string() + ": " + error.message());
    }
}

struct DesignCommand {
    const DesignInfo* design;
    CLI::App* command;
    std::map<char, std::string> sizes;
    std::string effect = "intermediate";
};

// "Number of Blocks (m):" lists as "-m Number of Blocks".
std::string FieldText(const SizeField& field)
{
    std::string label = field.label;
    if (const auto symbol = label.rfind(" ("); symbol != std::string::npos)
        label.erase(symbol);
    return std::string("-") + field.letter + " " + label;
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
    CLI::App app{"Orvane: analysis of variance of designed experiments.\n"
                 "Runs one analysis and prints its report; the report file is written only when the report is "
                 "complete.",
                 "orvane-cli"};
    app.footer(DesignList());
    app.require_subcommand(1);
    app.set_help_flag("--help", "list the designs and their sizes");

    std::string alpha = "0.001";
    std::string output;
    std::string dataFile;
    std::vector<DesignCommand> commands;
    commands.reserve(Designs().size());

    for (const DesignInfo& design : Designs()) {
        DesignCommand& entry = commands.emplace_back(DesignCommand{&design, nullptr, {}, "intermediate"});
        CLI::App* command = app.add_subcommand(std::string(design.id), std::string(design.title));
        // "-h" is a size of some designs, so help is asked for by its long name only.
        command->set_help_flag("--help", "print this help and exit");
        entry.command = command;
        for (const SizeField& field : design.fields) {
            command->add_option(std::string("-") + field.letter, entry.sizes[field.letter], field.label)
                ->required()
                ->check([](const std::string& text) -> std::string {
                    const auto value = ParseWholeNumber(text);
                    if (!value)
                        return "not a whole number: " + text;
                    if (*value <= 0)
                        return "must be positive: " + text;
                    return "";
                });
        }
        command->add_option("--alpha", alpha, "least acceptable p-value (default 0.001)")
            ->check(CLI::IsMember({"0.01", "0.001", "0.0001"}));
        if (design.effectSizes) {
            command->add_option("--effect", entry.effect, "least acceptable effect size (default intermediate)")
                ->check(CLI::IsMember({"small", "intermediate", "large"}));
        }
        command->add_option("--output", output, "also write the report to FILE, lines ended by CR LF");
        command->add_option("DATAFILE", dataFile, "the data file")->required();
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "orvane-cli: " << ExplainParseError(e, argc, argv) << "\n"
                  << "usage: orvane-cli DESIGN [size options] [--alpha 0.01|0.001|0.0001] "
                     "[--effect small|intermediate|large] [--output FILE] DATAFILE\n"
                  << "Run 'orvane-cli --help' for the designs and their sizes.\n";
        return kUsageError;
    }

    const DesignCommand* chosen = nullptr;
    for (const DesignCommand& entry : commands) {
        if (entry.command->parsed())
            chosen = &entry;
    }
    const DesignInfo& design = *chosen->design;
    if (design.analysis == nullptr) {
        std::cerr << "orvane-cli: the " << design.title << " is not available yet\n";
        return kUsageError;
    }

    RunInputs inputs;
    for (const SizeField& field : design.fields)
        inputs.sizes.push_back(*ParseWholeNumber(chosen->sizes.at(field.letter)));
    for (const ThresholdChoice& choice : kSignificanceLevels) {
        if (choice.name == alpha)
            inputs.alpha = choice.value;
    }
    for (const ThresholdChoice& choice : kEffectSizeThresholds) {
        if (choice.name == chosen->effect)
            inputs.effectThreshold = choice.value;
    }
    inputs.dataFile = dataFile;

    Report report(".");
    std::string stop;
    try {
        RunAnalysis(design, inputs, report);
    } catch (const AnalysisError& error) {
        stop = ExplainStop(error);
    }
    for (const std::string& line : report.Lines())
        std::cout << line << '\n';
    std::cout.flush();
    // A report that did not reach its reader is no success, whatever follows.
    const bool printed = static_cast<bool>(std::cout);
    if (!printed)
        std::cerr << "orvane-cli: cannot write the report to standard output: " << std::strerror(errno) << '\n';
    for (const std::string& warning : report.Warnings())
        std::cerr << "orvane-cli: warning: " << warning << '\n';
    if (!stop.empty()) {
        std::cerr << "orvane-cli: analysis stopped: " << stop << '\n';
        return kAnalysisStopped;
    }

    int status = printed ? 0 : kAnalysisStopped;
    if (!output.empty()) {
        try {
            WriteReportFile(output, report.Lines());
        } catch (const std::exception& error) {
            std::cerr << "orvane-cli: " << error.what() << '\n';
            status = kAnalysisStopped;
        }
    }
    return status;
}
