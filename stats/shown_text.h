// Labels, file names and tokens come from files and are shown to people:
// whatever their bytes, what reaches a terminal, a message or a text output
// must not move the cursor, ring, forge a line or break the encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// The text with control characters (C0, DEL, C1), noncharacters (U+FFFE,
// U+FFFF, ...) and bytes that are not
// valid UTF-8 shown as escapes: \n, \r, \t and \\ by name, others as \xNN.
// With maxCharacters > 0, a longer text is cut to that many characters and
// ends in "...", so one hostile label cannot flood a message.
std::string ShownText(std::string_view text, std::size_t maxCharacters = 0);

// The length of the valid UTF-8 sequence starting at text[0], 0 when the
// bytes there are not one (overlong forms and surrogates included).
std::size_t Utf8SequenceLength(std::string_view text);

bool IsValidUtf8(std::string_view text);

// Whether one valid UTF-8 sequence is a noncharacter (U+FDD0 to U+FDEF,
// U+xFFFE and U+xFFFF).
bool IsNoncharacter(std::string_view sequence);

}  // namespace orvane
