// The accurate model against exact fractions, closed forms and published
// textbook values.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <map>
#include <numbers>
#include <numeric>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "model/runs/checked_run.h"
#include "model/inference/distributions.h"
#include "model/internal.h"
#include "model/model.h"
#include "model/inference/precision_check.h"
#include "model/outputs/result_tables.h"
#include "run_case.h"
#include "stats/probability.h"

namespace orvane::model {
namespace {

AccurateAnalysis Model(std::string_view design, std::vector<std::int32_t> sizes, const std::vector<double>& values,
                     double alpha = 0.001)
{
    return Analyse(ModelInputs{design, std::move(sizes), values, alpha, {}});
}

const SourceLine& Row(const AccurateAnalysis& analysis, std::string_view source)
{
    for (const SourceLine& line : analysis.table) {
        if (line.source == source)
            return line;
    }
    throw std::runtime_error("no row " + std::string(source));
}

// Upper tail of F with 2 numerator degrees of freedom, in closed form.
double FTailTwo(double F, double df2)
{
    return std::pow(1 + 2 * F / df2, -df2 / 2);
}

struct TableCase {
    std::string design;
    std::vector<std::int32_t> sizes;
    std::vector<double> values;
    // Each source with its exact sum of squares, df and the row it is tested against.
    std::vector<std::tuple<std::string, double, std::int32_t, std::string>> rows;
};

class AccurateTable : public ::testing::TestWithParam<TableCase> {};

// Sums of squares as exact fractions, by hand from the totals (sum of
// squared totals over their counts, less the correction term).
INSTANTIATE_TEST_SUITE_P(
    EveryDesignShape, AccurateTable,
    ::testing::Values(
        TableCase{"complete", {3, 4}, {10, 12, 11, 13, 15, 14, 16, 17, 9, 8, 10, 9},
                  {{"TREATMENTS", 86, 2, "ERROR"}, {"ERROR", 12, 9, ""}}},
        TableCase{"block", {3, 4}, {10, 12, 11, 13, 14, 15, 13, 16, 9, 10, 8, 11},
                  {{"BLOCKS", 41.0 / 3, 3, "ERROR"},
                   {"TREATMENTS", 152.0 / 3, 2, "ERROR"},
                   {"ERROR", 4.0 / 3, 6, ""},
                   {"TOTAL", 197.0 / 3, 11, ""}}},
        TableCase{"subsamples", {3, 3, 2}, {10, 11, 12, 11, 12, 12, 15, 17, 16, 16, 16, 17, 20, 21, 23, 21, 22, 22},
                  {{"BLOCKS", 7, 2, "EXPERIM. ERROR"},
                   {"TREATMENTS", 931.0 / 3, 2, "EXPERIM. ERROR"},
                   {"EXPERIM. ERROR", 2.0 / 3, 4, "SAMP. ERROR"},
                   {"SAMP. ERROR", 4, 9, ""}}},
        TableCase{"nested", {3, 2, 3}, {10, 11, 12, 12, 13, 13, 15, 14, 16, 16, 17, 18, 20, 19, 21, 18, 19, 20},
                  {{"BLOCKS", 35.0 / 3, 3, "ERROR"},
                   {"TREATMENTS", 1591.0 / 9, 2, "BLOCKS"},
                   {"ERROR", 32.0 / 3, 12, ""},
                   {"TOTAL", 1792.0 / 9, 17, ""}}},
        TableCase{"two-factor", {3, 2, 2}, {10, 14, 12, 15, 16, 21, 17, 22, 11, 16, 12, 15},
                  {{"FACTOR A", 559.0 / 6, 2, "ERROR"},
                   {"FACTOR B", 625.0 / 12, 1, "ERROR"},
                   {"A-B INTERACTIONS", 7.0 / 6, 2, "ERROR"},
                   {"ERROR", 4.5, 6, ""},
                   {"TOTAL", 1811.0 / 12, 11, ""}}},
        TableCase{"two-factor-block", {2, 2, 3}, {10, 12, 14, 15, 16, 20, 20, 23, 25, 26, 27, 31},
                  {{"BLOCK", 277.0 / 6, 2, "ERROR"},
                   {"FACTOR A", 4225.0 / 12, 1, "ERROR"},
                   {"FACTOR B", 961.0 / 12, 1, "ERROR"},
                   {"A-B INTERACTIONS", 1.0 / 12, 1, "ERROR"},
                   {"ERROR", 2.5, 6, ""},
                   {"TOTAL", 5771.0 / 12, 11, ""}}},
        TableCase{"split", {3, 2, 4}, {10, 12, 9, 13, 13, 15, 11, 16, 15, 16, 12, 18,
                                       17, 18, 15, 21, 16, 21, 17, 20, 19, 24, 19, 23},
                  {{"BLOCK", 521.0 / 6, 3, ""},
                   {"MAIN-TREATMENT", 903.0 / 4, 2, "MAIN-ERROR"},
                   {"MAIN-ERROR", 143.0 / 12, 6, ""},
                   {"SUB-TREATMENT", 128.0 / 3, 1, "SUB-ERROR"},
                   {"SUB-ERROR", 1.25, 9, ""},
                   {"MAIN-SUB INTERACTIONS", 1.0 / 12, 2, "SUB-ERROR"},
                   {"TOTAL", 368.5, 23, ""}}},
        TableCase{"orthogonal", {9, 3, 3, 4, 2}, {1, 1, 1, 1, 20, 21, 1, 2, 2, 2, 23, 22, 1, 3, 3, 3, 26, 27,
                                                  2, 1, 2, 3, 25, 24, 2, 2, 3, 1, 31, 32, 2, 3, 1, 2, 26, 25,
                                                  3, 1, 3, 2, 33, 34, 3, 2, 1, 3, 30, 29, 3, 3, 2, 1, 31, 30},
                  {{"BLOCK", 1.0 / 18, 1, "ERROR"},
                   {"FACTOR 1", 192, 2, "ERROR"},
                   {"FACTOR 2", 28.0 / 3, 2, "ERROR"},
                   {"FACTOR 3", 304.0 / 3, 2, "ERROR"},
                   {"COLUMN 1", 4.0 / 3, 2, "ERROR"},
                   {"ERROR", 40.0 / 9, 8, ""},
                   {"TOTAL", 617.0 / 2, 17, ""}}},
        // The three below as R has them, sums of squares times 36 (times 1
        // for the Latin square) printed by round(summary(fit)[["Sum Sq"]] * 36, 6)
        // for fit <- aov(y ~ row + column + treatment), aov(y ~ A*B +
        // Error(block + block:A + block:B)) and aov(y ~ A*B*C + Error(block/A/B)),
        // the data of examples/latin-square.txt, strip.txt and split-split.txt.
        TableCase{"latin-square", {5}, {1, 2, 3, 4, 5, 2, 3, 4, 5, 1, 3, 4, 5, 1, 2, 4, 5, 1, 2, 3, 5, 1, 2, 3, 4,
                                        24, 20, 19, 24, 24, 17, 24, 30, 27, 36, 18, 38, 26, 27, 21,
                                        26, 31, 26, 23, 22, 22, 30, 20, 29, 31},
                  {{"ROWS", 68, 4, "ERROR"},
                   {"COLUMNS", 150, 4, "ERROR"},
                   {"TREATMENTS", 330, 4, "ERROR"},
                   {"ERROR", 128, 12, ""},
                   {"TOTAL", 676, 24, ""}}},
        TableCase{"strip", {3, 4, 3}, {64, 61, 66, 62, 65, 69, 67, 69, 74, 73, 73, 82, 68, 68, 75, 68, 69, 75,
                                       71, 77, 80, 76, 81, 80, 70, 72, 77, 73, 74, 79, 74, 82, 84, 80, 84, 87},
                  {{"BLOCK", 10374.0 / 36, 2, ""},
                   {"FACTOR A", 18594.0 / 36, 2, "ERROR (A)"},
                   {"ERROR (A)", 444.0 / 36, 4, ""},
                   {"FACTOR B", 22547.0 / 36, 3, "ERROR (B)"},
                   {"ERROR (B)", 946.0 / 36, 6, ""},
                   {"A-B INTERACTIONS", 502.0 / 36, 6, "ERROR (C)"},
                   {"ERROR (C)", 1268.0 / 36, 12, ""},
                   {"TOTAL", 54675.0 / 36, 35, ""}}},
        TableCase{"split-split", {2, 3, 2, 3}, {48, 51, 51, 50, 56, 55, 53, 54, 55, 53, 56, 58, 51, 55, 55, 58,
                                                59, 63, 50, 52, 54, 54, 56, 59, 53, 55, 57, 56, 59, 60, 53, 56,
                                                60, 57, 60, 64},
                  {{"BLOCK", 4598.0 / 36, 2, ""},
                   {"MAIN-TREATMENT", 1156.0 / 36, 1, "MAIN-ERROR"},
                   {"MAIN-ERROR", 158.0 / 36, 2, ""},
                   {"SUB-TREATMENT", 4598.0 / 36, 2, "SUB-ERROR"},
                   {"MAIN-SUB INTERACTIONS", 38.0 / 36, 2, "SUB-ERROR"},
                   {"SUB-ERROR", 392.0 / 36, 8, ""},
                   {"SUB-SUB-TREATMENT", 4900.0 / 36, 1, "SUBSUB-ERROR"},
                   {"MAIN-SUBSUB INTERACTIONS", 0, 1, "SUBSUB-ERROR"},
                   {"SUB-SUBSUB INTERACTIONS", 386.0 / 36, 2, "SUBSUB-ERROR"},
                   {"MAIN-SUB-SUBSUB INTERACTIONS", 234.0 / 36, 2, "SUBSUB-ERROR"},
                   {"SUBSUB-ERROR", 348.0 / 36, 12, ""},
                   {"TOTAL", 16808.0 / 36, 35, ""}}}),
    [](const auto& info) {
        std::string name = info.param.design;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_P(AccurateTable, MatchesExactFractions)
{
    const TableCase& c = GetParam();
    const AccurateAnalysis analysis = Model(c.design, c.sizes, c.values);
    ASSERT_EQ(analysis.table.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        const auto& [source, ss, df, error] = c.rows[i];
        const SourceLine& line = analysis.table[i];
        SCOPED_TRACE(source);
        EXPECT_EQ(line.source, source);
        EXPECT_NEAR(line.ss, ss, 1e-12 * std::max(1.0, ss));
        EXPECT_EQ(line.df, df);
        EXPECT_EQ(line.error, error);
        EXPECT_EQ(line.ms.has_value(), source != "TOTAL");
        if (line.ms) {
            EXPECT_NEAR(*line.ms, ss / df, 1e-12 * std::max(1.0, ss));
        }
        EXPECT_EQ(line.F.has_value(), !error.empty());
        if (line.F) {
            const double errorMs = *Row(analysis, error).ms;
            EXPECT_NEAR(*line.F, ss / df / errorMs, 1e-10 * *line.F);
            // The exact tail in closed form where the numerator has 2 df.
            if (df == 2) {
                EXPECT_NEAR(*line.p, FTailTwo(*line.F, Row(analysis, error).df), 1e-12);
            }
        }
    }
    // The residuals are what the last error line leaves: they square to its sum.
    double residualSs = 0;
    for (const double residual : analysis.residuals)
        residualSs += residual * residual;
    const auto last = std::find_if(c.rows.rbegin(), c.rows.rend(), [](const auto& row) {
        return std::get<0>(row).find("ERROR") != std::string::npos;
    });
    EXPECT_NEAR(residualSs, std::get<1>(*last), 1e-10);
    ASSERT_EQ(analysis.observed.size(), analysis.fitted.size());
    for (std::size_t i = 0; i < analysis.observed.size(); ++i)
        EXPECT_DOUBLE_EQ(analysis.fitted[i] + analysis.residuals[i], analysis.observed[i]);
}

// Just enough JSON to read the documents back: objects keep their keys in
// order, numbers are doubles, null is an empty value.
struct Json {
    std::optional<double> number;
    std::string text;
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> items;
    bool null = false;

    const Json& operator[](std::string_view key) const
    {
        for (const auto& [name, value] : members) {
            if (name == key)
                return value;
        }
        throw std::runtime_error("no key " + std::string(key));
    }
    std::vector<std::string> Keys() const
    {
        std::vector<std::string> keys;
        for (const auto& member : members)
            keys.push_back(member.first);
        return keys;
    }
};

Json ParseJson(std::string_view& in)
{
    auto skip = [&] {
        while (!in.empty() && std::isspace(static_cast<unsigned char>(in.front())))
            in.remove_prefix(1);
    };
    auto string = [&] {
        std::string text;
        in.remove_prefix(1);
        while (in.front() != '"') {
            if (in.front() == '\\')
                in.remove_prefix(1);
            text += in.front();
            in.remove_prefix(1);
        }
        in.remove_prefix(1);
        return text;
    };
    skip();
    Json value;
    if (in.front() == '{' || in.front() == '[') {
        const bool object = in.front() == '{';
        in.remove_prefix(1);
        skip();
        while (in.front() != (object ? '}' : ']')) {
            if (object) {
                std::string key = string();
                skip();
                in.remove_prefix(1);  // ':'
                value.members.emplace_back(std::move(key), ParseJson(in));
            } else {
                value.items.push_back(ParseJson(in));
            }
            skip();
            if (in.front() == ',')
                in.remove_prefix(1);
            skip();
        }
        in.remove_prefix(1);
    } else if (in.front() == '"') {
        value.text = string();
    } else if (in.rfind("null", 0) == 0) {
        value.null = true;
        in.remove_prefix(4);
    } else {
        std::size_t used = 0;
        value.number = std::stod(std::string(in.substr(0, 40)), &used);
        in.remove_prefix(used);
    }
    return value;
}

Json ParseJson(const std::string& text)
{
    std::string_view in = text;
    Json value = ParseJson(in);
    while (!in.empty() && std::isspace(static_cast<unsigned char>(in.front())))
        in.remove_prefix(1);
    EXPECT_TRUE(in.empty()) << "text after the document: " << in;
    return value;
}

// One document per design shape: the keys of the JSON of the further
// analyses, and the table's figures against the exact fractions above.
TEST_P(AccurateTable, JsonDocumentHoldsItsKeysAndFigures)
{
    const TableCase& c = GetParam();
    const AccurateAnalysis analysis = Model(c.design, c.sizes, c.values);
    const Json json = ParseJson(ToJson(analysis));
    EXPECT_EQ(json.Keys(), (std::vector<std::string>{"design", "sizes", "alpha", "compare_alpha", "control", "table",
                                                    "factors", "assumptions", "rank_tests", "transform",
                                                    "transform_suggestion", "warnings"}));
    EXPECT_EQ(json["design"].text, c.design);
    ASSERT_EQ(json["sizes"].members.size(), c.sizes.size());
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
        EXPECT_EQ(*json["sizes"].members[i].second.number, c.sizes[i]);
    EXPECT_EQ(json["sizes"].members[0].first, "n");
    EXPECT_EQ(*json["alpha"].number, 0.001);

    ASSERT_EQ(json["table"].items.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        const auto& [source, ss, df, error] = c.rows[i];
        const Json& row = json["table"].items[i];
        std::vector<std::string> keys{"source", "ss", "df"};
        if (source != "TOTAL")
            keys.push_back("ms");
        if (!error.empty())
            keys.insert(keys.end(), {"F", "p", "error"});
        EXPECT_EQ(row.Keys(), keys) << source;
        EXPECT_EQ(row["source"].text, source);
        EXPECT_NEAR(*row["ss"].number, ss, 1e-12 * std::max(1.0, ss));
        EXPECT_EQ(*row["df"].number, df);
        if (!error.empty()) {
            EXPECT_EQ(row["error"].text, error);
            EXPECT_GT(*row["p"].number, 0);
            EXPECT_LE(*row["p"].number, 1);
        }
    }

    // The factors the report's LSD compares: name, error line and count per mean.
    const std::map<std::string, std::vector<std::tuple<std::string, std::string, int>>> compared{
        {"complete", {{"treatments", "ERROR", 4}}},
        {"block", {{"treatments", "ERROR", 4}}},
        {"subsamples", {{"treatments", "EXPERIM. ERROR", 6}}},
        {"nested", {{"treatments", "BLOCKS", 6}}},
        {"two-factor", {{"A", "ERROR", 4}, {"B", "ERROR", 6}}},
        {"two-factor-block", {{"A", "ERROR", 6}, {"B", "ERROR", 6}}},
        {"split", {{"main-treatments", "MAIN-ERROR", 8}, {"sub-treatments", "SUB-ERROR", 12}}},
        {"orthogonal", {}},
        {"latin-square", {{"treatments", "ERROR", 5}}},
        {"strip", {{"A", "ERROR (A)", 12}, {"B", "ERROR (B)", 9}}},
        {"split-split",
         {{"main-treatments", "MAIN-ERROR", 18}, {"sub-treatments", "SUB-ERROR", 12},
          {"sub-sub-treatments", "SUBSUB-ERROR", 18}}}};
    const auto& expected = compared.at(c.design);
    ASSERT_EQ(json["factors"].items.size(), expected.size());
    for (std::size_t f = 0; f < expected.size(); ++f) {
        const Json& factor = json["factors"].items[f];
        EXPECT_EQ(factor["name"].text, std::get<0>(expected[f]));
        EXPECT_EQ(factor["error"].text, std::get<1>(expected[f]));
        EXPECT_EQ(*factor["count"].number, std::get<2>(expected[f]));
        EXPECT_EQ(factor.Keys(), (std::vector<std::string>{"name", "error", "error_ms", "error_df", "count", "levels",
                                                           "level", "lsd", "tukey", "duncan", "snk", "scheffe",
                                                           "bonferroni", "holm", "dunnett", "letters"}));
        const std::size_t levels = factor["levels"].items.size();
        EXPECT_EQ(factor["levels"].items[0].Keys(),
                  (std::vector<std::string>{"level", "label", "mean", "sd", "se"}));
        EXPECT_EQ(factor["lsd"].items.size(), levels * (levels - 1) / 2);
        EXPECT_EQ(factor["tukey"].items[0].Keys(),
                  (std::vector<std::string>{"a", "b", "diff", "lower", "upper", "p"}));
        EXPECT_EQ(factor["letters"]["lsd"].items.size(), levels);
        EXPECT_EQ(factor["letters"]["tukey"].items.size(), levels);
        // The error of the factor's LSD is a row of the table, with its MS and df.
        const SourceLine& error = Row(analysis, factor["error"].text);
        EXPECT_EQ(*factor["error_ms"].number, *error.ms);
        EXPECT_EQ(*factor["error_df"].number, error.df);
    }
    EXPECT_EQ(json["assumptions"].Keys(), (std::vector<std::string>{"levene", "bartlett", "shapiro_wilk"}));
    const Json& shapiro = json["assumptions"]["shapiro_wilk"];
    if (!shapiro.null) {
        EXPECT_EQ(shapiro.Keys(), (std::vector<std::string>{"W", "p", "n"}));
    }
}

// Montgomery, Design and Analysis of Experiments, 8th ed. (2013): the etch
// rate of 4 RF power settings in 5 wafers each (Example 3.1), with its ANOVA
// (Table 3.4: SS 66870.55 and 5339.20, F 66.80), Tukey's test (Example 3.7:
// q(0.05; 4, 16) = 4.05, T = 33.09) and Fisher's LSD (Example 3.8:
// t(0.025, 16) = 2.120, LSD = 24.49), and Bartlett's test (Example 3.4:
// chi-square 0.43).
const std::vector<double> kEtchRate{575, 542, 530, 539, 570, 565, 593, 590, 579, 610,
                                   600, 651, 610, 637, 629, 725, 700, 715, 685, 710};

TEST(Textbook, EtchRateTableTukeyAndLsd)
{
    const AccurateAnalysis analysis = Model("complete", {4, 5}, kEtchRate, 0.05);
    EXPECT_NEAR(Row(analysis, "TREATMENTS").ss, 66870.55, 1e-8);
    EXPECT_NEAR(Row(analysis, "ERROR").ss, 5339.20, 1e-9);
    EXPECT_NEAR(*Row(analysis, "TREATMENTS").F, 66.80, 0.005);
    EXPECT_LT(*Row(analysis, "TREATMENTS").p, 1e-8);

    ASSERT_EQ(analysis.factors.size(), 1u);
    const FactorAnalysis& power = analysis.factors[0];
    EXPECT_EQ(power.count, 5);
    EXPECT_EQ(power.errorDf, 16);
    ASSERT_EQ(power.tukey.size(), 6u);
    const Comparison& first = power.tukey[0];  // 160 W against 180 W
    EXPECT_EQ(first.a, 1);
    EXPECT_EQ(first.b, 2);
    EXPECT_NEAR(first.diff, 587.4 - 551.2, 1e-9);
    // The book's T comes from q rounded to 4.05: within 0.005 sqrt(MSE/n) of it.
    const double tukeyHalf = (first.upper - first.lower) / 2;
    EXPECT_NEAR(tukeyHalf / std::sqrt(333.70 / 5), 4.05, 0.005);
    EXPECT_NEAR(tukeyHalf, 33.09, 0.005 * std::sqrt(333.70 / 5));
    const double lsdHalf = (power.lsd[0].upper - power.lsd[0].lower) / 2;
    EXPECT_NEAR(lsdHalf, 24.49, 0.005);
    EXPECT_NEAR(lsdHalf / std::sqrt(2 * 333.70 / 5), 2.120, 0.0005);
    // Every difference exceeds both, so each power has a letter of its own,
    // "a" going to the largest mean (220 W).
    const std::vector<std::string> letters{"d", "c", "b", "a"};
    EXPECT_EQ(power.tukeyLetters, letters);
    EXPECT_EQ(power.lsdLetters, letters);
    ASSERT_TRUE(analysis.assumptions.bartlett);
    EXPECT_NEAR(analysis.assumptions.bartlett->statistic, 0.43, 0.005);
    EXPECT_EQ(analysis.assumptions.bartlett->df1, 3);
}

// Beall's (1942) insect counts under six sprays, 12 plots each (R's
// datasets::InsectSprays, in the order A to F): MSE 1015.1667 / 66.
const std::vector<double> kInsectSprays{
    10, 7,  20, 14, 14, 12, 10, 23, 17, 20, 14, 13, 11, 17, 21, 11, 16, 14, 17, 17, 19, 21, 7,  13,
    0,  1,  7,  2,  3,  1,  2,  1,  3,  0,  1,  4,  3,  5,  12, 6,  4,  3,  5,  5,  5,  5,  2,  4,
    3,  5,  3,  5,  3,  6,  1,  1,  3,  2,  6,  4,  11, 9,  15, 22, 15, 16, 13, 10, 26, 26, 24, 13};

const PairTest& Method(const FactorAnalysis& factor, std::string_view key)
{
    for (const PairTest& test : factor.tests) {
        if (test.key == key)
            return test;
    }
    throw std::runtime_error("no method " + std::string(key));
}

// Every method's p against R 4.2 on InsectSprays, with m the means, se1 =
// sqrt(MSE / 12), d = m[b] - m[a], r the means the pair spans in
// descending order:
//   snk     ptukey(abs(d) / se1, r, 66, lower.tail = FALSE)
//   duncan  1 - (1 - snk)^(1 / (r - 1))
//   scheffe pf(d^2 / (2 * MSE / 12) / 5, 5, 66, lower.tail = FALSE)
//   bonferroni, holm  p.adjust(2 * pt(-abs(d) / (sqrt(2) * se1), 66), method)
// (Newman-Keuls and Duncan decide, not report, on the largest p of the
// ranges holding the pair, which changes none of these letters). R's ptukey keeps only about 1e-12
// absolutely, so the range tests are checked where p is large.
// Newman-Keuls reports each pair's own p but decides it only inside ranges
// found different. Means 10, 9.99, 5.01, 5 (two values each, MSE 1.62 on 4
// df): the pair 2-3 alone has p 0.01735 (the range of two means is a t
// ratio times sqrt 2, so exactly R 4.2's 2 * pt(-4.98 / sqrt(0.81) / sqrt(2),
// 4) = 1.735484953518e-02; R's ptukey gives 1.73557e-02 at 4 df), but the
// range 1-4 holding it has p 0.05601 (ptukey(5 / sqrt(0.81), 4, 4,
// lower.tail = FALSE), within ptukey's accuracy at 4 df), so at 0.05 no pair
// differs and all four share one letter.
TEST(FurtherMethods, MultipleRangesDecideInsideRangesFoundDifferent)
{
    const AccurateAnalysis analysis = Model("complete", {4, 2}, {10.9, 9.1, 10.89, 9.09, 5.91, 4.11, 5.9, 4.1});
    const FactorAnalysis& factor = analysis.factors.at(0);
    const PairTest& snk = Method(factor, "snk");
    // Pairs 1-4 (index 2) and 2-3 (index 3).
    EXPECT_NEAR(snk.p[3], 1.735484953518e-02, 1e-9 * 1.735484953518e-02);
    EXPECT_NEAR(snk.p[2], 5.6010873829e-02, 1e-4 * 5.6010873829e-02);
    EXPECT_EQ(snk.letters, (std::vector<std::string>{"a", "a", "a", "a"}));
}

TEST(FurtherMethods, InsectSpraysAgainstR)
{
    const AccurateAnalysis analysis = Model("complete", {6, 12}, kInsectSprays);
    const FactorAnalysis& sprays = analysis.factors.at(0);
    ASSERT_EQ(sprays.lsd.size(), 15u);
    struct Expected {
        std::string_view key;
        std::vector<std::pair<std::size_t, double>> p;  // (pair index: 0 is A-B, 4 A-F, 9 C-D, 14 E-F), p
    };
    const std::vector<Expected> cases{
        {"snk", {{0, 6.044760650e-01}, {4, 3.712904113e-01}, {9, 1.877524545e-01}, {10, 3.794750191e-01}}},
        {"duncan", {{0, 6.044760650e-01}, {4, 2.070879061e-01}, {9, 9.875222859e-02}}},
        {"scheffe",
         {{0, 9.980630876e-01}, {1, 2.712532369e-08}, {2, 2.081137290e-05}, {9, 6.802366585e-01},
          {11, 1.398861189e-10}, {14, 4.403817176e-09}}},
        {"bonferroni", {{0, 1}, {1, 1.090033925e-09}, {3, 4.130882945e-08}, {11, 4.191513762e-12}}},
        {"holm",
         {{1, 8.720271398e-10}, {2, 6.871836727e-07}, {4, 9.029988011e-01}, {9, 4.884722854e-01},
          {13, 4.035610358e-09}, {14, 1.370703525e-10}}},
    };
    for (const Expected& c : cases) {
        const PairTest& test = Method(sprays, c.key);
        ASSERT_EQ(test.p.size(), 15u);
        for (const auto& [pair, p] : c.p)
            EXPECT_NEAR(test.p[pair], p, 2e-9 * p) << c.key << " pair " << pair;
    }

    // Letters at 0.05: A, B, F against C, D, E by every method. At 0.1 the
    // LSD (C-D p 0.0814) and Duncan (0.0988) split C from D, E sharing with
    // both; the familywise methods (SNK 0.188, Holm 0.488) do not.
    const std::vector<std::string> two{"a", "a", "b", "b", "b", "a"}, three{"a", "a", "c", "b", "bc", "a"};
    EXPECT_EQ(sprays.lsdLetters, two);
    EXPECT_EQ(sprays.tukeyLetters, two);
    for (const PairTest& test : sprays.tests)
        EXPECT_EQ(test.letters, two) << test.key;
    AccurateAnalysis wider = analysis;
    Recompare(wider, {.compareAlpha = 0.1, .control = 3});
    const FactorAnalysis& at10 = wider.factors.at(0);
    EXPECT_EQ(at10.lsdLetters, three);
    EXPECT_EQ(Method(at10, "duncan").letters, three);
    for (const std::string_view key : {"snk", "scheffe", "bonferroni", "holm"})
        EXPECT_EQ(Method(at10, key).letters, two) << key;
    // 90 % LSD interval: qt(0.95, 66) * sqrt(2 * MSE / 12) = 2.671084059 half width in R.
    EXPECT_NEAR((at10.lsd[0].upper - at10.lsd[0].lower) / 2, 2.671084059, 1e-8);
    // The p values do not depend on the threshold; the control moved to C.
    EXPECT_EQ(Method(at10, "holm").p, Method(sprays, "holm").p);
    ASSERT_EQ(at10.dunnett.size(), 5u);
    EXPECT_EQ(at10.dunnett[0].a, 3);
    EXPECT_EQ(at10.dunnett[0].b, 1);
    EXPECT_NEAR(at10.dunnett[0].diff, 14.5 - 25.0 / 12, 1e-12);
    EXPECT_THROW(Recompare(wider, {.compareAlpha = 0, .control = 1}), ModelError);
    EXPECT_THROW(Recompare(wider, {.compareAlpha = 0.05, .control = 0}), ModelError);
}

// Duncan's p of nearly equal means spanning many: 1 - P is the range's
// lower tail, some 1e-7 here, which one minus the upper tail would leave with
// two or three digits. Twenty levels of two values, mean 0.05 i, MSE 2 on
// 20 df, so q = 0.05 |i - j| over r = |i - j| + 1 means; against R 4.2.2:
//   L <- ptukey(q, r, 20); 1 - L^(1/(r - 1))
TEST(FurtherMethods, DuncanOfNearlyEqualMeansAgainstR)
{
    std::vector<double> values;
    for (int i = 1; i <= 20; ++i) {
        values.push_back(0.05 * i + 1);
        values.push_back(0.05 * i - 1);
    }
    const FactorAnalysis factor = Model("complete", {20, 2}, values).factors.at(0);
    const PairTest& duncan = Method(factor, "duncan");
    const auto pair = [](std::size_t a, std::size_t b) { return (a - 1) * 20 - (a - 1) * a / 2 + (b - a - 1); };
    for (const auto& [a, b, expected] : {std::tuple{1u, 20u, 0.550401473095}, std::tuple{1u, 11u, 0.75895749583},
                                         std::tuple{5u, 12u, 0.829968162533}, std::tuple{1u, 3u, 0.947536320663}})
        EXPECT_NEAR(duncan.p.at(pair(a, b)), expected, 1e-6) << a << "-" << b;
}

// An output that shows fewer methods gets them alone, the same as with
// every method: the pair tables LSD's and Tukey's p, the charts also their
// intervals and letters (A, B, F against C, D, E, as above).
TEST(FurtherMethods, FewerMethodsAreTheSameAsWithEvery)
{
    const FactorAnalysis every = Model("complete", {6, 12}, kInsectSprays).factors.at(0);
    for (const PairMethods methods : {PairMethods::Tables, PairMethods::Letters}) {
        FactorAnalysis fewer = every;
        fewer.lsd.clear();
        fewer.tukey.clear();
        fewer.lsdLetters.clear();
        fewer.tukeyLetters.clear();
        detail::ComparePairs(fewer, {.methods = methods});
        ASSERT_EQ(fewer.lsd.size(), every.lsd.size());
        for (std::size_t i = 0; i < every.lsd.size(); ++i) {
            EXPECT_EQ(fewer.lsd[i].p, every.lsd[i].p) << "pair " << i;
            EXPECT_EQ(fewer.tukey[i].p, every.tukey[i].p) << "pair " << i;
        }
        EXPECT_TRUE(fewer.tests.empty());
        EXPECT_TRUE(fewer.dunnett.empty());
        const bool letters = methods == PairMethods::Letters;
        EXPECT_EQ(fewer.tukey[3].upper, letters ? every.tukey[3].upper : 0);
        EXPECT_EQ(fewer.lsdLetters, letters ? every.lsdLetters : std::vector<std::string>{});
        EXPECT_EQ(fewer.tukeyLetters, letters ? every.tukeyLetters : std::vector<std::string>{});
    }
}

// Dunnett against spray A, equal counts: correlations 0.5. The two-sided
// p is 1 - pmvt(lower = -t, upper = t, df = 66, corr = 0.5 off the
// diagonal) in R's mvtnorm 1.1-3 to its absolute error (about 5e-8), and
// to the last digits from R's integrate() of the equicorrelated integral
// 2 ∫0^∞ f_s(s) ∫0^∞ φ(z) {1 - (1 - e(z, cs))^5} dz ds (rel.tol 1e-12).
TEST(FurtherMethods, DunnettAgainstRAndDunnettsTable)
{
    const AccurateAnalysis analysis = Model("complete", {6, 12}, kInsectSprays);
    const std::vector<Comparison>& dunnett = analysis.factors.at(0).dunnett;
    ASSERT_EQ(dunnett.size(), 5u);
    EXPECT_EQ(dunnett[0].a, 1);
    EXPECT_NEAR(dunnett[0].p, 9.794712595e-01, 1e-7);  // pmvt
    EXPECT_NEAR(dunnett[4].p, 5.260173440e-01, 1e-7);  // pmvt
    EXPECT_NEAR(dunnett[0].p, 9.794712558e-01, 1e-9);  // integrate
    EXPECT_NEAR(dunnett[4].p, 5.260173780e-01, 1e-9);  // integrate
    EXPECT_NEAR(dunnett[1].p, 3.622898778e-10, 1e-6 * 3.622898778e-10);  // integrate
    EXPECT_NEAR(dunnett[2].p, 4.857587828e-07, 1e-6 * 4.857587828e-07);  // integrate

    // Dunnett (1955), table of two-sided 5 % points: 4 comparisons with 20
    // df give 2.65 (to 0.005); at that point p is the threshold.
    const std::vector<double> lambda(4, std::sqrt(0.5));
    const detail::MaxAbsT four(lambda, 20);
    const double critical = four.UpperQuantile(0.05);
    EXPECT_NEAR(critical, 2.65, 0.005);
    EXPECT_NEAR(four.Upper(critical), 0.05, 1e-9);
    // One comparison is the t test: P(|T| >= 2.086) with 20 df is 2 pt(-2.085963, 20) = 0.05.
    const std::vector<double> one{std::sqrt(0.5)};
    EXPECT_NEAR(detail::MaxAbsT(one, 20).Upper(2.085963447), 0.05, 1e-8);
}

// Two levels with 2 error df: the two-sided t tail is 1 - |t| / sqrt(2 + t²)
// in closed form, and its 95 % point solves 0.05 = 1 - t / sqrt(2 + t²):
// t = sqrt(2 / (0.05 (2 - 0.05)) - 2) = 4.3027.
TEST(Textbook, LsdInClosedFormWithTwoDf)
{
    const AccurateAnalysis analysis = Model("block", {2, 3}, {10, 12, 14, 13, 14, 19});
    const FactorAnalysis& treatments = analysis.factors.at(0);
    ASSERT_EQ(treatments.errorDf, 2);
    const Comparison& lsd = treatments.lsd.at(0);
    const double se = std::sqrt(2 * treatments.errorMs / 3);
    const double t = lsd.diff / se;
    EXPECT_NEAR(lsd.p, 1 - std::abs(t) / std::sqrt(2 + t * t), 1e-12);
    EXPECT_NEAR((lsd.upper - lsd.lower) / 2, std::sqrt(2 / (0.05 * (2 - 0.05)) - 2) * se, 1e-9);
}

// Two levels: the studentized range is sqrt(2) |t|, so Tukey's p and
// interval are the LSD's (within the accuracy of the range distribution's
// integration), also for a difference so large that p is about 1e-12.
TEST(Textbook, TukeyOfTwoLevelsIsTheLsd)
{
    for (const double shift : {0.0, 45.0}) {
        std::vector<double> values{10, 12, 14, 13, 11, 12, 13, 14, 19, 12, 15, 16};
        for (std::size_t i = 6; i < values.size(); ++i)
            values[i] += shift;
        const AccurateAnalysis analysis = Model("complete", {2, 6}, values);
        const FactorAnalysis& treatments = analysis.factors.at(0);
        ASSERT_EQ(treatments.errorDf, 10);
        const double p = treatments.lsd.at(0).p;
        EXPECT_NEAR(treatments.tukey.at(0).p, p, 1e-7 * p) << shift;
        EXPECT_NEAR(treatments.tukey[0].upper, treatments.lsd[0].upper, 1e-9 * treatments.lsd[0].upper) << shift;
        EXPECT_LT(p, shift > 0 ? 1e-11 : 1.0);
    }
}

// The normal tail's logarithm, through erfc in the middle and R's pnorm at
// the ends, against R 4.2.2's pnorm(x, lower.tail = FALSE, log.p = TRUE),
// on both sides of each switch: within 4e-13 absolute, or 1e-13 relative
// where the logarithm is itself tiny.
TEST(LogNormalUpper, AgreesWithRsPnormOnBothSidesOfItsSwitches)
{
    for (const auto& [x, expected] : std::initializer_list<std::pair<double, double>>{
             {-40, -0.0},
             {-37.9, -1.2867692021420441e-314},
             {-8, -6.2209605742717868e-16},
             {-1, -0.17275377902344988},
             {-1e-3, -0.69234961427268837},
             {0, -0.69314718055994529},
             {0.5, -1.1759117615936185},
             {3, -6.6077262215103492},
             {12, -75.410673001568796},
             {30, -454.32124395634321},
             {36.99, -688.66036566365904},
             {37, -689.03058557689064},
             {60, -1805.013560680567},
         }) {
        EXPECT_NEAR(detail::LogNormalUpper(x), expected, std::max(4e-13, 1e-13 * std::abs(expected))) << "x " << x;
    }
}

// Many ranges are read off piecewise series of log p: each within a relative
// 1e-7 of its direct value, from p near 1 down to p near 1e-200.
TEST(RangeTail, InterpolationMatchesDirectEvaluation)
{
    std::mt19937 random(7);
    for (const auto& [levels, df, most] :
         {std::tuple{2000.0, 4000.0, 40.0}, std::tuple{2000.0, 10.0, 60.0}, std::tuple{40.0, 5.0, 2000.0}}) {
        std::uniform_real_distribution<double> range(0, most);
        std::vector<double> q(2000);
        for (double& value : q)
            value = range(random);
        const detail::StudentizedRange studentized(levels, df);
        const std::vector<double> tails = detail::RangeTail(studentized).At(q);
        for (std::size_t i = 0; i < q.size(); i += 97) {
            const double direct = studentized.Upper(q[i]);
            EXPECT_NEAR(tails[i], direct, 1e-7 * direct) << "levels " << levels << " df " << df << " q " << q[i];
        }
    }
}

// The range of two means is √2 |T|: its tail is the two-sided t tail at
// q/√2, which R's pt forms from the incomplete beta ratio, accurate far
// out; with no error df it is erfc(q/2). Both independent of the range's
// own integration, from p near 1 to 1e-300.
TEST(RangeUpper, OfTwoMeansIsTheTwoSidedTTail)
{
    for (const double df : {1.0, 4.0, 30.0, 1000.0, 1e6}) {
        const detail::StudentizedRange range(2, df);
        for (const double q : {0.05, 1.0, 3.0, 8.0, 30.0, 200.0, 1e4, 1e30, 1e290}) {
            const double expected = detail::TTwoSided(q / std::numbers::sqrt2, df);
            if (!(expected > 1e-300))
                continue;
            EXPECT_NEAR(range.Upper(q), expected, 1e-7 * expected) << "q " << q << " df " << df;
        }
    }
    const detail::StudentizedRange normal(2, HUGE_VAL);
    for (const double q : {0.01, 0.5, 3.0, 10.0, 25.0, 40.0, 52.0}) {
        const double expected = std::erfc(q / 2);
        EXPECT_NEAR(normal.Upper(q), expected, 1e-7 * expected) << "q " << q;
    }
}

// A tail of the studentized range of `levels` means with df degrees of freedom at q.
struct RangeReference {
    double levels, df, q, p;
};

// More means, against mpmath at high precision (Python, mpmath 1.3):
//   k ∫ φ(z) (Q(z)^(k-1) - (Q(z) - Q(z+w))^(k-1)) dz,  Q(x) = erfc(x/√2)/2,
// by quad() over the points -w-40, -w-12, -w/2-6, -w/2-3, -w/2, -w/2+3, -6,
// -4, -2, 0, 3, 40 at mp.dps = 25 + the tail's decimal exponent, so that
// the difference keeps 25 digits; with df, the same at mp.dps = 20 over
// (-w/2-12, -w/2-4, -w/2, -4, 0, 9), integrated over the density of
// s = √(χ²/ν), 2 (ν/2)^(ν/2) / Γ(ν/2) s^(ν-1) exp(-ν s²/2), split at 0,
// 1 + j/√(2ν) (j = -4, -2, 0, 2, 4, 8) and 12.
TEST(RangeUpper, AgreesWithHighPrecisionReferences)
{
    for (const RangeReference& r : std::initializer_list<RangeReference>{
             {3, HUGE_VAL, 3, 0.085542571654958003},
             {3, HUGE_VAL, 20, 6.2654627512876328e-45},
             {3, HUGE_VAL, 50, 2.4900517713589568e-273},
             {10, HUGE_VAL, 12, 9.6838259462524857e-16},
             {10, HUGE_VAL, 52, 2.5484365839852643e-294},
             {2000, HUGE_VAL, 6, 0.98551568892097462},
             {2000, HUGE_VAL, 15, 5.5505146047659632e-20},
             {2000, HUGE_VAL, 40, 1.0786335357604194e-169},
             {5, 5, 8, 0.0124839465676236},
             {40, 5, 9, 0.057890829484142},
             {2000, 10, 12, 0.0286138916938962},
             // R's ptukey gives 1.49e-10 here.
             {3, 10, 40, 1.95117156437872e-10},
         }) {
        EXPECT_NEAR(detail::StudentizedRange(r.levels, r.df).Upper(r.q), r.p, 1e-9 * r.p)
            << "levels " << r.levels << " df " << r.df << " q " << r.q;
    }
}

// The lower tail formed directly, against mpmath 1.3 at mp.dps = 40:
//   k ∫ φ(z) (Φ(z+w) - Φ(z))^(k-1) dz,  Φ(x) = erfc(-x/√2)/2,
// by quad() over -w/2 - 40, 121 points evenly over -w/2 ± 3, -w/2 + 40
// (coarser points missed the narrow peak of many means by up to 1 %); with
// df, at mp.dps = 20 (25 such points), integrated over the density of
// s = √(χ²/ν) split at 0, 1 + j/√(2ν) (j = -4, -2, 0, 2, 4, 8, 16, 32, where
// positive) and 60; for 30 means with 5 df, 61 points and s split at 0, 0.5,
// 1, 1.5, 2, 2.3, 2.6, 2.9, 3.3, 4, 6, 10, 60 about the integrand's peak at
// 2.6. R's ptukey gives 2.7077480393e-06 for the first of these and 0 for
// the second. Where 1 - P(Q > q) keeps its digits it agrees with that too.
TEST(RangeLower, AgreesWithHighPrecisionReferences)
{
    for (const RangeReference& r : std::initializer_list<RangeReference>{
             {3, HUGE_VAL, 0.1, 0.0027528193751314859284},
             {10, HUGE_VAL, 0.5, 1.413380515734237292e-6},
             {10, HUGE_VAL, 1e-3, 8.0945068878698585097e-31},
             {100, HUGE_VAL, 1.0, 4.9272309671533271586e-41},
             {2000, HUGE_VAL, 3.0, 6.6248499060613367943e-124},
             {10, HUGE_VAL, 3.0, 0.48781592602919338484},
             {10, 20, 0.5, 2.707748005661575e-6},
             {30, 5, 0.1, 3.580005330934396e-33},
         }) {
        const double lower = std::exp(detail::StudentizedRange(r.levels, r.df).LogLower(r.q));
        EXPECT_NEAR(lower, r.p, 1e-8 * r.p) << "levels " << r.levels << " df " << r.df << " q " << r.q;
    }
    for (const auto& [levels, df] : {std::pair{5.0, 10.0}, std::pair{40.0, 30.0}}) {
        const detail::StudentizedRange range(levels, df);
        for (const double q : {2.0, 3.0, 4.0, 6.0}) {
            const double complement = -std::expm1(range.LogUpper(q));
            EXPECT_NEAR(std::exp(range.LogLower(q)), complement, 1e-9) << "levels " << levels << " q " << q;
        }
    }
}

// Where its one minus the lower tail leaves digits, R's ptukey (r-mathlib
// 4.2.2, ptukey(q, 1, k, df, 0, 0)) agrees to its own accuracy, and the
// quantile refined from its qtukey keeps the tail at 0.05.
TEST(RangeUpper, AgreesWithRWhereRIsAccurate)
{
    for (const RangeReference& r : std::initializer_list<RangeReference>{{3, 10, 3.877, 0.049987088753522424},
                                                               {3, 10, 1.0, 0.76489081057879771},
                                                               {10, 20, 6, 0.011415164465114924}}) {
        const detail::StudentizedRange range(r.levels, r.df);
        EXPECT_NEAR(range.Upper(r.q), r.p, 1e-9) << "levels " << r.levels << " df " << r.df << " q " << r.q;
        EXPECT_NEAR(range.Upper(range.Quantile(0.95)), 0.05, 1e-10) << "levels " << r.levels << " df " << r.df;
    }
}

// Random significance patterns, and the patterns of sorted means with one
// reach: two levels share a letter exactly when they do not differ.
TEST(CompactLetters, ShareALetterExactlyWhenNotSignificant)
{
    std::mt19937 random(2004);
    for (int trial = 0; trial < 300; ++trial) {
        const std::int32_t k = 2 + static_cast<std::int32_t>(random() % 11);
        std::vector<double> means(static_cast<std::size_t>(k));
        for (double& mean : means)
            mean = static_cast<double>(random() % 20);
        std::map<std::pair<int, int>, bool> pattern;
        const bool byReach = trial % 2 == 0;
        const double reach = static_cast<double>(random() % 8);
        const double density = static_cast<double>(random() % 100) / 100;
        for (int a = 0; a < k; ++a) {
            for (int b = a + 1; b < k; ++b)
                pattern[{a, b}] = byReach ? std::abs(means[a] - means[b]) > reach
                                          : std::uniform_real_distribution<double>(0, 1)(random) < density;
        }
        const std::vector<std::string> letters =
            detail::CompactLetters(means, [&](std::int32_t a, std::int32_t b) { return pattern.at({a, b}); });
        ASSERT_EQ(letters.size(), means.size());
        for (int a = 0; a < k; ++a) {
            ASSERT_FALSE(letters[a].empty());
            for (int b = a + 1; b < k; ++b) {
                const bool share = std::any_of(letters[a].begin(), letters[a].end(), [&](char c) {
                    return letters[b].find(c) != std::string::npos;
                });
                EXPECT_EQ(share, !pattern.at({a, b})) << "trial " << trial << " levels " << a << ", " << b;
            }
        }
        const auto largest = std::max_element(means.begin(), means.end()) - means.begin();
        EXPECT_EQ(letters[largest].front(), 'a');
    }
}

// Piepho's (2004) insert-and-absorb as he gives it: after each split every
// letter is checked against every other. Significance patterns that are not
// one reach in mean order take this path; the letters must be the same ones
// in the same order.
std::vector<std::string> PlainInsertAndAbsorb(std::span<const double> means,
                                              const std::function<bool(int, int)>& significant)
{
    const std::size_t k = means.size();
    std::vector<std::size_t> order(k);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return means[a] > means[b]; });
    std::vector<std::vector<bool>> letters{std::vector<bool>(k, true)};
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = i + 1; j < k; ++j) {
            if (!significant(static_cast<int>(std::min(order[i], order[j])), static_cast<int>(std::max(order[i], order[j]))))
                continue;
            const std::size_t before = letters.size();
            for (std::size_t c = 0; c < before; ++c) {
                if (letters[c][i] && letters[c][j]) {
                    letters.push_back(letters[c]);
                    letters[c][i] = false;
                    letters.back()[j] = false;
                }
            }
            const auto within = [&](const std::vector<bool>& x, const std::vector<bool>& y) {
                for (std::size_t u = 0; u < k; ++u) {
                    if (x[u] && !y[u])
                        return false;
                }
                return true;
            };
            std::vector<std::vector<bool>> kept;
            for (std::size_t c = 0; c < letters.size(); ++c) {
                bool absorbed = false;
                for (std::size_t d = 0; d < letters.size(); ++d)
                    absorbed = absorbed || (d != c && within(letters[c], letters[d]) && (letters[c] != letters[d] || d < c));
                if (!absorbed)
                    kept.push_back(letters[c]);
            }
            letters = kept;
        }
    }
    const auto first = [k](const std::vector<bool>& x) { return std::find(x.begin(), x.end(), true) - x.begin(); };
    std::stable_sort(letters.begin(), letters.end(), [&](const auto& a, const auto& b) { return first(a) < first(b); });
    std::vector<std::string> text(k);
    for (std::size_t c = 0; c < letters.size(); ++c) {
        for (std::size_t u = 0; u < k; ++u) {
            if (letters[c][u])
                text[order[u]] += c < 26 ? std::string(1, static_cast<char>('a' + c))
                                         : c < 52 ? std::string(1, static_cast<char>('A' + c - 26))
                                                  : "[" + std::to_string(c + 1) + "]";
        }
    }
    return text;
}

