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

// Where a label from a file stands in a message or a report: long enough to
// tell levels apart, short enough that one label cannot flood the text.
constexpr std::size_t kShownLabel = 40;

// The length of the valid UTF-8 sequence starting at text[0], 0 when the
// bytes there are not one (overlong forms and surrogates included).
std::size_t Utf8SequenceLength(std::string_view text);

bool IsValidUtf8(std::string_view text);

// Whether one valid UTF-8 sequence is a noncharacter (U+FDD0 to U+FDEF,
// U+xFFFE and U+xFFFF).
bool IsNoncharacter(std::string_view sequence);

// The length of the control character at text[0]: 1 for C0 and DEL, 2 for a
// C1 (C2 80 to C2 9F in UTF-8, which terminals obey as they do ESC
// sequences), 0 for anything else.
std::size_t ControlLength(std::string_view text);

// Whether a control character (C0, DEL, C1) stands anywhere in the text.
bool HoldsControl(std::string_view text);

}  // namespace orvane
