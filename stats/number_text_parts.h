// The parts the exact and the fast number text share: a value's 18-digit
// decimal expansion and the layout that writes 15 of its digits. Only for
// stats/number_text.cpp and stats/fast_number_text.cpp.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "stats/checked.h"

namespace orvane::number_text {

constexpr int kSignificantDigits = 15;

// A positive value as its 18 significant decimal digits, rounded to nearest:
// value ~ digits * 10^(exponent - 18), 10^17 <= digits < 10^18, so that
// value = 0.d1d2...d18 * 10^exponent.
struct Expansion {
    std::uint64_t digits;
    int exponent;
};

constexpr std::uint64_t kTen17 = 100000000000000000ULL;
constexpr std::uint64_t kTen18 = 1000000000000000000ULL;

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}();

// For 0 < n < 10^19: the bit length times log10(2) is the digit count or one short of it.
inline int DigitCount(std::uint64_t n)
{
    const int estimate = ((64 - std::countl_zero(n)) * 1233) >> 12;
    return estimate + (n >= kPowersOfTen[static_cast<std::size_t>(estimate)] ? 1 : 0);
}

// A report never shows an infinity or NaN.
inline void RequireFinite(ext value)
{
    if (!std::isfinite(value))
        throw FloatingPointError(FloatingPointError::Fault::InvalidOperation,
                                 "invalid operation: a value that is not finite has no number text");
}

// The reference expansion, exact for every finite extended value: the C library
// prints the binary value's decimal expansion, ties to even.
Expansion ExpandExactly(ext magnitude);

constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The 8 decimal digits of n < 10^8, leading zeros included, as 8 characters
// in one word (the first in the lowest byte). n / 10^6 is held as a binary
// fraction with 57 bits after the point; the integer part is the first pair
// of digits, and each multiplication of the fraction by 100 brings up the
// next pair. 57 bits keep the error below 10^-3 of a unit after the last
// multiplication, so every pair is exact.
inline std::uint64_t EightDigits(std::uint32_t n)
{
    constexpr int kBits = 57;
    constexpr std::uint64_t kScale = (std::uint64_t{1} << kBits) / 1000000 + 1;
    constexpr std::uint64_t kFraction = (std::uint64_t{1} << kBits) - 1;
    auto pair = [](std::uint64_t y) {
        std::uint16_t two;
        std::memcpy(&two, &kDigitPairs[(y >> kBits) * 2], 2);
        return static_cast<std::uint64_t>(two);
    };
    const std::uint64_t y0 = n * kScale;
    const std::uint64_t y1 = (y0 & kFraction) * 100;
    const std::uint64_t y2 = (y1 & kFraction) * 100;
    const std::uint64_t y3 = (y2 & kFraction) * 100;
    return pair(y0) | pair(y1) << 16 | pair(y2) << 32 | pair(y3) << 48;
}

// Up to 16 characters in two words, the first character in the lowest byte
// of `low`; kept in registers, since reading back what was just stored in
// pieces stalls the processor.
struct Chars {
    std::uint64_t low, high;
};

// The characters after the first `count` (0..15).
inline Chars Drop(Chars c, int count)
{
    if (count == 0)
        return c;
    if (count >= 8)
        return {c.high >> (8 * (count - 8)), 0};
    return {(c.low >> (8 * count)) | (c.high << (64 - 8 * count)), c.high >> (8 * count)};
}

// The separator is nearly always one character, which a store puts in place
// without a call to copy it.
inline char* PutSeparator(char* p, std::string_view decimalSeparator)
{
    if (decimalSeparator.size() == 1) {
        *p = decimalSeparator[0];
        return p + 1;
    }
    std::memcpy(p, decimalSeparator.data(), decimalSeparator.size());
    return p + decimalSeparator.size();
}

// Cuts the 18 digits to 15: the 16th digit decides, 5 or more rounds up.
// Then the fixed form for decimal exponents -3..15, else "1E-5" style. This
// runs for every number of a report, so the digits stay in registers and are
// written with stores of a fixed 16 bytes (the end then moves by the true
// length); returns the end of the text.
inline char* WriteText(char* p, Expansion x, std::string_view decimalSeparator)
{
    // The 16th digit is 5 or more exactly when the last three are 500 or more.
    std::uint64_t top = (x.digits + 500) / 1000;
    int exponent = x.exponent;
    if (top == kPowersOfTen[kSignificantDigits]) {
        top = kPowersOfTen[kSignificantDigits - 1];
        ++exponent;
    }
    // 16 digits with a leading zero; dropping it leaves the 15.
    const std::uint64_t high = EightDigits(static_cast<std::uint32_t>(top / 100000000));
    const std::uint64_t low = EightDigits(static_cast<std::uint32_t>(top % 100000000));
    // Trailing zeros are dropped: with '0' taken out of every character they
    // are the zero bytes at the top of the words. The first digit is never 0.
    constexpr std::uint64_t kZeros = 0x3030303030303030ULL;
    const std::uint64_t lowDigits = low ^ kZeros;
    const int count = lowDigits != 0 ? kSignificantDigits - std::countl_zero(lowDigits) / 8
                                     : kSignificantDigits - 8 - std::countl_zero(high ^ kZeros) / 8;
    const Chars digits = Drop({high, low}, 1);

    auto put = [&p](Chars chars, int length) {
        std::memcpy(p, &chars.low, 8);
        std::memcpy(p + 8, &chars.high, 8);
        p += length;
    };
    auto zeros = [&p](int length) {
        std::memset(p, '0', 16);
        p += length;
    };
    auto separator = [&p, decimalSeparator] { p = PutSeparator(p, decimalSeparator); };
    if (exponent >= -3 && exponent <= 15) {
        if (exponent >= 1) {
            if (count <= exponent) {
                put(digits, count);
                zeros(exponent - count);
            } else {
                put(digits, exponent);
                separator();
                put(Drop(digits, exponent), count - exponent);
            }
        } else {
            *p++ = '0';
            separator();
            zeros(-exponent);
            put(digits, count);
        }
    } else {
        *p++ = static_cast<char>(digits.low);
        if (count > 1) {
            separator();
            put(Drop(digits, 1), count - 1);
        }
        *p++ = 'E';
        p = std::to_chars(p, p + 8, exponent - 1).ptr;
    }
    return p;
}

}  // namespace orvane::number_text
