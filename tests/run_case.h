// Runs one design on data given as text, for tests.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "designs/catalogue.h"
#include "stats/report.h"

namespace orvane::testing {

struct Outcome {
    std::vector<std::string> lines;
    std::vector<std::string> warnings;
    std::optional<std::string> stop;  // the error that ended the run early
};

inline Outcome RunOnFile(std::string_view design, std::vector<std::int32_t> sizes, const std::string& path,
                         float alpha = 0.001f, float effect = 0.3f)
{
    const DesignInfo* info = FindDesign(design);
    if (info == nullptr)
        throw std::invalid_argument("no design " + std::string(design));
    Report report(".");
    Outcome outcome;
    try {
        RunAnalysis(*info, RunInputs{std::move(sizes), alpha, effect, path}, report);
    } catch (const AnalysisError& error) {
        outcome.stop = error.what();
    }
    outcome.warnings = report.Warnings();
    outcome.lines = report.TakeLines();
    return outcome;
}

inline Outcome RunOnText(std::string_view design, std::vector<std::int32_t> sizes, const std::string& data,
                         float alpha = 0.001f, float effect = 0.3f)
{
    static int serial = 0;
    const auto path = std::filesystem::temp_directory_path() /
                      ("orvane-case-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".txt");
    std::ofstream(path, std::ios::binary) << data;
    Outcome outcome = RunOnFile(design, std::move(sizes), path.string(), alpha, effect);
    std::filesystem::remove(path);
    return outcome;
}

// One fault placed by hand at a known point: the run must stop with the
// report ending in `lastLine` after `lineCount` lines.
struct StopCase {
    const char* design;
    const char* name;
    std::vector<std::int32_t> sizes;
    std::string data;
    std::size_t lineCount;
    std::string lastLine;
};

inline void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.design << "/" << c.name;
}

inline std::string StopCaseName(const ::testing::TestParamInfo<StopCase>& info)
{
    std::string name = std::string(info.param.design) + "_" + info.param.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

inline void ExpectStop(const StopCase& c)
{
    const auto outcome = RunOnText(c.design, c.sizes, c.data);
    ASSERT_TRUE(outcome.stop.has_value()) << c.name;
    ASSERT_EQ(outcome.lines.size(), c.lineCount) << c.name << ": " << *outcome.stop;
    EXPECT_EQ(outcome.lines.back(), c.lastLine) << c.name;
}

}  // namespace orvane::testing