TEST(CompactLetters, SplitLettersAsPiephoGivesThem)
{
    std::mt19937 random(1956);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t k = 3 + random() % 24;
        std::vector<double> means(k);
        for (double& mean : means)
            mean = static_cast<double>(random() % 1000);
        // Pairs far apart in mean differ, with exceptions scattered as
        // unequal standard errors make them.
        const double reach = static_cast<double>(random() % 400), flip = static_cast<double>(random() % 30) / 100;
        std::map<std::pair<int, int>, bool> pattern;
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = a + 1; b < k; ++b)
                pattern[{static_cast<int>(a), static_cast<int>(b)}] =
                    (std::abs(means[a] - means[b]) > reach) != (std::uniform_real_distribution<double>(0, 1)(random) < flip);
        }
        const auto significant = [&](int a, int b) { return pattern.at({a, b}); };
        EXPECT_EQ(detail::CompactLetters(means, significant), PlainInsertAndAbsorb(means, significant))
            << "trial " << trial;
    }
}

// Shapiro and Wilk (1965), Biometrika 52, section 4: the weights of 11 men
// give W = 0.79, below the 1 % point 0.792 of their Table 6.
TEST(Assumptions, ShapiroWilkPublishedExampleAndExactCaseOfThree)
{
    std::string whyNot;
    const std::vector<double> weights{148, 154, 158, 160, 161, 162, 166, 170, 182, 195, 236};
    const auto test = detail::ShapiroWilk(weights, whyNot);
    ASSERT_TRUE(test);
    EXPECT_NEAR(test->statistic, 0.79, 0.005);
    EXPECT_LT(test->p, 0.01);
    EXPECT_EQ(test->df1, 11);
    // Three values: W = 27/28 for 0, 1, 3 (a = 1/sqrt(2): (3/sqrt(2))² / (14/3)),
    // and the exact p = 6/pi (asin(sqrt(W)) - pi/3).
    const auto three = detail::ShapiroWilk(std::vector<double>{0, 1, 3}, whyNot);
    ASSERT_TRUE(three);
    EXPECT_NEAR(three->statistic, 27.0 / 28, 1e-12);
    EXPECT_NEAR(three->p, 6 / std::numbers::pi * (std::asin(std::sqrt(27.0 / 28)) - std::numbers::pi / 3), 1e-12);
    EXPECT_FALSE(detail::ShapiroWilk(std::vector<double>{1, 2}, whyNot));
    EXPECT_NE(whyNot.find("3 to 5000"), std::string::npos);
}

