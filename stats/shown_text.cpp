#include "stats/shown_text.h"

#include <cstdio>

namespace orvane {

std::size_t Utf8SequenceLength(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // RFC 3629's table of well-formed sequences
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

bool IsValidUtf8(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

bool IsNoncharacter(std::string_view sequence)
{
    // U+FDD0 to U+FDEF, and the last two code points of every plane: XML and
    // SVG readers refuse them, and no text means anything by them.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    if (sequence.size() == 3)
        return (byte(0) == 0xEF && byte(1) == 0xB7 && byte(2) >= 0x90 && byte(2) <= 0xAF) ||
               (byte(0) == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE);
    return sequence.size() == 4 && (byte(1) & 0x0F) == 0x0F && byte(2) == 0xBF && byte(3) >= 0xBE;
}

std::size_t ControlLength(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x20 || lead == 0x7F)
        return 1;
    if (lead == 0xC2 && text.size() > 1 && static_cast<unsigned char>(text[1]) >= 0x80 &&
        static_cast<unsigned char>(text[1]) < 0xA0)
        return 2;
    return 0;
}

bool HoldsControl(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ControlLength(text.substr(i)) > 0)
            return true;
    }
    return false;
}

std::string ShownText(std::string_view text, std::size_t maxCharacters)
{
    std::string shown;
    std::size_t characters = 0;
    while (!text.empty()) {
        if (maxCharacters > 0 && characters == maxCharacters) {
            shown += "...";
            break;
        }
        const auto lead = static_cast<unsigned char>(text.front());
        std::size_t length = Utf8SequenceLength(text);
        const bool control = ControlLength(text) > 0;
        if (length > 1 && !control && !IsNoncharacter(text.substr(0, length))) {
            shown.append(text.substr(0, length));
        } else if (length == 1 && !control && lead != '\\') {
            shown += text.front();
        } else if (lead == '\n' || lead == '\r' || lead == '\t' || lead == '\\') {
            shown += '\\';
            shown += lead == '\n' ? 'n' : lead == '\r' ? 'r' : lead == '\t' ? 't' : '\\';
        } else {
            if (length == 0)
                length = 1;
            for (std::size_t i = 0; i < length; ++i) {
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[i]));
                shown += escape;
            }
        }
        text.remove_prefix(length);
        ++characters;
    }
    return shown;
}

}  // namespace orvane
