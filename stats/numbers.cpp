#include "stats/numbers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvane {
namespace {

constexpr int kSignificantDigits = 15;
constexpr std::size_t kMaxTokenLength = 64;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsSeparator(int c)
{
    return c >= 0 && c <= 32;
}

// Decimal digits of |value| rounded to 15 significant digits, trailing zeros
// dropped, with value = 0.d1d2... * 10^exponent. The value is first expanded
// to 18 digits and the 16th of those decides the rounding, which differs from
// a direct rounding to 15 digits at ties such as 512.4000244140625.
struct Digits {
    std::string digits;
    int exponent = 0;
};

Digits SignificantDigits(ext magnitude)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", magnitude);
    std::string digits;
    const char* p = buffer;
    for (; *p != 'e'; ++p) {
        if (IsDigit(*p))
            digits.push_back(*p);
    }
    int exponent = std::atoi(p + 1) + 1;

    const bool roundUp = digits[kSignificantDigits] >= '5';
    digits.resize(kSignificantDigits);
    if (roundUp) {
        int i = kSignificantDigits - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        }
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    return {digits, exponent};
}

// A token as a message can show it: bytes outside printable ASCII as \xNN.
std::string Printable(std::string_view token)
{
    std::string text;
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 32 && byte < 127) {
            text += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        }
    }
    return text;
}

}  // namespace

std::string FloatText(ext value, std::string_view decimalSeparator)
{
    if (value == 0)
        return "0";
    std::string text;
    if (value < 0) {
        text = "-";
        value = -value;
    }
    const auto [digits, exponent] = SignificantDigits(value);
    const int count = static_cast<int>(digits.size());

    if (exponent >= -3 && exponent <= 15) {
        if (exponent >= 1) {
            if (count <= exponent) {
                text += digits;
                text.append(exponent - count, '0');
            } else {
                text.append(digits, 0, exponent);
                text += decimalSeparator;
                text.append(digits, exponent);
            }
        } else {
            text += '0';
            text += decimalSeparator;
            text.append(-exponent, '0');
            text += digits;
        }
        return text;
    }

    text += digits[0];
    if (count > 1) {
        text += decimalSeparator;
        text.append(digits, 1);
    }
    text += 'E';
    text += std::to_string(exponent - 1);
    return text;
}

std::string FormatRounded(ext value, ext scale, std::string_view decimalSeparator)
{
    const std::int64_t k = RoundToInt64(scale * value);
    return FloatText(static_cast<ext>(k) / scale, decimalSeparator);
}

std::optional<std::int32_t> ParseWholeNumber(std::string_view text)
{
    while (!text.empty() && IsSeparator(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && IsSeparator(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);

    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with("$") || text.starts_with("x") || text.starts_with("X")) {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;

    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size() || magnitude < 0)
        return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<ext> ParseDataToken(std::string_view token)
{
    // sign? (digits ("." digits?)? | "." digits) (("E"|"e") sign? digits)?
    std::size_t i = 0;
    const std::size_t n = token.size();
    bool negative = false;
    if (i < n && (token[i] == '+' || token[i] == '-'))
        negative = token[i++] == '-';
    const std::size_t mantissaStart = i;
    std::size_t intDigits = 0, fracDigits = 0;
    while (i < n && IsDigit(token[i])) {
        ++i;
        ++intDigits;
    }
    if (i < n && token[i] == '.') {
        ++i;
        while (i < n && IsDigit(token[i])) {
            ++i;
            ++fracDigits;
        }
    }
    if (intDigits + fracDigits == 0)
        return std::nullopt;
    const std::size_t mantissaEnd = i;
    if (i < n && (token[i] == 'E' || token[i] == 'e')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < n && IsDigit(token[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;

    // from_chars reads no sign but "-" and is independent of the C locale.
    const std::string_view unsigned_ = token.substr(mantissaStart);
    ext magnitude = 0;
    const auto [end, error] = std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(), magnitude);
    if (error == std::errc::result_out_of_range) {
        // Beyond extended range in one direction or the other: the decimal
        // position of the first significant digit, with the exponent, says which.
        const std::string_view mantissa = token.substr(mantissaStart, mantissaEnd - mantissaStart);
        const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
        const std::size_t first = mantissa.find_first_of("123456789");
        long position = 0;
        if (first != std::string_view::npos)
            position = first < point ? static_cast<long>(point - first) : -static_cast<long>(first - point - 1);
        long exponent = 0;
        if (mantissaEnd < n) {
            exponent = std::clamp(std::strtol(std::string(token.substr(mantissaEnd + 1)).c_str(), nullptr, 10),
                                  -1000000L, 1000000L);
        }
        magnitude = position + exponent > 0 ? std::numeric_limits<ext>::infinity() : 0.0L;
    } else if (error != std::errc() || end != unsigned_.data() + unsigned_.size()) {
        return std::nullopt;
    }
    return negative ? -magnitude : magnitude;
}

DataFile::DataFile(const std::string& path) : path_(path)
{
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr)
        throw InputError("cannot open " + path + ": " + std::strerror(errno));
}

DataFile::~DataFile()
{
    Close();
}

void DataFile::Close()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

ext DataFile::ReadNumber()
{
    ++count_;
    if (file_ == nullptr)
        return 0;
    int c = std::fgetc(file_);
    while (c != EOF && IsSeparator(c))
        c = std::fgetc(file_);
    if (c == EOF) {
        if (std::ferror(file_))
            throw InputError("cannot read " + path_ + ": " + std::strerror(errno));
        return 0;
    }
    std::string token;
    while (c != EOF && !IsSeparator(c)) {
        token.push_back(static_cast<char>(c));
        if (token.size() == kMaxTokenLength)
            break;
        c = std::fgetc(file_);
    }
    const auto value = ParseDataToken(token);
    if (!value)
        throw InputError("value " + std::to_string(count_) + " of " + path_ + " is not a number: \"" +
                         Printable(token) + "\"");
    if (std::isinf(static_cast<float>(*value)))
        throw FloatingPointError(FloatingPointError::Fault::Overflow,
                                 "overflow: value " + std::to_string(count_) + " of " + path_ + " (" +
                                     Printable(token) + ") is beyond single precision");
    return *value;
}

}  // namespace orvane