// By hand. Levene: medians 2, 4, 10 leave distances 1 0 1 / 2 0 5 / 0 0 0,
// whose one-way F is (26/3 / 2) / (40/3 / 6) = 39/20. Bartlett: variances 1,
// 4 and 9 with 2 df each, pooled 14/3, correction 1 + (3/2 - 1/6)/6 = 11/9,
// K² = (6 ln(14/3) - 2 ln 36) · 9/11; with 2 df its tail is exp(-K²/2).
TEST(Assumptions, LeveneAndBartlettByHand)
{
    const AccurateAnalysis levene = Model("complete", {3, 3}, {1, 2, 3, 2, 4, 9, 10, 10, 10});
    ASSERT_TRUE(levene.assumptions.levene);
    EXPECT_NEAR(levene.assumptions.levene->statistic, 39.0 / 20, 1e-12);
    EXPECT_EQ(levene.assumptions.levene->df1, 2);
    EXPECT_EQ(levene.assumptions.levene->df2, 6);
    EXPECT_NEAR(levene.assumptions.levene->p, FTailTwo(39.0 / 20, 6), 1e-12);
    EXPECT_FALSE(levene.assumptions.bartlett);  // treatment 3 has no spread

    const AccurateAnalysis bartlett = Model("complete", {3, 3}, {1, 2, 3, 2, 4, 6, 0, 3, 6});
    ASSERT_TRUE(bartlett.assumptions.bartlett);
    const double K2 = (6 * std::log(14.0 / 3) - 2 * std::log(36.0)) * 9 / 11;
    EXPECT_NEAR(bartlett.assumptions.bartlett->statistic, K2, 1e-12);
    EXPECT_NEAR(bartlett.assumptions.bartlett->p, std::exp(-K2 / 2), 1e-12);
}

