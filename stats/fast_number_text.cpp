// The fast number text: integer arithmetic on a value's bits in place of the
// C library's expansion. Every text it writes equals the exact form's
// (stats/number_text.cpp), which the exactness tests check.
#include "stats/number_text.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "stats/number_text_parts.h"

namespace orvane {
namespace {

using namespace number_text;

using uint128 = unsigned __int128;

// 5^44 * 2^24 still fits 128 bits, which bounds the fast expansion of a single.
constexpr int kMaxFivePower = 44;
constexpr std::array<uint128, kMaxFivePower + 1> kPowersOfFive = [] {
    std::array<uint128, kMaxFivePower + 1> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 5;
    return p;
}();

// The same expansion for a single-precision value between about 1E-27 and
// 1E17, in integer arithmetic: f = m * 2^e2, and the digits are m * 5^p * 2^(e2+p)
// rounded to a whole number, ties to even, for the p that leaves 18 digits.
std::optional<Expansion> ExpandSingle(float f)
{
    const auto bits = std::bit_cast<std::uint32_t>(f);
    const int biased = static_cast<int>(bits >> 23);
    std::uint32_t m = bits & 0x7FFFFFu;
    int e2 = -149;
    if (biased != 0) {
        m |= 0x800000u;
        e2 = biased - 150;
    }
    const int log2 = e2 + 31 - std::countl_zero(m);
    // floor(log2 * log10(2)): the decimal exponent of f or one below it.
    int e10 = (log2 * 78913) >> 18;
    const int p = 17 - e10;
    if (p < 0 || p > kMaxFivePower)
        return std::nullopt;
    const uint128 x = static_cast<uint128>(m) * kPowersOfFive[p];
    const int shift = e2 + p;
    // f * 10^p = whole + fraction / 2^right
    std::uint64_t whole;
    uint128 fraction = 0, half = 0;
    if (shift >= 0) {
        if (shift >= 64 || (x >> (64 - shift)) != 0)
            return std::nullopt;
        whole = static_cast<std::uint64_t>(x << shift);
    } else {
        const int right = -shift;
        if (right >= 128 || (x >> right) >> 64 != 0)
            return std::nullopt;
        whole = static_cast<std::uint64_t>(x >> right);
        fraction = x & ((static_cast<uint128>(1) << right) - 1);
        half = static_cast<uint128>(1) << (right - 1);
    }
    std::uint64_t n;
    if (whole >= kTen18) {
        // 19 digits: the estimate was one low, so round f * 10^(p-1) instead.
        ++e10;
        const std::uint64_t tenth = whole / 10;
        const std::uint64_t last = whole % 10;
        const bool up = last > 5 || (last == 5 && (fraction != 0 || (tenth & 1) != 0));
        n = tenth + (up ? 1 : 0);
    } else {
        const bool up = fraction > half || (half != 0 && fraction == half && (whole & 1) != 0);
        n = whole + (up ? 1 : 0);
    }
    if (n == kTen18) {
        n = kTen17;
        ++e10;
    }
    return Expansion{n, e10 + 1};
}

Expansion Expand(ext magnitude)
{
    const float single = static_cast<float>(magnitude);
    if (static_cast<ext>(single) == magnitude) {
        if (const auto fast = ExpandSingle(single))
            return *fast;
    }
    return ExpandExactly(magnitude);
}

// k / 10^scaleDigits for 0 < k < 10^18: the quotient's 18-digit expansion is
// k's own digits, since the extended quotient lies within 2^-64 of it
// relatively and an 18-digit decimal grid step is wider than 10^-18.
Expansion ExpandScaled(std::uint64_t k, int scaleDigits)
{
    const int count = DigitCount(k);
    return {k * kPowersOfTen[18 - count], count - scaleDigits};
}

// n < 10^15 without leading zeros; most wholes in a report have one or two digits.
char* WriteWhole(char* p, std::uint64_t n)
{
    if (n < 10) {
        *p = static_cast<char>('0' + n);
        return p + 1;
    }
    if (n < 100) {
        std::memcpy(p, &kDigitPairs[2 * n], 2);
        return p + 2;
    }
    return std::to_chars(p, p + 20, n).ptr;
}

// magnitude / 10^scaleDigits for magnitude below 10^15 and with a decimal
// exponent in the fixed form's range: no significant digit is cut, so the
// text is the whole part, then the fraction without its trailing zeros.
char* WriteFixedScaled(char* p, std::uint64_t magnitude, int scaleDigits, std::string_view decimalSeparator)
{
    // Division by a constant is a multiplication; by a variable it is not.
    const bool five = scaleDigits == 5;
    const std::uint64_t whole = five ? magnitude / 100000 : magnitude / 10000;
    const auto fraction = static_cast<std::uint32_t>(magnitude - whole * (five ? 100000 : 10000));
    p = WriteWhole(p, whole);
    if (fraction == 0)
        return p;
    p = PutSeparator(p, decimalSeparator);
    // The fraction's scaleDigits characters, leading zeros kept, in the low
    // bytes, the first in the lowest; the last that is not '0' ends the text.
    const std::uint32_t high = fraction / 100;
    auto pair = [](std::uint32_t n) {
        std::uint16_t two;
        std::memcpy(&two, &kDigitPairs[2 * n], 2);
        return static_cast<std::uint64_t>(two);
    };
    const std::uint64_t chars = five ? ('0' + high / 100) | pair(high % 100) << 8 | pair(fraction % 100) << 24
                                     : pair(high) | pair(fraction % 100) << 16;
    const std::uint64_t significant = chars ^ (0x3030303030303030ULL >> (8 * (8 - scaleDigits)));
    std::memcpy(p, &chars, 8);
    return p + 8 - std::countl_zero(significant) / 8;
}

// k / 10^scaleDigits, k being the value already rounded to that many decimals.
char* WriteScaledDigits(char* p, std::int64_t k, int scaleDigits, std::string_view decimalSeparator)
{
    const std::uint64_t magnitude = k < 0 ? 0 - static_cast<std::uint64_t>(k) : static_cast<std::uint64_t>(k);
    if (k == 0 || magnitude >= kTen18) {
        const auto scale = static_cast<ext>(kPowersOfTen[static_cast<std::size_t>(scaleDigits)]);
        return WriteFloatText(p, static_cast<ext>(k) / scale, decimalSeparator);
    }
    if (k < 0)
        *p++ = '-';
    // Fixed form needs a decimal exponent of -3 or more: at least scaleDigits - 3 digits.
    if (magnitude >= kPowersOfTen[static_cast<std::size_t>(scaleDigits - 4)] &&
        magnitude < kPowersOfTen[kSignificantDigits])
        return WriteFixedScaled(p, magnitude, scaleDigits, decimalSeparator);
    return WriteText(p, ExpandScaled(magnitude, scaleDigits), decimalSeparator);
}

// k / scale, k being the value already rounded to 1/scale.
char* WriteScaled(char* p, std::int64_t k, ext scale, std::string_view decimalSeparator)
{
    const int scaleDigits = ScaleDigits(scale);
    if (scaleDigits < 0)
        return WriteFloatText(p, static_cast<ext>(k) / scale, decimalSeparator);
    return WriteScaledDigits(p, k, scaleDigits, decimalSeparator);
}

// What the rounding below gives where the extended path must decide. A
// plain value, not an optional: this runs for every rounded figure, and an
// optional returned through memory stalls the processor when it is read back.
constexpr std::int64_t kExtendedDecides = std::numeric_limits<std::int64_t>::min();

// m * 2^e2 times 10^digits (digits 4 or 5) rounded to a whole number, ties
// to even, with the sign given: 10^d = 5^d * 2^d, so the product is m * 5^d
// shifted by e2 + d, exact in 64 bits for a significand of up to 41 bits
// (the zeros at its end taken off first), as it is in extended precision.
// kExtendedDecides for a product of 10^18 or more, or a longer significand.
inline std::int64_t RoundScaledBits(std::uint64_t m, int e2, bool negative, int digits)
{
    if ((m >> 41) != 0) {
        const int zeros = std::countr_zero(m);
        m >>= zeros;
        e2 += zeros;
        if ((m >> 41) != 0)
            return kExtendedDecides;
    }
    const std::uint64_t x = m * static_cast<std::uint64_t>(kPowersOfFive[static_cast<std::size_t>(digits)]);
    const int shift = e2 + digits;
    std::uint64_t magnitude = 0;
    if (shift >= 0) {
        // x < 2^53; a product of 2^63 or more is beyond 10^18 anyway.
        if (shift > 10 && (shift > 62 || (x >> (63 - shift)) != 0))
            return kExtendedDecides;
        magnitude = x << shift;
    } else if (shift > -64) {
        const int right = -shift;
        magnitude = x >> right;
        const std::uint64_t rest = x & ((std::uint64_t{1} << right) - 1);
        const std::uint64_t half = std::uint64_t{1} << (right - 1);
        if (rest > half || (rest == half && (magnitude & 1) != 0))
            ++magnitude;
    }
    if (magnitude >= kTen18)
        return kExtendedDecides;
    const auto k = static_cast<std::int64_t>(magnitude);
    return negative ? -k : k;
}

// A single's value times 10^digits rounded, from its bits; kExtendedDecides
// as above, and for a value that is not finite.
std::int64_t RoundScaledSingle(float value, int digits)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const int biased = static_cast<int>((bits >> 23) & 0xFFu);
    if (biased == 0xFF)
        return kExtendedDecides;
    std::uint64_t m = bits & 0x7FFFFFu;
    int e2 = -149;
    if (biased != 0) {
        m |= 0x800000u;
        e2 = biased - 150;
    }
    return RoundScaledBits(m, e2, (bits >> 31) != 0, digits);
}

// The same for a finite double.
std::int64_t RoundScaledDouble(double value, int digits)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7FFu);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    int e2 = -1074;
    if (biased != 0) {
        m |= std::uint64_t{1} << 52;
        e2 = biased - 1075;
    }
    return RoundScaledBits(m, e2, (bits >> 63) != 0, digits);
}

}  // namespace

