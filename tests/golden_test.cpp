// Whole reports compared with the golden files under data/<design>/<case>/:
// case.txt names the design, sizes and thresholds, data.txt is the data file
// and report.txt the expected report, one line per line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_case.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

struct GoldenCase {
    std::string name;
    fs::path directory;
};

std::vector<GoldenCase> ListCases()
{
    std::vector<GoldenCase> cases;
    for (const auto& design : fs::directory_iterator(ORVANE_TEST_DATA)) {
        // The designs the accurate model computes are compared in the model's tests.
        const DesignInfo* info = FindDesign(design.path().filename().string());
        if (!design.is_directory() || (info != nullptr && info->analysis == nullptr))
            continue;
        for (const auto& entry : fs::directory_iterator(design.path())) {
            if (fs::exists(entry.path() / "case.txt"))
                cases.push_back({design.path().filename().string() + "_" + entry.path().filename().string(),
                                 entry.path()});
        }
    }
    std::sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return cases;
}

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

struct CaseSettings {
    std::string design;
    std::vector<std::int32_t> sizes;
    float alpha = 0.001f;
    float effect = 0.3f;
    bool stops = false;
};

CaseSettings ReadSettings(const fs::path& path)
{
    CaseSettings settings;
    for (const std::string& line : ReadLines(path)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "design") {
            words >> settings.design;
        } else if (key == "sizes") {
            for (std::int32_t size; words >> size;)
                settings.sizes.push_back(size);
        } else if (key == "alpha") {
            words >> settings.alpha;
        } else if (key == "effect") {
            words >> settings.effect;
        } else if (key == "stops") {
            settings.stops = true;
        }
    }
    return settings;
}

class GoldenReport : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenReport, MatchesLineByLine)
{
    const fs::path directory = GetParam().directory;
    const CaseSettings settings = ReadSettings(directory / "case.txt");
    const auto outcome = testing::RunOnFile(settings.design, settings.sizes, (directory / "data.txt").string(),
                                            settings.alpha, settings.effect);
    EXPECT_EQ(outcome.stop.has_value(), settings.stops) << outcome.stop.value_or("the report is complete");

    const std::vector<std::string> expected = ReadLines(directory / "report.txt");
    const std::vector<std::string>& actual = outcome.lines;
    EXPECT_EQ(actual.size(), expected.size()) << "line count of " << (directory / "report.txt").string();
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        ASSERT_EQ(actual[i], expected[i]) << "first difference at line " << i + 1 << " of "
                                          << (directory / "report.txt").string();
    }
}

INSTANTIATE_TEST_SUITE_P(Reports, GoldenReport, ::testing::ValuesIn(ListCases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

}  // namespace
}  // namespace orvane
