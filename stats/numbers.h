// Number text and number reading: the one place where numbers meet text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "stats/checked.h"

namespace orvane {

// General number text with 15 significant digits: fixed form for decimal
// exponents -3..15, otherwise "1E-5" style. The separator comes from the caller.
std::string FloatText(ext value, std::string_view decimalSeparator);

// The value rounded (ties to even) to 1/scale and written by FloatText.
std::string FormatRounded(ext value, ext scale, std::string_view decimalSeparator);

// The two above, appended to a line being built.
void AppendFloatText(std::string& out, ext value, std::string_view decimalSeparator);
void AppendRounded(std::string& out, ext value, ext scale, std::string_view decimalSeparator);

// FloatText and FormatRounded through the C library's exact expansion only,
// without the fast paths; they give the same text, more slowly.
std::string ExactFloatText(ext value, std::string_view decimalSeparator);
std::string ExactFormatRounded(ext value, ext scale, std::string_view decimalSeparator);

// A size field's whole number: trimmed of characters up to code 32, decimal
// with an optional sign, or hexadecimal after "$", "x", "X", "0x" or "0X";
// nothing when the text is not such a number within the signed 32-bit range.
std::optional<std::int32_t> ParseWholeNumber(std::string_view text);

// The data file, read one number at a time with "." as the decimal point
// whatever the regional settings. Past its end it supplies zeros.
class DataFile {
public:
    explicit DataFile(const std::string& path);
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    ext ReadNumber();
    void Close();

private:
    static constexpr std::size_t kBlockSize = 1 << 16;
    bool Fill();

    std::string path_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    std::size_t next_ = 0, end_ = 0;
    long count_ = 0;
};

// Converts one token; nothing when it is not a number of the data file's
// grammar. A magnitude beyond extended range converts to an infinity.
std::optional<ext> ParseDataToken(std::string_view token);

}  // namespace orvane
