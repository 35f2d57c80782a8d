#include "stats/data_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvane {
namespace {

constexpr std::size_t kMaxTokenLength = 64;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsSeparator(int c)
{
    return c >= 0 && c <= 32;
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

namespace {

// A token of the data file's grammar
//   sign? (digits ("." digits?)? | "." digits) (("E"|"e") sign? digits)?
// with its significant digits gathered on the way, for the fast conversion.
struct Decimal {
    bool negative = false;
    std::size_t mantissaStart = 0, mantissaEnd = 0;
    std::uint64_t digits = 0;  // the significant digits, while there are at most 19
    int significant = 0;
    long scale = 0;            // value = digits * 10^scale, exponent included
};

std::optional<Decimal> ScanDecimal(std::string_view token)
{
    Decimal d;
    const std::size_t n = token.size();
    std::size_t i = 0;
    if (i < n && (token[i] == '+' || token[i] == '-'))
        d.negative = token[i++] == '-';
    d.mantissaStart = i;
    auto digit = [&d](char c) {
        if (d.significant == 0 && c == '0')
            return;
        if (++d.significant <= 19)
            d.digits = d.digits * 10 + static_cast<std::uint64_t>(c - '0');
    };
    while (i < n && IsDigit(token[i]))
        digit(token[i++]);
    if (i < n && token[i] == '.') {
        ++i;
        while (i < n && IsDigit(token[i])) {
            digit(token[i++]);
            --d.scale;
        }
    }
    d.mantissaEnd = i;
    if (d.mantissaEnd == d.mantissaStart || token.substr(d.mantissaStart, i - d.mantissaStart) == ".")
        return std::nullopt;
    if (i < n && (token[i] == 'E' || token[i] == 'e')) {
        ++i;
        bool negative = false;
        if (i < n && (token[i] == '+' || token[i] == '-'))
            negative = token[i++] == '-';
        const std::size_t first = i;
        long exponent = 0;
        for (; i < n && IsDigit(token[i]); ++i)
            exponent = std::min(exponent * 10 + (token[i] - '0'), 1000000L);
        if (i == first)
            return std::nullopt;
        d.scale += negative ? -exponent : exponent;
    }
    if (i != n)
        return std::nullopt;
    return d;
}

// Clinger's fast path: at most 19 significant digits make a whole number
// exact in the 64-bit significand, and 10^k is exact for k <= 27, so one
// correctly rounded multiplication or division gives the correctly rounded value.
constexpr std::array<ext, 28> kExactPowers = [] {
    std::array<ext, 28> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}();

std::optional<ext> ConvertShortDecimal(const Decimal& d)
{
    if (d.significant == 0)
        return 0.0L;
    if (d.significant > 19 || d.scale < -27 || d.scale > 27)
        return std::nullopt;
    const ext whole = static_cast<ext>(d.digits);
    return d.scale >= 0 ? whole * kExactPowers[d.scale] : whole / kExactPowers[-d.scale];
}

// A token of the grammar above rounded once to double precision from its
// digits: its extended value rounded again could be a unit off in the last
// place. Beyond the double range, the extended value decides.
double DoubleOf(std::string_view token, ext value)
{
    if (!token.empty() && token.front() == '+')
        token.remove_prefix(1);
    double result = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), result);
    return error == std::errc() && end == token.data() + token.size() ? result : static_cast<double>(value);
}

// The token most data files are made of, a sign and at most 19 digits with
// a point, when a separator follows it before `end`: its value as
// ParseDataToken gives it, read in one pass, and where the token ends.
// Nothing for any other token, which then takes the general way.
struct ShortDecimal {
    ext value;
    const char* end;
    std::uint64_t digits;  // value = ±digits * 10^scale
    int scale;
};

// The token's value rounded once to double precision. Up to 2^53 the digits
// and 10^22 are exact doubles, so one correctly rounded division gives it.
double ShortDecimalDouble(const ShortDecimal& d, std::string_view token)
{
    constexpr std::uint64_t kExactDigits = std::uint64_t{1} << 53;
    static constexpr std::array<double, 23> kPowers = [] {
        std::array<double, 23> p{};
        p[0] = 1;
        for (std::size_t i = 1; i < p.size(); ++i)
            p[i] = p[i - 1] * 10;
        return p;
    }();
    if (d.digits > kExactDigits || -d.scale >= static_cast<int>(kPowers.size()))
        return DoubleOf(token, d.value);
    const double magnitude = static_cast<double>(d.digits) / kPowers[static_cast<std::size_t>(-d.scale)];
    return d.value < 0 ? -magnitude : magnitude;
}

std::optional<ShortDecimal> ReadShortDecimal(const char* p, const char* end)
{
    constexpr int kMostDigits = 19;
    if (end - p < kMostDigits + 3)
        return std::nullopt;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    std::uint64_t digits = 0;
    int count = 0, scale = 0;
    for (; IsDigit(*p) && count < kMostDigits; ++p, ++count)
        digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    if (*p == '.') {
        ++p;
        for (; IsDigit(*p) && count < kMostDigits; ++p, ++count, --scale)
            digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (count == 0 || !IsSeparator(static_cast<unsigned char>(*p)))
        return std::nullopt;
    const ext magnitude =
        digits == 0 ? 0.0L : static_cast<ext>(digits) / kExactPowers[static_cast<std::size_t>(-scale)];
    return ShortDecimal{negative ? -magnitude : magnitude, p, digits, scale};
}

}  // namespace

std::optional<ext> ParseDataToken(std::string_view token)
{
    const auto scanned = ScanDecimal(token);
    if (!scanned)
        return std::nullopt;
    const bool negative = scanned->negative;
    if (const auto fast = ConvertShortDecimal(*scanned))
        return negative ? -*fast : *fast;
    const std::size_t mantissaStart = scanned->mantissaStart;
    const std::size_t mantissaEnd = scanned->mantissaEnd;
    const std::size_t n = token.size();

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

DataFile::DataFile(const std::string& path, std::shared_ptr<const std::string> text, DataTally* tally)
    : path_(path), text_(std::move(text)), tally_(tally)
{
    open_ = true;
    if (text_ != nullptr)
        return;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr)
        throw InputError("cannot open " + path + ": " + std::strerror(errno));
    std::setvbuf(file_, nullptr, _IONBF, 0);
    buffer_ = std::make_unique<char[]>(kBlockSize);
}

DataFile::~DataFile()
{
    Close();
}

void DataFile::Close()
{
    if (!open_)
        return;
    open_ = false;
    if (tally_ != nullptr)
        tally_->stoppedAt = blockStart_ + static_cast<std::int64_t>(next_);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool DataFile::Fill()
{
    blockStart_ += static_cast<std::int64_t>(end_);
    next_ = 0;
    if (text_ != nullptr) {
        // The whole text is the one block; a second fill finds its end.
        end_ = block_ == nullptr ? text_->size() : 0;
        block_ = text_->data();
        return end_ > 0;
    }
    block_ = buffer_.get();
    end_ = std::fread(buffer_.get(), 1, kBlockSize, file_);
    if (end_ == 0 && std::ferror(file_))
        throw InputError("cannot read " + path_ + ": " + std::strerror(errno));
    return end_ > 0;
}

ext DataFile::ReadNumber()
{
    ++count_;
    double exact = 0;
    const ext value = Token(tally_ != nullptr && tally_->keepValues ? &exact : nullptr);
    if (tally_ != nullptr) {
        ++tally_->read;
        if (tally_->keepValues)
            tally_->values.push_back(exact);
    }
    return value;
}

ext DataFile::Token(double* exact)
{
    if (!open_)
        return 0;
    for (;;) {
        while (next_ < end_ && IsSeparator(static_cast<unsigned char>(block_[next_])))
            ++next_;
        if (next_ < end_)
            break;
        if (!Fill())
            return 0;
    }
    if (tally_ != nullptr)
        ++tally_->supplied;
    if (const auto fast = ReadShortDecimal(block_ + next_, block_ + end_)) {
        if (exact != nullptr)
            *exact = ShortDecimalDouble(
                *fast, std::string_view(block_ + next_, static_cast<std::size_t>(fast->end - (block_ + next_))));
        next_ = static_cast<std::size_t>(fast->end - block_);
        return fast->value;
    }
    const std::size_t start = next_;
    while (next_ < end_ && next_ - start < kMaxTokenLength && !IsSeparator(static_cast<unsigned char>(block_[next_])))
        ++next_;
    std::string_view token(block_ + start, next_ - start);

    // A token that runs to the end of the block goes on in the next one.
    std::string spanning;
    if (next_ == end_ && token.size() < kMaxTokenLength) {
        spanning.assign(token);
        while (spanning.size() < kMaxTokenLength && Fill()) {
            while (next_ < end_ && spanning.size() < kMaxTokenLength &&
                   !IsSeparator(static_cast<unsigned char>(block_[next_])))
                spanning.push_back(block_[next_++]);
            if (next_ < end_)
                break;
        }
        token = spanning;
    }

    const auto value = ParseDataToken(token);
    if (!value && tally_ != nullptr && tally_->lostValues && IsLostToken(token)) {
        if (exact != nullptr)
            *exact = std::numeric_limits<double>::quiet_NaN();
        return std::numeric_limits<ext>::quiet_NaN();
    }
    if (!value)
        throw InputError("value " + std::to_string(count_) + " of " + path_ + " is not a number: \"" +
                         Printable(token) + "\"");
    if (std::isinf(static_cast<float>(*value)))
        throw FloatingPointError(FloatingPointError::Fault::Overflow,
                                 "overflow: value " + std::to_string(count_) + " of " + path_ + " (" +
                                     Printable(token) + ") is beyond single precision");
    if (exact != nullptr)
        *exact = DoubleOf(token, *value);
    return *value;
}

bool IsLostToken(std::string_view token)
{
    return token == "NA" || token == "*";
}

namespace {

// Calls `take(block, size)` for each block of the text or the file, in
// order, until it returns false; false when the file cannot be read.
template <class Take>
bool ForEachBlock(const std::string& path, const std::shared_ptr<const std::string>& text, Take take)
{
    if (text != nullptr) {
        take(text->data(), text->size());
        return true;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (file == nullptr)
        return false;
    std::vector<char> block(1 << 16);
    while (const std::size_t got = std::fread(block.data(), 1, block.size(), file.get())) {
        if (!take(block.data(), got))
            break;
    }
    return std::ferror(file.get()) == 0;
}

}  // namespace

std::optional<LostToken> FindLostValue(const std::string& path, const std::shared_ptr<const std::string>& text,
                                       std::int64_t limit)
{
    bool marked = false;
    const bool read = ForEachBlock(path, text, [&marked](const char* p, std::size_t size) {
        marked = std::memchr(p, 'N', size) != nullptr || std::memchr(p, '*', size) != nullptr;
        return !marked;
    });
    if (!read || !marked)
        return std::nullopt;

    // Word by word, lines counted, a word cut by a block's end carried over.
    std::optional<LostToken> found;
    std::int64_t position = 0, line = 1, wordLine = 1;
    std::string word;
    bool overLong = false;
    const auto endWord = [&] {
        if (!word.empty() || overLong) {
            ++position;
            if (!overLong && IsLostToken(word))
                found = LostToken{position, wordLine};
        }
        word.clear();
        overLong = false;
        return !found && position < limit;
    };
    bool going = true;
    ForEachBlock(path, text, [&](const char* p, std::size_t size) {
        for (std::size_t i = 0; i < size && going; ++i) {
            if (IsSeparator(static_cast<unsigned char>(p[i]))) {
                going = endWord();
                line += p[i] == '\n';
                continue;
            }
            if (word.empty() && !overLong)
                wordLine = line;
            if (word.size() < 2)
                word.push_back(p[i]);
            else
                overLong = true;
        }
        return going;
    });
    if (going)
        endWord();
    return found;
}

std::int64_t CountNumbersFrom(const std::string& path, const std::shared_ptr<const std::string>& text,
                              std::int64_t offset)
{
    std::int64_t count = 0;
    bool inWord = false;
    const auto count_words = [&](const char* p, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const bool separator = IsSeparator(static_cast<unsigned char>(p[i]));
            count += !separator && !inWord;
            inWord = !separator;
        }
    };
    if (text != nullptr) {
        if (offset < static_cast<std::int64_t>(text->size()))
            count_words(text->data() + offset, text->size() - static_cast<std::size_t>(offset));
        return count;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (file == nullptr || std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0)
        return 0;
    std::vector<char> block(1 << 16);
    while (const std::size_t got = std::fread(block.data(), 1, block.size(), file.get()))
        count_words(block.data(), got);
    return count;
}

}  // namespace orvane
