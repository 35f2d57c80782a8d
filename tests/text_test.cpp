#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "speed/echo_texts.h"
#include "stats/checked.h"
#include "stats/number_text.h"
#include "stats/report.h"
#include "stats/shown_text.h"
#include "stats/text.h"

namespace orvane {
namespace {

// Expected texts worked by hand from the binary value of each single or
// extended number (e.g. 512.4f is 512.4000244140625 exactly).
struct TextCase {
    long double value;
    const char* text;
};

class FloatTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(FloatTextTable, WritesFifteenSignificantDigits)
{
    EXPECT_EQ(FloatText(GetParam().value, "."), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FloatTextTable,
    ::testing::Values(TextCase{0.0L, "0"}, TextCase{-0.0L, "0"}, TextCase{12.0L, "12"}, TextCase{0.5L, "0.5"},
                      TextCase{-0.5L, "-0.5"}, TextCase{0.1f, "0.100000001490116"},
                      TextCase{1.1f, "1.10000002384186"}, TextCase{0.00005f, "4.99999987368938E-5"},
                      TextCase{512.4f, "512.400024414063"},  // the 16th digit is a tie: rounded up
                      TextCase{0.0001L, "0.0001"}, TextCase{0.00001L, "1E-5"},
                      TextCase{123456789012345.0L, "123456789012345"}, TextCase{1e15L, "1E15"},
                      TextCase{1234567.0L, "1234567"}, TextCase{0.999999999999999999L, "1"},
                      TextCase{1.5e-7L, "1.5E-7"}, TextCase{-2.5e20L, "-2.5E20"}));

// A report never shows an infinity or NaN: asking for its text is a fault.
TEST(FloatText, RaisesOnValuesThatAreNotFinite)
{
    for (const ext value : {std::numeric_limits<ext>::infinity(), -std::numeric_limits<ext>::infinity(),
                            std::numeric_limits<ext>::quiet_NaN()}) {
        EXPECT_THROW(FloatText(value, "."), FloatingPointError);
        EXPECT_THROW(ExactFloatText(value, "."), FloatingPointError);
    }
}

TEST(FloatText, UsesTheSeparatorItIsGiven)
{
    EXPECT_EQ(FloatText(2.5L, ","), "2,5");
    EXPECT_EQ(FloatText(0.00001L, ","), "1E-5");
    EXPECT_EQ(FormatRounded(1.6667f, 10000.0L, ","), "1,6667");
}

class FormatRoundedTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(FormatRoundedTable, RoundsToFourDecimalsTiesToEven)
{
    EXPECT_EQ(FormatRounded(GetParam().value, 10000.0L, "."), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatRoundedTable,
                         ::testing::Values(TextCase{0.03125L, "0.0312"}, TextCase{0.09375L, "0.0938"},
                                           TextCase{1234.56789f, "1234.5679"}, TextCase{0.00004f, "0"},
                                           TextCase{0.00005f, "0"}, TextCase{2.5L, "2.5"}, TextCase{12.0L, "12"},
                                           TextCase{-0.5L, "-0.5"}, TextCase{1680.3333740234375L, "1680.3334"}));

TEST(FormatRounded, RaisesWhenTheScaledValueDoesNotFit64Bits)
{
    EXPECT_THROW(FormatRounded(1e15f, 10000.0L, "."), FloatingPointError);
    EXPECT_EQ(FormatRounded(9e14f, 10000.0L, "."), "899999995002880");
}

TEST(Rules, DashRuleAndEchoLine)
{
    EXPECT_EQ(DashRule(0), "");
    EXPECT_EQ(DashRule(-4), "");
    EXPECT_EQ(DashRule(3), "---");
    const std::vector<float> values{10, 12, 11};
    EXPECT_EQ(EchoLine(values, "."), "      10  12  11  ");
    const std::vector<float> fractions{1.1f, -0.0f};
    EXPECT_EQ(EchoLine(fractions, "."), "    1.10000002384186  0  ");
}

// Echo lines remember the texts of values seen before; whatever the mix of
// repeated and new values, and across a change of separator, every line must
// read as the values' own texts. The rows go from values typed to two
// decimals (which repeat) to values of many digits (which do not), and back;
// there are enough of them for the table to start remembering.
TEST(Rules, EchoLinesReadAsTheValuesOwnTexts)
{
    EchoTexts remembered;
    std::mt19937 random(17);
    std::uniform_int_distribution<int> typed(-2000, 2000);
    std::uniform_real_distribution<float> anything(-1e6f, 1e6f);
    for (const std::string_view separator : {".", ",", ". ", "\xC2\xB7", "::::::"}) {
        for (int row = 0; row < 600; ++row) {
            std::vector<float> values(static_cast<std::size_t>(1 + row % 50));
            for (float& v : values)
                v = row / 40 % 2 == 0 ? static_cast<float>(typed(random)) / 100 : anything(random);
            std::string expected;
            for (const float v : values)
                expected = "  " + expected + FloatText(v, separator) + "  ";
            ASSERT_EQ(EchoLine(values, separator), expected) << "separator \"" << separator << "\", row " << row;
            std::string line;
            remembered.AppendLine(line, values, separator);
            ASSERT_EQ(line, expected) << "remembered, separator \"" << separator << "\", row " << row;
        }
    }
}

// Each row worked by hand from the single-precision alpha, p and bound alpha/10.
struct MarkCase {
    float p, alpha;
    const char* mark;
};

class MarkTable : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkTable, ComparesWithAlphaAndATenthOfIt)
{
    const MarkCase c = GetParam();
    EXPECT_EQ(SignificanceMark(c.p, c.alpha), c.mark);
    EXPECT_EQ(LsdCellMark(c.p, c.alpha), std::string(c.mark) + "  ");
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkTable,
                         ::testing::Values(MarkCase{0.001f, 0.01f, "*"},  // 0.001f lies above 0.01f / 10
                                           MarkCase{0.0001f, 0.001f, "**"}, MarkCase{0.01f, 0.01f, "*"},
                                           MarkCase{0.0f, 0.001f, "**"}, MarkCase{0.0011f, 0.001f, ""},
                                           MarkCase{0.0001f, 0.0001f, "*"}, MarkCase{0.0009f, 0.01f, "**"}));

TEST(PLegendLine, AllSixLines)
{
    EXPECT_EQ(PLegendLine(0.01f, false, "."), "**: p=0.001; *: p=0.01");
    EXPECT_EQ(PLegendLine(0.01f, true, "."), "**: p=0.001; *: p=0.01.");
    EXPECT_EQ(PLegendLine(0.001f, false, "."), "**: p=0.0001; *: p=0.001");
    EXPECT_EQ(PLegendLine(0.001f, true, "."), "**: p=0.0001; *: p=0.001.");
    EXPECT_EQ(PLegendLine(0.0001f, false, "."), "**: p=1E-5; *: p=0.0001");
    EXPECT_EQ(PLegendLine(0.0001f, true, "."), "**: p=1E-5; *: p=0.0001.");
}

TEST(EffectClasses, SinglePrecisionBoundsCountUpward)
{
    EXPECT_EQ(EtaSquaredClass(0.099999f), EffectClass::None);
    EXPECT_EQ(EtaSquaredClass(0.1f), EffectClass::Small);
    EXPECT_EQ(EtaSquaredClass(0.3f), EffectClass::Intermediate);
    EXPECT_EQ(EtaSquaredClass(0.4999999f), EffectClass::Intermediate);
    EXPECT_EQ(EtaSquaredClass(0.5f), EffectClass::Large);
    EXPECT_EQ(CohenDClass(0.19999f), "(N)        ");
    EXPECT_EQ(CohenDClass(0.2f), "(S)        ");
    EXPECT_EQ(CohenDClass(0.5f), "(I)        ");
    EXPECT_EQ(CohenDClass(0.8f), "(L)        ");
    EXPECT_EQ(EffectClassSentence(EffectClass::None, "treatment"), "No treatment effect.");
    EXPECT_EQ(EffectClassSentence(EffectClass::Intermediate, "factor A"),
              "There is an intermediate factor A effect.");
}

TEST(VarianceRow, TestedUntestedAndTotalRows)
{
    Report report(".");
    VarianceRow(report, " TREATMENTS  ", 86.0f, 2, 43.0f, FCell{32.25f, 0.0003f, 0.001f});
    VarianceRow(report, " ERROR            ", 12.0f, 9, 1.3333334f);
    VarianceRow(report, " BLOCK  ", 0.0556f, 1, 0.0556f, FCell{0.1L, 0.75f, 0.001f, 9});
    TotalRow(report, " TOTAL  ", 98.0f, 11);
    const std::vector<std::string> expected{
        " TREATMENTS  ",
        "                               86      2         43      32.25*",
        " ERROR            ",
        "                               12      9         1.3333",
        " BLOCK  ",
        "                               0.0556      1         0.0556         0.1",
        " TOTAL  ",
        "                               98      11",
    };
    EXPECT_EQ(report.Lines(), expected);
}

const std::string kRule = "----";

TEST(CohenDMatrix, TwoLevelsAndZeroVariances)
{
    Report report(".");
    const std::vector<float> mean{0, 1, 2}, variance{0, 1, 1};
    CohenDMatrix(report, 2, mean, variance, kRule, kOneFactorCohenLegend);
    ASSERT_EQ(report.Lines().size(), 5u);
    EXPECT_EQ(report.Lines()[0], std::string(22, ' ') + "x2");
    EXPECT_EQ(report.Lines()[2], "       x1         1(L)        ");

    // Levels 1 to 3 have no spread: d is 0 between equal means and unbounded
    // between different ones; beside level 4 (variance 4) the pooled
    // variance is 2, so d = 2 / sqrt(2) and 1 / sqrt(2).
    Report flat(".");
    CohenDMatrix(flat, 4, {0, 1, 1, 2, 3}, {0, 0, 0, 0, 4}, kRule, kOneFactorCohenLegend);
    ASSERT_EQ(flat.Lines().size(), 7u);
    EXPECT_EQ(flat.Lines()[2], "       x1         1.4142(L)        Inf(L)        0(N)        ");
    EXPECT_EQ(flat.Lines()[3], "       x2         1.4142(L)        Inf(L)        ");
    EXPECT_EQ(flat.Lines()[4], "       x3         0.7071(I)        ");
}

TEST(LsdMatrix, ExchangeSortIsNotStable)
{
    // Means 1, 2, 2, 3 sort to labels 4, 3, 2, 1; the pair of equal means
    // (row x3 against x2) has t = 0 and p = 1: a difference of 0, no mark.
    Report report(".");
    std::vector<float> mean{0, 1, 2, 2, 3};
    LsdMatrix(report, 4, mean, 0.5f, 4, 12, 0.001f, kRule);
    ASSERT_EQ(report.Lines().size(), 8u);
    EXPECT_EQ(report.Lines()[1], std::string(5, ' ') + std::string(23, ' ') + "x1  " + std::string(23, ' ') +
                                     "x2  " + std::string(23, ' ') + "x3  ");
    EXPECT_EQ(report.Lines()[3].substr(0, 15), "       x4      ");
    // t = 2 for the difference 1 (p 0.066, as below): no mark either.
    EXPECT_EQ(report.Lines()[4], "       x3      " + std::string(15, ' ') + "1  " + std::string(15, ' ') + "0  ");
}

TEST(LsdMatrix, RowsFromTheLargestMeanDown)
{
    Report report(".");
    std::vector<float> mean{0, 1, 2, 3, 4};
    LsdMatrix(report, 4, mean, 0.5f, 4, 12, 0.001f, kRule);
    const std::vector<std::string>& lines = report.Lines();
    ASSERT_EQ(lines.size(), 8u);
    // t = difference / sqrt(2 * 0.5 / 4) = 2 * difference with 12 degrees of freedom;
    // the approximation worked by hand gives p 0.00017, 0.0020 and 0.066 for t 6, 4 and 2.
    EXPECT_EQ(lines[3], "       x4      " + std::string(15, ' ') + "3*  " + std::string(15, ' ') + "2  " +
                            std::string(15, ' ') + "1  ");
    EXPECT_EQ(lines[5], "       x2      " + std::string(15, ' ') + "1  ");
    EXPECT_EQ(lines[7], "**: p=0.0001; *: p=0.001.");
    EXPECT_EQ(mean, (std::vector<float>{0, 4, 3, 2, 1}));
}

// Each row: the raw bytes a file may hold, and what a terminal or message must show.
struct ShownCase {
    std::string_view raw;
    std::size_t cut;
    const char* shown;
};

TEST(ShownText, ControlBytesAndBrokenUtf8AreEscaped)
{
    using namespace std::string_view_literals;
    const ShownCase cases[] = {
        {"N rate", 0, "N rate"},
        {"A\x1b[2Jb\a"sv, 0, "A\\x1b[2Jb\\x07"},
        {"x\0y"sv, 0, "x\\x00y"},
        {"line\nTOTAL 1 2\r\t\\"sv, 0, "line\\nTOTAL 1 2\\r\\t\\\\"},
        {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8c\xbe"sv, 0, "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8c\xbe"},
        {"\xc2\x9b" "31m"sv, 0, "\\xc2\\x9b31m"},                   // C1 CSI
        {"\xff\xc3(\xed\xa0\x80\xc0\xaf"sv, 0, "\\xff\\xc3(\\xed\\xa0\\x80\\xc0\\xaf"},  // invalid, surrogate, overlong
        {"\xe2\x82"sv, 0, "\\xe2\\x82"},                            // cut short
        // Noncharacters, which XML refuses: U+FFFE, U+FFFF, U+FDD0, U+10FFFF; U+FFFD and U+FDF0 stay.
        {"a\xef\xbf\xbe\xef\xbf\xbf\xef\xb7\x90\xf4\x8f\xbf\xbf"sv, 0,
         "a\\xef\\xbf\\xbe\\xef\\xbf\\xbf\\xef\\xb7\\x90\\xf4\\x8f\\xbf\\xbf"},
        {"\xef\xbf\xbd\xef\xb7\xb0"sv, 0, "\xef\xbf\xbd\xef\xb7\xb0"},
        {"abcdef", 3, "abc..."},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9..."},
        {"abc", 3, "abc"},
    };
    for (const ShownCase& c : cases)
        EXPECT_EQ(ShownText(c.raw, c.cut), c.shown) << c.shown;
    EXPECT_TRUE(IsValidUtf8("caf\xc3\xa9"));
    EXPECT_FALSE(IsValidUtf8("caf\xe9"));
}

// The one control test the windows, the plans and the export ask: C0, DEL and
// C1 anywhere, and nothing else (U+00A0, the first character after C1, is text).
TEST(ShownText, HoldsControlFindsC0DelAndC1Only)
{
    using namespace std::string_view_literals;
    const std::pair<std::string_view, bool> cases[] = {
        {"plot 12", false}, {"caf\xc3\xa9", false}, {"\xc2\xa0nbsp", false}, {"", false},
        {"tab\there", true}, {"x\0"sv, true}, {"del\x7f", true}, {"csi \xc2\x9b", true}, {"\xc2\x80", true},
    };
    for (const auto& [text, control] : cases)
        EXPECT_EQ(HoldsControl(text), control) << ShownText(text);
}

}  // namespace
}  // namespace orvane
