#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "stats/checked.h"
#include "stats/data_file.h"

namespace orvane {
namespace {

TEST(ParseDataToken, AcceptsOnlyPlainDecimalNumbers)
{
    struct Case {
        const char* token;
        std::optional<long double> value;
    };
    const Case cases[] = {
        {"12", 12.0L},      {"-3.5", -3.5L},    {"+2", 2.0L},     {"1.", 1.0L},      {".5", 0.5L},
        {"1e3", 1000.0L},   {"2.5E-2", 0.025L}, {"1e+2", 100.0L}, {"-0", 0.0L},      {"1e-5000", 0.0L},
        {"1,5", {}},        {"inf", {}},        {"nan", {}},      {"0x10", {}},      {"1e", {}},
        {"e5", {}},         {".", {}},          {"-", {}},        {"1.2.3", {}},     {"12a", {}},
        {"--1", {}},        {"1e5.0", {}},      {"", {}},         {"infinity", {}},  {"1_000", {}},
    };
    for (const Case& c : cases) {
        const auto value = ParseDataToken(c.token);
        ASSERT_EQ(value.has_value(), c.value.has_value()) << '"' << c.token << '"';
        if (value) {
            EXPECT_EQ(*value, *c.value) << '"' << c.token << '"';
        }
    }
    EXPECT_TRUE(std::isinf(*ParseDataToken("1e5000")));
}

class DataFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& text)
    {
        const auto path = std::filesystem::temp_directory_path() /
                          ("orvane-numbers-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
        std::ofstream(path, std::ios::binary) << text;
        paths_.push_back(path);
        return path.string();
    }
    void TearDown() override
    {
        for (const auto& path : paths_)
            std::filesystem::remove(path);
    }
    std::vector<std::filesystem::path> paths_;
};

TEST_F(DataFileTest, SeparatorsAreControlCharactersAndTheEndGivesZeros)
{
    DataFile file(Write("  10\t-2.5\r\n\n1e-40\x01" "7\f 3"));
    EXPECT_EQ(file.ReadNumber(), 10.0L);
    EXPECT_EQ(file.ReadNumber(), -2.5L);
    // A denormal single is a valid number.
    EXPECT_GT(static_cast<float>(file.ReadNumber()), 0.0f);
    EXPECT_EQ(file.ReadNumber(), 7.0L);
    EXPECT_EQ(file.ReadNumber(), 3.0L);
    EXPECT_EQ(file.ReadNumber(), 0.0L);
    EXPECT_EQ(file.ReadNumber(), 0.0L);
}

TEST_F(DataFileTest, ABadTokenNamesItsPositionAndText)
{
    DataFile file(Write("1 2 3 4 5 6 1,5 8"));
    for (int i = 0; i < 6; ++i)
        file.ReadNumber();
    try {
        file.ReadNumber();
        FAIL() << "1,5 was read as a number";
    } catch (const InputError& error) {
        EXPECT_NE(std::string(error.what()).find("value 7 of"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("\"1,5\""), std::string::npos) << error.what();
    }
}

// Short decimals are read straight from the file's buffer and every other
// token the general way; both must give what strtold gives, whatever
// separates the tokens and wherever a block of the file ends.
TEST_F(DataFileTest, ReadsEveryTokenAsStrtoldDoes)
{
    std::mt19937_64 random(5);
    auto digits = [&random](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += static_cast<char>('0' + random() % 10);
        return text;
    };
    std::vector<std::string> tokens{"9999999999999999999", "99999999999999999999", "0001234.5678000", "-0.00",
                                    ".5", "5.", "+7.25", "-0", "1234567890.123456789", "0.0000000000000000001"};
    while (tokens.size() < 100000) {
        std::string token = random() % 4 == 0 ? "-" : random() % 8 == 0 ? "+" : "";
        token += digits(static_cast<int>(random() % 12));
        if (random() % 2)
            token += "." + digits(static_cast<int>(random() % 12));
        if (token.find_first_of("0123456789") == std::string::npos)
            token += "7";
        if (random() % 10 == 0)
            token += "e" + std::to_string(static_cast<int>(random() % 50) - 30);
        tokens.push_back(token);
    }
    const std::string separators[] = {" ", "  ", "\t", "\n", "\r\n", "\x01", "\f "};
    std::string text;
    for (const std::string& token : tokens)
        text += token + separators[random() % std::size(separators)];
    DataFile file(Write(text));
    for (const std::string& token : tokens) {
        const ext value = file.ReadNumber();
        const ext exact = std::strtold(token.c_str(), nullptr);
        ASSERT_TRUE(value == exact && std::signbit(value) == std::signbit(exact)) << '"' << token << '"';
    }
}

TEST_F(DataFileTest, ValuesBeyondSinglePrecisionOverflow)
{
    DataFile file(Write("3e38 1e39"));
    EXPECT_EQ(static_cast<float>(file.ReadNumber()), 3e38f);
    EXPECT_THROW(file.ReadNumber(), FloatingPointError);
}

TEST_F(DataFileTest, TokensAreCutAfter64Characters)
{
    const std::string first = "0." + std::string(61, '0') + "1";
    DataFile file(Write(first + "25 9"));
    EXPECT_EQ(file.ReadNumber(), std::stold(first));
    EXPECT_EQ(file.ReadNumber(), 25.0L);
    EXPECT_EQ(file.ReadNumber(), 9.0L);
}

// Only the whole words NA and * are lost values, counted among the numbers
// the design reads, with their line; a file's word may span its blocks.
TEST_F(DataFileTest, FindsTheFirstLostValueAmongTheNumbersRead)
{
    struct Case {
        std::string text;
        std::int64_t limit;
        std::optional<std::int64_t> position, line;
    };
    const Case cases[] = {
        {"1 2 3", 3, {}, {}},
        {"1 N NAN N/A *5 5* na ** 2", 9, {}, {}},
        {"1 2\n3 NA\n", 4, 4, 2},
        {"1\r\n\n*\t2", 2, 2, 3},
        {"NA", 1, 1, 1},
        {"1 2 3 NA", 3, {}, {}},
        {std::string(65535, ' ').append("NA\n"), 1, 1, 1},
        {std::string(65534, ' ').append("1 NA"), 2, 2, 1},
        {std::string(65535, ' ').append("NAB"), 1, {}, {}},
    };
    for (const Case& c : cases) {
        const std::string shown = c.text.substr(c.text.find_first_not_of(' ') == std::string::npos
                                                     ? 0
                                                     : c.text.find_first_not_of(' '));
        for (const bool inMemory : {true, false}) {
            const auto text = std::make_shared<const std::string>(c.text);
            const std::optional<LostToken> found = inMemory ? FindLostValue("text", text, c.limit)
                                                            : FindLostValue(Write(c.text), nullptr, c.limit);
            ASSERT_EQ(found.has_value(), c.position.has_value()) << shown << (inMemory ? " in memory" : " in a file");
            if (found) {
                EXPECT_EQ(found->position, *c.position) << shown;
                EXPECT_EQ(found->line, *c.line) << shown;
            }
        }
    }
}

TEST_F(DataFileTest, LostValuesAreNaNOnlyWhereTheTallyAsks)
{
    const std::string path = Write("1 NA * 2");
    DataTally tally;
    tally.keepValues = true;
    tally.lostValues = true;
    DataFile lost(path, nullptr, &tally);
    for (int i = 0; i < 4; ++i)
        lost.ReadNumber();
    ASSERT_EQ(tally.values.size(), 4u);
    EXPECT_EQ(tally.values[0], 1.0);
    EXPECT_TRUE(std::isnan(tally.values[1]));
    EXPECT_TRUE(std::isnan(tally.values[2]));
    EXPECT_EQ(tally.values[3], 2.0);

    DataFile plain(path);
    plain.ReadNumber();
    EXPECT_THROW(plain.ReadNumber(), InputError);
}

TEST(DataFile, AMissingFileIsAnInputError)
{
    EXPECT_THROW(DataFile("/nonexistent/orvane/data.txt"), InputError);
}

TEST(ParseWholeNumber, ConvertsAsTheSizeFieldsDo)
{
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {" 5 ", 5},        {"\t12\n", 12},      {"$A", 10},         {"0x1f", 31},    {"X10", 16},
        {"x7", 7},         {"0X7FFFFFFF", 2147483647}, {"-3", -3},  {"+4", 4},       {"0", 0},
        {"2147483647", 2147483647}, {"-2147483648", -2147483648LL}, {"2147483648", {}}, {"5.0", {}},
        {"five", {}},      {"", {}},            {"   ", {}},        {"$", {}},       {"0x", {}},
        {"1 2", {}},       {"$G", {}},          {"1e3", {}},        {"010", 10},     {"-007", -7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseWholeNumber(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace orvane