// The groups of the equal-variance checks are the treatment cells: for the
// two-factor classification the n·m cells, not the A or B levels.
TEST(Assumptions, GroupsAreTheTreatmentCells)
{
    const AccurateAnalysis analysis = Model("two-factor", {3, 2, 2}, {10, 14, 12, 15, 16, 21, 17, 22, 11, 16, 12, 15});
    ASSERT_TRUE(analysis.assumptions.bartlett);
    EXPECT_EQ(analysis.assumptions.bartlett->df1, 5);
    // In cells of two values both lie equally far from their median.
    EXPECT_FALSE(analysis.assumptions.levene);
    ASSERT_FALSE(analysis.assumptions.notes.empty());
    EXPECT_NE(analysis.assumptions.notes[0].find("Levene"), std::string::npos);
    ASSERT_TRUE(analysis.interaction);
    EXPECT_EQ(analysis.interaction->mean.size(), 3u);
    EXPECT_DOUBLE_EQ(analysis.interaction->mean[1][1], 21.5);
}

TEST(Labels, NameTheLevelsOfTheirFactor)
{
    const std::vector<double> values{10, 14, 12, 15, 16, 21, 17, 22, 11, 16, 12, 15};
    const AccurateAnalysis analysis =
        Analyse(ModelInputs{"two-factor", {3, 2, 2}, values, 0.001, {{"B", {"dry", "wet"}}}});
    EXPECT_EQ(analysis.factors[1].levels[1].label, "wet");
    EXPECT_EQ(analysis.factors[0].levels[1].label, "2");
    EXPECT_EQ(analysis.interaction->columnLabels, (std::vector<std::string>{"dry", "wet"}));
    EXPECT_THROW(Analyse(ModelInputs{"two-factor", {3, 2, 2}, values, 0.001, {{"A", {"x"}}}}), ModelError);
}

