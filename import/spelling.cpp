#include "import/spelling.h"

#include <array>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "stats/shown_text.h"

namespace orvane::import {
namespace {

// Unicode's case mapping as glibc's C.UTF-8 locale has it, whatever the
// program's own locale; without that locale, ASCII's alone.
locale_t Utf8Locale()
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

char32_t Lower(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    const locale_t locale = Utf8Locale();
    return locale != static_cast<locale_t>(nullptr)
               ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale))
               : c;
}

bool IsLetterOrDigit(char32_t c)
{
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const locale_t locale = Utf8Locale();
    return locale != static_cast<locale_t>(nullptr) && iswalnum_l(static_cast<wint_t>(c), locale) != 0;
}

// One code point from the start of `text`, and its length in bytes; a byte
// that begins no valid sequence stands for itself.
std::pair<char32_t, std::size_t> Decode(std::string_view text)
{
    const std::size_t length = Utf8SequenceLength(text);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    switch (length) {
    case 2:
        return {static_cast<char32_t>(((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F)), 2};
    case 3:
        return {static_cast<char32_t>(((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F)), 3};
    case 4:
        return {static_cast<char32_t>(((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                                      (byte(3) & 0x3F)),
                4};
    default:
        return {byte(0), 1};
    }
}

void Encode(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Marks that a label's edge never means: copied from a web page or a file
// that began with a byte-order mark. The joiners (U+200C, U+200D) are left
// alone there, as some scripts need them.
bool IsEdgeMark(char32_t c)
{
    return c == 0xFEFF || c == 0x200B || c == 0x2060 || c == 0x200E || c == 0x200F || c == 0x00A0;
}

// Characters that show nothing inside a label: two labels that differ only
// by them look alike.
bool ShowsNothing(char32_t c)
{
    return (IsEdgeMark(c) && c != 0x00A0) || c == 0x200C || c == 0x200D || c == 0x00AD || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2061 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069);
}

bool IsBlank(char32_t c)
{
    return c == ' ' || c == '\t' || c == 0x00A0;
}

// The letter without its accent, for the Latin letters of the languages
// whose column names the guess knows; 0 for any other.
char BaseLetter(char32_t c)
{
    // U+00C0 to U+00FF, then U+0100 to U+017F; '\0' where none is meant.
    static constexpr char kLatin1[] = "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUYTsaaaaaaaceeeeiiiidnooooo\0ouuuuyty";
    static constexpr char kExtendedA[] =
        "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUu"
        "UuUuUuUuWwYyYZzZzZzs";
    if (c >= 0xC0 && c < 0x100)
        return kLatin1[c - 0xC0];
    if (c >= 0x100 && c < 0x180)
        return kExtendedA[c - 0x100];
    return '\0';
}

}  // namespace

std::size_t EdgeMarkLength(std::string_view text)
{
    if (text.empty() || static_cast<unsigned char>(text.front()) < 0x80)
        return 0;
    const auto [c, length] = Decode(text);
    return IsEdgeMark(c) ? length : 0;
}

std::size_t TrailingEdgeMarkLength(std::string_view text)
{
    if (text.empty() || static_cast<unsigned char>(text.back()) < 0x80)
        return 0;
    // A mark ends in a continuation byte; its sequence starts at most 3 bytes before.
    for (std::size_t length = 2; length <= 3 && length <= text.size(); ++length) {
        const std::string_view tail = text.substr(text.size() - length);
        if (Utf8SequenceLength(tail) == length)
            return IsEdgeMark(Decode(tail).first) ? length : 0;
    }
    return 0;
}

std::string SpellingKey(std::string_view label)
{
    std::string key;
    key.reserve(label.size());
    bool blank = false;
    while (!label.empty()) {
        const auto [c, length] = Decode(label);
        label.remove_prefix(length);
        if (ShowsNothing(c))
            continue;
        if (IsBlank(c)) {
            blank = true;
            continue;
        }
        if (blank && !key.empty())
            key += ' ';
        blank = false;
        Encode(Lower(c), key);
    }
    if (!key.empty() && key.back() == '.')
        key.pop_back();
    return key;
}

std::string VisibleSpelling(std::string_view label, std::size_t maxCharacters)
{
    std::string shown;
    std::size_t characters = 0;
    while (!label.empty()) {
        if (maxCharacters > 0 && characters == maxCharacters)
            return shown + "...";
        const auto [c, length] = Decode(label);
        if (ShowsNothing(c) || c == 0x00A0) {
            static constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                                       '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
            shown += "<U+";
            for (int shift = 12; shift >= 0; shift -= 4)
                shown += kHex[(c >> shift) & 0xF];
            shown += '>';
        } else {
            shown += ShownText(label.substr(0, length));
        }
        label.remove_prefix(length);
        ++characters;
    }
    return shown;
}

std::string NameKey(std::string_view name)
{
    std::string key;
    while (!name.empty()) {
        const auto [c, length] = Decode(name);
        name.remove_prefix(length);
        if (c == '(' || c == '[')
            break;
        if (c == 0xDF) {
            key += "ss";
        } else if (c == 0xC6 || c == 0xE6) {
            key += "ae";
        } else if (c == 0x152 || c == 0x153) {
            key += "oe";
        } else if (const char base = BaseLetter(c); base != '\0') {
            key += static_cast<char>(Lower(static_cast<unsigned char>(base)));
        } else if (IsLetterOrDigit(c)) {
            Encode(Lower(c), key);
        }
    }
    return key;
}

}  // namespace orvane::import
