#!/bin/sh
# The exported documents rendered as their readers render them, on A4 and US
# Letter: every word of every page inside the page (pdftotext -bbox), the
# LaTeX compiled by pdflatex without errors or overfull boxes wider than
# 1 pt, the ODT through LibreOffice and the HTML printed by Chromium. Labels
# are chosen to break each format (a LaTeX row's optional argument, scripts
# pdflatex lacks, a noncharacter, XML's specials) and long enough to push a
# pairwise table onto landscape pages. A tool that is missing skips its part.
set -u
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}
have() { command -v "$1" >/dev/null 2>&1; }

# Nine varieties, three plots each; two labels of 40 characters.
{
    echo "variety,yield"
    i=0
    for label in '[2pt] A' '*star' '[click](x)' 'αβ Ω −1 ≤ 5 µg' 'Кириллица' '中文' \
        "$(printf 'x\357\277\276y')" 'a & b <c> 50% {e} ~#_' \
        'Cultivar with a rather long name, forty' 'Another cultivar named at length, forty2'; do
        i=$((i + 1))
        for plot in 1 2 3; do
            echo "\"$label\",$((10 + i)).$((plot * 3))"
        done
    done
} >"$work/labels.csv"

# 100 treatments of 3 plots: a means table that runs over pages.
awk 'BEGIN { for (t = 1; t <= 100; t++) print 50 + t % 17, 51 + t % 13, 49 + t % 11 }' >"$work/hundred.txt"
hundred() {
    "$cli" complete -n 100 -m 3 "$work/hundred.txt" --export "$work/$1" >/dev/null 2>&1 || fail "--export $1 of 100 treatments: exit $?"
}
# $1 a PDF: the number of pages whose text holds $2.
pages_with() {
    pdftotext "$1" - 2>/dev/null | awk -v text="$2" 'BEGIN { RS = "\f" } index($0, text) { count++ } END { print count + 0 }'
}
# The means' header on every page the table runs over, and at most 30 pages.
header_repeats() {
    [ "$(pages_with "$1" "Tukey")" -ge 3 ] || fail "$2: the means table's header is not repeated on its pages"
    [ "$(pdfinfo "$1" | awk '/^Pages:/ { print $2 }')" -le 30 ] || fail "$2: 100 treatments make more than 30 pages"
}

export_to() {
    "$cli" complete --table "$work/labels.csv" --response yield --treatment variety --paper "$2" \
        --export "$work/$1" >/dev/null 2>"$work/$1.err" || fail "--export $1 --paper $2: exit $?: $(cat "$work/$1.err")"
}

# Every word box of every page inside it: $1 the PDF, $2 what made it.
words_inside() {
    pdftotext -bbox "$1" "$1.html" 2>/dev/null || {
        fail "$2: pdftotext cannot read $1"
        return
    }
    awk -v what="$2" '
        /<page / { match($0, /width="[0-9.]+"/); w = substr($0, RSTART + 7, RLENGTH - 8) + 0
                   match($0, /height="[0-9.]+"/); h = substr($0, RSTART + 8, RLENGTH - 9) + 0; pages++ }
        /<word / { words++
                   split($0, f, "\""); x0 = f[2] + 0; y0 = f[4] + 0; x1 = f[6] + 0; y1 = f[8] + 0
                   # A page turned by /Rotate (pdflscape) gives its words in the turned frame.
                   upright = x1 <= w + 0.5 && y1 <= h + 0.5; turned = x1 <= h + 0.5 && y1 <= w + 0.5
                   if (x0 < 0 || y0 < 0 || !(upright || turned)) { bad++; if (bad <= 3) print "  off the page " pages ": " $0 } }
        END { if (pages == 0 || words == 0) { print what ": no pages or words"; exit 1 }
              if (bad > 0) { print what ": " bad " words off the page"; exit 1 } }' "$1.html" ||
        fail "$2: words off the page"
}