// Labels as a labelled table may hold them: a separator and quotes are quoted
// in the CSV, as RFC 4180 has it, and nowhere else.
TEST(FurtherCsv, QuotesFieldsAndSeparatesTables)
{
    const std::vector<double> values{10, 14, 12, 15, 16, 21, 17, 22, 11, 16, 12, 15};
    const AccurateAnalysis analysis =
        Analyse(ModelInputs{"two-factor", {3, 2, 2}, values, 0.001, {{"A", {"dry, warm", "say \"wet\"", "cold"}}}});

    // Means of A (exact): totals 51, 76 and 54 of 4 values each.
    const std::string comma = FurtherCsv(analysis, ',');
    EXPECT_NE(comma.find("\r\n\"dry, warm\",12.75,"), std::string::npos);
    EXPECT_NE(comma.find("\r\n\"say \"\"wet\"\"\",19,"), std::string::npos);
    EXPECT_NE(comma.find("\r\n\"dry, warm\","), std::string::npos);  // a row of the cell means
    EXPECT_NE(comma.find("\r\n\"say \"\"wet\"\"\","), std::string::npos);

    // Under a semicolon the comma needs no quotes; decimal commas then stand bare.
    const std::string semicolon = FurtherCsv(analysis, ';', ",");
    EXPECT_NE(semicolon.find("\r\ndry, warm;12,75;"), std::string::npos);
    EXPECT_NE(semicolon.find(";0,75;"), std::string::npos);  // error MS 4.5 / 6
    EXPECT_NE(FurtherCsv(analysis, ',', ",").find(",\"0,75\","), std::string::npos);

    // Each table under its title, a blank line before every title but the first.
    const std::vector<ResultTable> tables = ResultTables(analysis);
    EXPECT_EQ(comma.rfind("Analysis of variance of the data\r\nSource,df,SS,MS,F,p,,Tested against\r\n", 0), 0u);
    std::size_t blanks = 0;
    for (std::size_t at = comma.find("\r\n\r\n"); at != std::string::npos; at = comma.find("\r\n\r\n", at + 2)) {
        ASSERT_LT(++blanks, tables.size());
        const std::string& title = tables[blanks].title;
        const std::size_t start = at + 4 + (comma[at + 4] == '"' ? 1 : 0);
        EXPECT_EQ(comma.substr(start, title.size()), title);
    }
    EXPECT_EQ(blanks + 1, tables.size());
    EXPECT_EQ(comma.substr(comma.size() - 2), "\r\n");
}