char* WriteFloatText(char* p, ext value, std::string_view decimalSeparator)
{
    RequireFinite(value);
    if (value == 0) {
        *p++ = '0';
        return p;
    }
    if (value < 0) {
        *p++ = '-';
        value = -value;
    }
    return WriteText(p, Expand(value), decimalSeparator);
}

// A single's own bits give the same text as its extended value without the
// x87 round trip, which costs more than the digits themselves in the echo.
char* WriteFloatText(char* p, float value, std::string_view decimalSeparator)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    if ((bits & 0x7F800000u) == 0x7F800000u)
        RequireFinite(value);
    if ((bits & 0x7FFFFFFFu) == 0) {
        *p++ = '0';
        return p;
    }
    if ((bits >> 31) != 0)
        *p++ = '-';
    const float magnitude = std::bit_cast<float>(bits & 0x7FFFFFFFu);
    if (const auto fast = ExpandSingle(magnitude))
        return WriteText(p, *fast, decimalSeparator);
    return WriteText(p, ExpandExactly(magnitude), decimalSeparator);
}

char* WriteRounded(char* p, ext value, ext scale, std::string_view decimalSeparator)
{
    return WriteScaled(p, RoundToInt64(scale * value), scale, decimalSeparator);
}

char* WriteRoundedDifference(char* p, float minuend, float subtrahend, int decimals, std::string_view decimalSeparator)
{
    // Two singles whose exponents lie within 28 of each other span at most
    // 28 + 24 bits, and their sum or difference one more: 53 significant
    // bits, exact in double precision.
    const auto exponent = [](float v) { return static_cast<int>((std::bit_cast<std::uint32_t>(v) >> 23) & 0xFFu); };
    const int a = exponent(minuend), b = exponent(subtrahend);
    if (a != 0 && b != 0 && a != 0xFF && b != 0xFF && std::abs(a - b) <= 28) {
        const std::int64_t k = RoundScaledDouble(static_cast<double>(minuend) - subtrahend, decimals);
        if (k != kExtendedDecides)
            return WriteScaledDigits(p, k, decimals, decimalSeparator);
    }
    return WriteRounded(p, static_cast<ext>(minuend) - subtrahend, ScaleOf(decimals), decimalSeparator);
}

char* WriteRoundedDecimals(char* p, float value, int decimals, std::string_view decimalSeparator)
{
    const std::int64_t k = RoundScaledSingle(value, decimals);
    if (k != kExtendedDecides)
        return WriteScaledDigits(p, k, decimals, decimalSeparator);
    return WriteRounded(p, static_cast<ext>(value), ScaleOf(decimals), decimalSeparator);
}

char* WriteRounded(char* p, float value, ext scale, std::string_view decimalSeparator)
{
    const int decimals = ScaleDigits(scale);
    if (decimals >= 0)
        return WriteRoundedDecimals(p, value, decimals, decimalSeparator);
    return WriteRounded(p, static_cast<ext>(value), scale, decimalSeparator);
}

std::string FloatText(ext value, std::string_view decimalSeparator)
{
    std::string text;
    TextCursor(text, kMaxNumberText + decimalSeparator.size()).Float(value, decimalSeparator);
    return text;
}

std::string FormatRounded(ext value, ext scale, std::string_view decimalSeparator)
{
    std::string text;
    TextCursor(text, kMaxNumberText + decimalSeparator.size()).Rounded(value, scale, decimalSeparator);
    return text;
}

}  // namespace orvane
