#!/bin/sh
# A design's facts are fields of its catalogue entry: no design's id stands
# as a string literal in the product code outside designs/ (the catalogue
# and the designs' own files) and the files allowed below. Every literal
# outside comments is compared whole, so "block" as a book's column is
# found as the block design would be, and so is every use of a constant
# that names an id (kAugmentedId = "augmented"); the allow-list names each
# file and the ids it may hold, and why, and holds nothing more.
set -u
root=$1
cd "$root" || exit 1
folders="app ui cli import planning export charts packaging model speed stats"

# The ids, as the catalogue's entries open: {"complete", kOneFactor, "...",
ids=$(sed -n 's/^ *{"\([a-z-]*\)", k[A-Z][A-Za-z]*, "[^"]*",.*/\1/p' designs/catalogue.cpp)
if [ -z "$ids" ]; then
    echo "FAIL: no design ids found in designs/catalogue.cpp (has the entries' form changed?)"
    exit 1
fi

# Constants that name an id, anywhere in the product code: "NAME ID".
alternatives=$(printf '%s\n' "$ids" | paste -sd'|' -)
# shellcheck disable=SC2086
named=$(grep -rhoE "k[A-Z][A-Za-z0-9_]* = \"($alternatives)\"" --include='*.cpp' --include='*.h' $folders designs |
    sed 's/ = "\(.*\)"$/ \1/' | sort -u)

# FILE ID...: the ids that file may name.
allowed=$(cat <<'ALLOWED'
model/runs/latin_square.cpp latin-square
model/runs/strip.cpp strip
model/runs/split_split.cpp split-split
model/fits/orthogonal.cpp orthogonal
model/fits/split_mixed.cpp split
model/fits/multi_environment.h multi-environment
model/runs/multi_environment_run.cpp multi-environment
model/fits/incomplete_blocks.h alpha-lattice augmented
model/fits/incomplete_blocks.cpp alpha-lattice augmented
model/runs/incomplete_blocks_run.cpp alpha-lattice augmented
model/outputs/incomplete_blocks_output.cpp augmented
# Each environment of a trial is analysed as the block design it is.
model/fits/multi_environment.cpp block
# Not the design: a table's role and a book's column, the noun of a sentence.
import/guess_roles.cpp block
planning/plan.cpp block
planning/incomplete_blocks.cpp block
ui/plan_window.cpp block
ALLOWED
)

files=$(find $folders -name '*.cpp' -o -name '*.h' | sort)
# shellcheck disable=SC2086
found=$(printf '%s\n' "$ids" | ALLOWED=$allowed NAMED=$named awk '
    FNR == 1 && NR != FNR { inBlock = 0; rawEnd = "" }
    NR == FNR { id["\"" $0 "\""] = 1; next }
    FNR == 1 && !listed {
        listed = 1
        n = split(ENVIRON["ALLOWED"], line, "\n")
        for (i = 1; i <= n; ++i) {
            if (line[i] ~ /^#/ || line[i] == "") continue
            m = split(line[i], word, " ")
            for (j = 2; j <= m; ++j) { ok[word[1], "\"" word[j] "\""] = 1; entry[word[1] " " word[j]] = 1 }
        }
        n = split(ENVIRON["NAMED"], line, "\n")
        for (i = 1; i <= n; ++i)
            if (split(line[i], word, " ") == 2) named[word[1]] = "\"" word[2] "\""
    }
    function check(literal, shown) {
        if ((FILENAME, literal) in ok)
            used[FILENAME " " substr(literal, 2, length(literal) - 2)] = 1
        else
            print FILENAME ":" FNR ": " shown " names a design; use its catalogue entry"
    }
    {
        text = $0
        # Nothing to tokenize: no literal, no comment opened or closed, no named id.
        if (!inBlock && rawEnd == "" && index(text, "\"") == 0 && index(text, "/*") == 0) {
            quick = 1
            for (name in named) if (index(text, name)) quick = 0
            if (quick) next
        }
        i = 1; len = length(text)
        while (i <= len) {
            if (rawEnd != "") {
                k = index(substr(text, i), rawEnd)
                if (k == 0) { i = len + 1; continue }
                i += k - 1 + length(rawEnd); rawEnd = ""; continue
            }
            if (inBlock) {
                k = index(substr(text, i), "*/")
                if (k == 0) { i = len + 1; continue }
                i += k + 1; inBlock = 0; continue
            }
            c = substr(text, i, 1); two = substr(text, i, 2)
            if (two == "//") break
            if (two == "/*") { inBlock = 1; i += 2; continue }
            if (c == "\"" && i > 1 && substr(text, i - 1, 1) == "R") {
                k = index(substr(text, i + 1), "(")
                rawEnd = ")" substr(text, i + 1, k - 1) "\""
                i += k + 1; continue
            }
            if (c == "\"" || c == "\047") {
                # A quote after a digit or letter separates digits (10\0470000).
                if (c == "\047" && i > 1 && substr(text, i - 1, 1) ~ /[0-9A-Za-z_]/) { ++i; continue }
                j = i + 1
                while (j <= len && substr(text, j, 1) != c) j += substr(text, j, 1) == "\\" ? 2 : 1
                literal = substr(text, i, j - i + 1)
                if (c == "\"" && (literal in id)) check(literal, literal)
                i = j + 1; continue
            }
            if (c ~ /[A-Za-z_]/) {
                match(substr(text, i), /^[A-Za-z0-9_]+/)
                word1 = substr(text, i, RLENGTH)
                if (word1 in named) check(named[word1], word1 " (" named[word1] ")")
                i += RLENGTH; continue
            }
            ++i
        }
    }
    END {
        for (e in entry)
            if (!(e in used)) print "the list allows " e ", which that file no longer names: take it off the list"
    }' - $files)

if [ -n "$found" ]; then
    printf '%s\n' "$found" | sed 's/^/FAIL: /'
    exit 1
fi
echo "no design's id outside the catalogue and the designs' own files"