TEST(EdgeCases, ZeroErrorAndZeroDfGiveNoTestAndNoNan)
{
    // Identical values within every treatment: the error mean square is 0.
    const AccurateAnalysis flat = Model("complete", {2, 3}, {5, 5, 5, 7, 7, 7});
    EXPECT_FALSE(Row(flat, "TREATMENTS").F);
    EXPECT_FALSE(Row(flat, "TREATMENTS").p);
    EXPECT_EQ(Row(flat, "ERROR").ms, 0.0);
    ASSERT_FALSE(flat.warnings.empty());
    EXPECT_NE(flat.warnings[0].find("mean square of ERROR is 0"), std::string::npos);
    EXPECT_TRUE(flat.factors[0].lsd.empty());

    // One replication: the error has 0 df.
    const AccurateAnalysis single = Model("complete", {3, 1}, {1, 2, 4});
    EXPECT_FALSE(Row(single, "ERROR").ms);
    EXPECT_FALSE(Row(single, "TREATMENTS").F);

    // Equal treatment totals: F = 0 and p = 1.
    const AccurateAnalysis equal = Model("complete", {2, 2}, {1, 3, 3, 1});
    EXPECT_EQ(*Row(equal, "TREATMENTS").F, 0);
    EXPECT_EQ(*Row(equal, "TREATMENTS").p, 1);

    // Sizes of 1 leave rows of 0 df and nothing to test, without a fault.
    const AccurateAnalysis one = Model("complete", {1, 1}, {5});
    EXPECT_EQ(one.table[0].df, 0);
    EXPECT_FALSE(one.table[0].ms);
    const AccurateAnalysis unreplicated = Model("two-factor", {2, 3, 1}, {1, 2, 4, 3, 5, 9});
    EXPECT_EQ(Row(unreplicated, "ERROR").df, 0);
    EXPECT_FALSE(Row(unreplicated, "FACTOR A").F);
    EXPECT_NEAR(Row(unreplicated, "A-B INTERACTIONS").ss, 7.0 / 3, 1e-12);  // exact: total 40, A 50/3, B 21
    EXPECT_TRUE(unreplicated.factors[0].lsd.empty());

    for (const AccurateAnalysis* analysis : {&flat, &single, &equal, &one, &unreplicated})
        EXPECT_EQ(ToJson(*analysis).find("nan"), std::string::npos);
}