if have pdftotext; then
    for paper in a4 letter; do
        export_to "$paper.pdf" "$paper"
        words_inside "$work/$paper.pdf" "PDF on $paper"
    done
    pdfinfo "$work/letter.pdf" 2>/dev/null | grep -q "612 x 792" || fail "the Letter PDF is not 612 x 792 points"
    hundred hundred.pdf
    header_repeats "$work/hundred.pdf" "PDF of 100 treatments"
    # A narrow text column wraps its labels at blanks and hyphens, never
    # inside a word: the split plot's cell means and SED tables.
    "$cli" split -n 3 -h 2 -m 4 "$(dirname "$0")/../examples/split.txt" --export "$work/split.pdf" >/dev/null 2>&1 ||
        fail "--export split.pdf: exit $?"
    if pdftotext -raw "$work/split.pdf" - 2>/dev/null | grep -Eq 'treatmen$|^ts( |$)'; then
        fail "the split plot's PDF breaks a word inside: $(pdftotext -raw "$work/split.pdf" - | grep -E -m1 -B1 '^ts( |$)')"
    fi
else
    echo "SKIP: pdftotext missing, the PDF pages are not checked"
fi

if have pdflatex; then
    for paper in a4 letter; do
        mkdir -p "$work/tex-$paper"
        ( cd "$work/tex-$paper" && "$cli" complete --table "$work/labels.csv" --response yield --treatment variety \
            --paper "$paper" --export doc.tex >/dev/null 2>&1 ) || fail "--export doc.tex --paper $paper"
        ( cd "$work/tex-$paper" && pdflatex -interaction=nonstopmode -halt-on-error doc.tex >/dev/null 2>&1 ) ||
            fail "pdflatex stopped on the $paper export: $(grep -m 3 -A 2 '^!' "$work/tex-$paper/doc.log")"
        overfull=$(awk '/^Overfull \\hbox/ { gsub(/[()pt]/, "", $3); if ($3 + 0 > 1) print }' "$work/tex-$paper/doc.log")
        [ -z "$overfull" ] || fail "LaTeX on $paper: overfull boxes: $(echo "$overfull" | head -3)"
        if have pdftotext; then words_inside "$work/tex-$paper/doc.pdf" "LaTeX on $paper"; fi
    done
else
    echo "SKIP: pdflatex missing, the LaTeX export is not compiled"
fi

if have libreoffice && have pdftotext; then
    export_to letter.odt letter
    hundred hundred.odt
    HOME=$work libreoffice --headless --convert-to pdf --outdir "$work/odt" "$work/letter.odt" "$work/hundred.odt" \
        >/dev/null 2>&1 || fail "LibreOffice cannot convert the ODT"
    header_repeats "$work/odt/hundred.pdf" "ODT of 100 treatments"
    words_inside "$work/odt/letter.pdf" "ODT in LibreOffice on letter"
    pdfinfo "$work/odt/letter.pdf" 2>/dev/null | grep -q "612 x 792" || fail "the Letter ODT is not printed on Letter"
    # The wide pairwise table turned to a landscape page.
    pdfinfo -f 1 -l 99 "$work/odt/letter.pdf" 2>/dev/null | grep -q "size: *792 x 612" ||
        fail "no landscape page in the ODT for its wide table"
else
    echo "SKIP: libreoffice or pdftotext missing, the ODT pages are not checked"
fi

browser=
for name in chromium chromium-browser google-chrome; do have "$name" && browser=$name && break; done
if [ -n "$browser" ] && have pdftotext; then
    export_to a4.html a4
    HOME=$work "$browser" --headless --no-sandbox --disable-gpu --no-pdf-header-footer \
        --print-to-pdf="$work/html.pdf" "file://$work/a4.html" >/dev/null 2>&1 || fail "$browser cannot print the HTML"
    words_inside "$work/html.pdf" "HTML printed on A4"
else
    echo "SKIP: chromium or pdftotext missing, the printed HTML is not checked"
fi

[ "$failures" -eq 0 ] || exit 1
echo "export pages: every check passed"
