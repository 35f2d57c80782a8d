// How labels are compared for spellings that a reader takes for one: case,
// blanks and a trailing dot apart, and characters that show nothing. Also
// the keys of column names, which the role guess compares without accents.
#pragma once

#include <string>
#include <string_view>

namespace orvane::import {

// Invisible format characters that never belong at a label's edge (byte-order
// mark, zero-width space, word joiner, direction marks) and the no-break
// space: the bytes of the one at the start of `text`, 0 when there is none.
std::size_t EdgeMarkLength(std::string_view text);
// The same for the one that ends `text`.
std::size_t TrailingEdgeMarkLength(std::string_view text);

// The label as a reader compares it: letters in lower case (Unicode's simple
// mapping), runs of blanks as one space, no trailing dot, no format
// character that shows nothing (those of EdgeMarkLength, zero-width joiners,
// the soft hyphen). Two labels of one key differ only in how they are typed.
std::string SpellingKey(std::string_view label);

// The label with its invisible characters named ("A<U+200B>B"), so that two
// spellings a message tells apart look apart; at most `maxCharacters` shown.
std::string VisibleSpelling(std::string_view label, std::size_t maxCharacters);

// A column name as the role guess matches it: letters and digits only, in
// lower case and without accents, before any bracket: "Yield (t/ha)",
// "yield_t" and "YIELD" read "yield..."; "Répétition" reads "repetition".
std::string NameKey(std::string_view name);

}  // namespace orvane::import