TEST(EdgeCases, ErrorsNameTheQuantity)
{
    EXPECT_THROW(
        {
            try {
                Model("complete", {3, 4}, {1, 2, 3});
            } catch (const ModelError& error) {
                EXPECT_NE(std::string(error.what()).find("reads 12 numbers, but 3 were given"), std::string::npos);
                throw;
            }
        },
        ModelError);
    EXPECT_THROW(Model("complete", {0, 4}, {}), ModelError);
    EXPECT_THROW(Model("orthogonal", {4, 2, 3, 3, 1}, std::vector<double>(16)), ModelError);
    EXPECT_THROW(Model("latin", {3}, {1, 2, 3}), ModelError);
    // Sizes whose product overflows 64 bits are refused, not wrapped round to the count given.
    EXPECT_THROW(Model("two-factor-block", {2147483647, 2147483647, 2147483647}, {1, 2, 3}), ModelError);
}

// The rows of the table of variance analysis as the report printed them.
std::vector<PrintedRow> PrintedTable(const std::vector<std::string>& lines)
{
    std::vector<PrintedRow> rows;
    const std::string values(31, ' ');
    auto header = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.rfind("    SOURCE", 0) == 0 ||
                                                                    line.rfind(" SOURCE", 0) == 0; });
    for (auto line = header; line != lines.end() && line + 1 != lines.end(); ++line) {
        if (line->empty() || line->rfind(values, 0) == 0 || (line + 1)->rfind(values, 0) != 0)
            continue;
        std::istringstream in(*(line + 1));
        PrintedRow row{*line, 0, 0, {}, {}, {}};
        std::string ms, F;
        in >> row.ss >> row.df >> ms >> F;
        if (!ms.empty())
            row.ms = std::stof(ms);
        if (!F.empty())
            row.F = std::stold(F.substr(0, F.find('*')));
        rows.push_back(row);
    }
    return rows;
}

// The report's p of each tested row, as it forms it from its printed F.
void AddReportP(std::vector<PrintedRow>& rows, std::int32_t errorDf)
{
    for (PrintedRow& row : rows) {
        if (row.F)
            row.p = ftest(row.df, errorDf, static_cast<float>(*row.F));
    }
}

std::string ValuesText(const std::vector<double>& values)
{
    std::string text;
    for (const double value : values) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.9g ", value);
        text += buffer;
    }
    return text;
}

// PlantGrowth (R's datasets; Dobson 1983): three groups of ten weights,
// read treatment after treatment. In exact rational arithmetic (Python
// fractions) the treatments' SS is 3.76634 and the error's 10.49209 whatever
// constant is added to every value, as R's aov has them. In single
// precision 4.17 would be 4.17000008 and 100004.17 would be 100004.171875.
std::string PlantGrowth(double shift)
{
    static const char* const weights[] = {"4.17", "5.58", "5.18", "6.11", "4.50", "4.61", "5.17", "4.53", "5.33", "5.14",
                                          "4.81", "4.17", "4.41", "3.59", "5.87", "3.83", "6.03", "4.89", "4.32", "4.69",
                                          "6.31", "5.12", "5.54", "5.50", "5.37", "5.29", "4.92", "6.15", "5.80", "5.26"};
    std::string text;
    for (const char* weight : weights) {
        // Added in the digits, so that the file holds the shifted decimals exactly.
        text += shift == 0 ? std::string(weight) : std::to_string(static_cast<int>(shift) + weight[0] - '0') + (weight + 1);
        text += ' ';
    }
    return text;
}

RunInputs PlantGrowthInputs(const std::string& text)
{
    RunInputs inputs;
    inputs.sizes = {3, 10};
    inputs.dataFile = "PlantGrowth";
    inputs.dataText = std::make_shared<const std::string>(text);
    return inputs;
}

TEST(ObservationsFromDigits, GiveTheTableOfExactArithmetic)
{
    Report report(".");
    const std::optional<AccurateAnalysis> analysis =
        RunChecked(*FindDesign("complete"), PlantGrowthInputs(PlantGrowth(0)), report);
    ASSERT_TRUE(analysis);
    EXPECT_NEAR(Row(*analysis, "TREATMENTS").ss, 3.76634, 1e-13);
    EXPECT_NEAR(Row(*analysis, "ERROR").ss, 10.49209, 1e-13);
    const double F = (3.76634 / 2) / (10.49209 / 27);
    EXPECT_NEAR(*Row(*analysis, "TREATMENTS").F, F, 1e-13);
    EXPECT_NEAR(*Row(*analysis, "TREATMENTS").p, FTailTwo(F, 27), 1e-15);
    EXPECT_DOUBLE_EQ(analysis->factors.at(0).levels.at(1).mean, 4.661);
    EXPECT_EQ(analysis->observed.at(0), 4.17);
}

// A 4 x 3 block whose F(3, 6) = 142.24 has the exact p 5.8011e-6 (R:
// anova(lm(y ~ block + treatment)) gives F 142.239719, p 5.801136e-06): at
// alpha 0.001 the report's approximation prints "*", which the run's warnings
// contradict, naming the row and both classes.
TEST(ObservationsFromDigits, ASecondMarkTheExactPContradictsIsWarned)
{
    RunInputs inputs;
    inputs.sizes = {4, 3};
    inputs.alpha = 0.001f;
    inputs.dataFile = "block";
    inputs.dataText = std::make_shared<const std::string>(
        "50.5 49.2 51.2 56.1 58.5 58.0 60.3 63.3 62.8 69.2 68.7 71.8");
    Report report(".");
    const std::optional<AccurateAnalysis> analysis = RunChecked(*FindDesign("block"), inputs, report);
    ASSERT_TRUE(analysis);
    const std::string told =
        "the report marks TREATMENTS with * (p <= 0.001); its exact p is 5.8011e-06, p <= 0.0001, **";
    EXPECT_NE(std::find(analysis->warnings.begin(), analysis->warnings.end(), told), analysis->warnings.end());
    EXPECT_NE(std::find(report.Warnings().begin(), report.Warnings().end(), told), report.Warnings().end());
}

