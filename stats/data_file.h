// Reading numbers from text: data files and size fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stats/checked.h"

namespace orvane {

// A size field's whole number: trimmed of characters up to code 32, decimal
// with an optional sign, or hexadecimal after "$", "x", "X", "0x" or "0X";
// nothing when the text is not such a number within the signed 32-bit range.
std::optional<std::int32_t> ParseWholeNumber(std::string_view text);

// What a run took from its data file: how many numbers the design read, how
// many of those the file held (the rest were taken as 0), where reading
// stopped, and, when asked for, every number read: rounded once to double
// precision from its digits, for the accurate model (the report takes each
// rounded to single).
struct DataTally {
    std::int64_t read = 0;
    std::int64_t supplied = 0;
    std::int64_t stoppedAt = 0;  // offset of the first unread byte
    bool keepValues = false;
    // Whether the tokens "NA" and "*" stand for lost values: read as a quiet
    // NaN (in `values` too) instead of stopping the run as non-numbers.
    bool lostValues = false;
    std::vector<double> values;
};

// The data file, read one number at a time with "." as the decimal point
// whatever the regional settings. Past its end it supplies zeros. The same
// text may come from memory (a labelled table turned into reading order);
// `path` then only names it in messages.
class DataFile {
public:
    explicit DataFile(const std::string& path, std::shared_ptr<const std::string> text = nullptr,
                      DataTally* tally = nullptr);
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    ext ReadNumber();
    void Close();

private:
    static constexpr std::size_t kBlockSize = 1 << 16;
    bool Fill();
    // Sets *exact, when given, to the token's value in double precision.
    ext Token(double* exact);

    std::string path_;
    std::shared_ptr<const std::string> text_;
    DataTally* tally_;
    std::FILE* file_ = nullptr;
    bool open_ = false;
    std::unique_ptr<char[]> buffer_;
    const char* block_ = nullptr;
    std::size_t next_ = 0, end_ = 0;
    std::int64_t blockStart_ = 0;  // offset of block_[0] in the file
    long count_ = 0;
};

// The numbers (words between characters up to code 32) of a data file's text
// from `offset` on: what a run left unread.
std::int64_t CountNumbersFrom(const std::string& path, const std::shared_ptr<const std::string>& text,
                              std::int64_t offset);

// A lost value's token ("NA" or "*") in a data file's text: its position
// among the numbers (1-based) and its line (1-based).
struct LostToken {
    std::int64_t position;
    std::int64_t line;
};

// The first lost value's token among the first `limit` numbers of a data
// file's text; nothing when there is none, or when the file cannot be read
// (the run says why). No number holds "N" or "*", so a text without either
// costs one pass of memchr.
std::optional<LostToken> FindLostValue(const std::string& path, const std::shared_ptr<const std::string>& text,
                                       std::int64_t limit);

// Whether a data file's token marks a lost value.
bool IsLostToken(std::string_view token);

// Converts one token; nothing when it is not a number of the data file's
// grammar. A magnitude beyond extended range converts to an infinity.
std::optional<ext> ParseDataToken(std::string_view token);

}  // namespace orvane