// 100000 higher, the report's single-precision sums of squares cancel to a
// negative variance and it stops, telling the user what to do. Asked to,
// the run still makes the model of every number read, and tells the stop
// among its warnings.
TEST(ObservationsFromDigits, AReportStoppedByLargeValuesStillHasItsModel)
{
    const std::string text = PlantGrowth(100000);
    ASSERT_EQ(text.substr(0, 10), "100004.17 ");
    const DesignInfo& design = *FindDesign("complete");
    Report plain(".");
    EXPECT_THROW(RunChecked(design, PlantGrowthInputs(text), plain), FloatingPointError);

    Report report(".");
    std::exception_ptr stopped;
    const std::optional<AccurateAnalysis> analysis =
        RunChecked(design, PlantGrowthInputs(text), report, {}, true, &stopped);
    ASSERT_TRUE(stopped);
    try {
        std::rethrow_exception(stopped);
    } catch (const FloatingPointError& error) {
        EXPECT_NE(std::string(error.what()).find("below single precision at their size; subtract a constant"),
                  std::string::npos)
            << error.what();
    }
    ASSERT_TRUE(analysis);
    // Each value carries a rounding of 1e-11 in double precision at this size.
    EXPECT_NEAR(Row(*analysis, "TREATMENTS").ss, 3.76634, 1e-8);
    EXPECT_NEAR(Row(*analysis, "ERROR").ss, 10.49209, 1e-8);
    EXPECT_EQ(analysis->factors.at(0).tukey.size(), 3u);
    ASSERT_FALSE(analysis->warnings.empty());
    EXPECT_EQ(analysis->warnings.front().rfind("the report stopped, so these figures are", 0), 0u) << analysis->warnings.front();
    EXPECT_NE(ToJson(*analysis).find("\"TREATMENTS\""), std::string::npos);
}

// A p keeps four significant digits however small; one below the range the
// model computes reads as such, never as 0.
TEST(ResultTables, SmallPValuesKeepTheirDigits)
{
    AccurateAnalysis analysis = Model("complete", {3, 4}, {10, 12, 11, 13, 15, 14, 16, 17, 9, 8, 10, 9});
    for (const auto& [p, text] : {std::pair{4.123449e-12, "4.123e-12"}, std::pair{2.5e-300, "2.5e-300"},
                                  std::pair{0.0, "< 1e-300"}, std::pair{0.01591, "0.01591"}}) {
        analysis.table.at(0).p = p;
        EXPECT_EQ(ResultTables(analysis).at(0).rows.at(0).at(5), text) << p;
    }
}

TEST(LostDigits, HundredValuesNearAThousandWarnAndAWorkedExampleDoesNot)
{
    // 4 treatments of 25 values 1000 + k/16 with a spread of about 1: exact
    // in single precision, and their sums of squares exact in double.
    std::vector<double> values;
    std::mt19937 random(14);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 25; ++j)
            values.push_back(1000.0f + static_cast<float>(static_cast<int>(random() % 48) - 24 + 4 * i) / 16);
    }
    const AccurateAnalysis analysis = Model("complete", {4, 25}, values);
    // Exact sums of squares: from the integers k = 16 (x - 1000), SS = S(k²) - S(k)²/N over 256.
    long long sum = 0, squares = 0;
    std::vector<long long> totals(4, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const long long k = std::llround((values[i] - 1000.0f) * 16);
        sum += k;
        squares += k * k;
        totals[i / 25] += k;
    }
    long long totalSquares = 0;
    for (const long long total : totals)
        totalSquares += total * total;
    const double treatments = (static_cast<double>(totalSquares * 4 - sum * sum)) / 100 / 256;
    const double total = (static_cast<double>(squares * 100 - sum * sum)) / 100 / 256;
    EXPECT_NEAR(Row(analysis, "TREATMENTS").ss, treatments, 1e-9);
    EXPECT_NEAR(Row(analysis, "ERROR").ss, total - treatments, 1e-9);

    const testing::Outcome report = testing::RunOnText("complete", {4, 25}, ValuesText(values));
    ASSERT_FALSE(report.stop) << *report.stop;
    std::vector<PrintedRow> printed = PrintedTable(report.lines);
    ASSERT_EQ(printed.size(), 2u);
    AddReportP(printed, 96);
    const std::optional<std::string> warning = LostDigits(analysis, printed, 0.001f);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->rfind("single precision lost digits: ", 0), 0u) << *warning;
    EXPECT_NE(warning->find("computed accurately"), std::string::npos) << *warning;

    const std::vector<double> worked{10, 12, 11, 13, 15, 14, 16, 17, 9, 8, 10, 9};
    const testing::Outcome workedReport = testing::RunOnText("complete", {3, 4}, ValuesText(worked));
    std::vector<PrintedRow> workedRows = PrintedTable(workedReport.lines);
    ASSERT_EQ(workedRows.size(), 2u);
    AddReportP(workedRows, 9);
    EXPECT_FALSE(LostDigits(Model("complete", {3, 4}, worked), workedRows, 0.001f));
}

// The worked two-factor block example prints an interaction SS of 0.0835
// for the exact 1/12: near zero, it is judged against the total sum of
// squares and does not warn.
TEST(LostDigits, NearZeroFiguresAreJudgedAgainstTheTotal)
{
    const std::vector<double> values{10, 12, 14, 15, 16, 20, 20, 23, 25, 26, 27, 31};
    const testing::Outcome report = testing::RunOnText("two-factor-block", {2, 2, 3}, ValuesText(values));
    std::vector<PrintedRow> printed = PrintedTable(report.lines);
    ASSERT_EQ(printed.size(), 6u);
    AddReportP(printed, 6);
    EXPECT_FALSE(LostDigits(Model("two-factor-block", {2, 2, 3}, values), printed, 0.001f));
}

TEST(LostDigits, ThresholdIsATenthOfAPercent)
{
    const AccurateAnalysis analysis = Model("complete", {3, 4}, {10, 12, 11, 13, 15, 14, 16, 17, 9, 8, 10, 9});
    // TREATMENTS 86 / 2 = 43, F 32.25; ERROR 12 / 9.
    auto rows = [](float ss) {
        return std::vector<PrintedRow>{{" TREATMENTS  ", ss, 2, 43, 32.25L, {}},
                                       {" ERROR            ", 12, 9, 12.0f / 9, {}, {}}};
    };
    EXPECT_FALSE(LostDigits(analysis, rows(86 * 1.0009f), 0.001f));
    const std::optional<std::string> over = LostDigits(analysis, rows(86 * 1.0011f), 0.001f);
    ASSERT_TRUE(over);
    EXPECT_NE(over->find("SS of TREATMENTS is 86.095 in the report, 86 computed accurately"), std::string::npos)
        << *over;
}

TEST(LostDigits, AChangedMarkWarnsAndExactPOnTheOtherSideOfAlphaIsTold)
{
    const AccurateAnalysis analysis = Model("complete", {3, 4}, {10, 12, 11, 13, 15, 14, 16, 17, 9, 8, 10, 9});
    std::vector<PrintedRow> rows{{" TREATMENTS  ", 86, 2, 43, 32.25L, 0.0003f}, {" ERROR", 12, 9, 12.0f / 9, {}, {}}};
    EXPECT_FALSE(LostDigits(analysis, rows, 0.001f));
    rows[0].p = 0.002f;  // as if the report's p had come out above alpha
    const std::optional<std::string> mark = LostDigits(analysis, rows, 0.001f);
    ASSERT_TRUE(mark);
    EXPECT_NE(mark->find("has no mark in the report and would have \"*\""), std::string::npos) << *mark;

}

// F(2, 9) = 32.25 has the exact p (9/73.5)^4.5 = 7.8668e-5 (the F tail with 2
// numerator df is (1 + 2F/9)^-4.5; R: pf(32.25, 2, 9, lower.tail = FALSE)). Every class of the report's marks
// (none above alpha, * up to alpha, ** up to alpha / 10) against the
// exact p's, with the report's approximate p as printed.
TEST(LostDigits, EveryMarkTheExactPContradictsIsTold)
{
    const AccurateAnalysis analysis = Model("complete", {3, 4}, {10, 12, 11, 13, 15, 14, 16, 17, 9, 8, 10, 9});
    struct Case {
        float alpha, reportP;
        const char* told;  // empty: no warning
    };
    const Case cases[] = {
        {0.01f, 0.0003f, ""},  // ** and **
        {0.01f, 0.002f, "the report marks TREATMENTS with * (p <= 0.01); its exact p is 7.8668e-05, p <= 0.001, **"},
        {0.001f, 0.0003f, "the report marks TREATMENTS with * (p <= 0.001); its exact p is 7.8668e-05, p <= 0.0001, **"},
        {0.001f, 0.002f, "the report leaves TREATMENTS unmarked (p > 0.001); its exact p is 7.8668e-05, p <= 0.0001, **"},
        {0.0001f, 0.00005f, ""},  // * and *
        {0.0001f, 0.0003f, "the report leaves TREATMENTS unmarked (p > 0.0001); its exact p is 7.8668e-05, p <= 0.0001, *"},
        {0.0001f, 0.000001f, "the report marks TREATMENTS with ** (p <= 1e-05); its exact p is 7.8668e-05, p <= 0.0001, *"},
        {0.00001f, 0.000001f, "the report marks TREATMENTS with * (p <= 1e-05); its exact p is 7.8668e-05, p > 1e-05, no mark"},
    };
    for (const Case& c : cases) {
        const std::vector<PrintedRow> rows{{" TREATMENTS  ", 86, 2, 43, 32.25L, c.reportP},
                                           {" ERROR", 12, 9, 12.0f / 9, {}, {}}};
        const std::vector<std::string> told = PValueDisagreements(analysis, rows, c.alpha);
        if (std::string(c.told).empty()) {
            EXPECT_TRUE(told.empty()) << c.alpha << " " << c.reportP << ": " << (told.empty() ? "" : told[0]);
            continue;
        }
        ASSERT_EQ(told.size(), 1u) << c.alpha << " " << c.reportP;
        EXPECT_EQ(told[0], c.told);
    }
}

}  // namespace
}  // namespace orvane::model
