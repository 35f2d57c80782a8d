#!/bin/sh
# --charts: every chart of the run written offscreen into a folder made for
# it, as SVG or PNG, with the report unchanged, and failures that say why.
set -u
cli=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}

example=$root/examples/two-factor.txt
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$cli" two-factor -n 3 -m 2 -r 2 --charts "$work/charts/run" "$example" >"$work/out" 2>"$work/err" ||
    fail "--charts without a display: exit status $?: $(cat "$work/err")"
# The example's FACTOR A is marked "*" by the report where its exact p is below a tenth of alpha.
grep -v -F "orvane-cli: warning: the report marks FACTOR A with * (p <= 0.001)" "$work/err" >"$work/err.rest"
[ -s "$work/err.rest" ] && fail "--charts wrote to standard error: $(cat "$work/err")"
"$cli" two-factor -n 3 -m 2 -r 2 "$example" | cmp -s - "$work/out" || fail "--charts changed the report"
for chart in means-A means-B interaction residuals qq; do
    grep -q "<svg" "$work/charts/run/two-factor-$chart.svg" 2>/dev/null || fail "no two-factor-$chart.svg"
done

"$cli" complete -n 3 -m 4 --charts "$work/png" --charts-format png "$root/examples/complete.txt" >/dev/null 2>&1 ||
    fail "--charts-format png: exit status $?"
for chart in means-treatments residuals qq; do
    head -c 4 "$work/png/complete-$chart.png" 2>/dev/null | grep -q PNG || fail "no complete-$chart.png"
done
[ -e "$work/png/complete-interaction.png" ] && fail "an interaction chart for a one-factor design"

# A design the model computes: its factors' means, the interaction of the
# first two, residuals and Q-Q.
"$cli" split-split -n 2 -h 3 -s 2 -m 3 --charts "$work/ss" "$root/examples/split-split.txt" >/dev/null 2>&1 ||
    fail "split-split --charts: exit status $?"
for chart in means-main-treatments means-sub-treatments means-sub-sub-treatments interaction residuals qq; do
    grep -q "<svg" "$work/ss/split-split-$chart.svg" 2>/dev/null || fail "no split-split-$chart.svg"
done

# Lost plots: the residual charts plot the 18 values observed of 20.
"$cli" block -n 4 -m 5 --charts "$work/lost" "$root/examples/block-lost.txt" >/dev/null 2>&1 ||
    fail "lost values --charts: exit status $?"
for chart in residuals qq; do
    [ "$(grep -o '<circle' "$work/lost/block-$chart.svg" 2>/dev/null | wc -l)" = 18 ] ||
        fail "block-$chart.svg of lost values does not plot the 18 observed"
done

touch "$work/file"
"$cli" complete -n 3 -m 4 --charts "$work/file/charts" "$root/examples/complete.txt" >"$work/out" 2>"$work/err"
[ $? = 1 ] || fail "a file in the folder's way: exit status not 1"
grep -qF "orvane-cli: cannot make the chart folder $work/file/charts" "$work/err" || fail "no reason: $(cat "$work/err")"
cmp -s "$work/out" "$root/tests/data/complete/worked_example/report.txt" || fail "the report was not printed in full"

# A labelled table's level labels and response name reach the charts, escaped.
printf 'Yield & co (t/ha),variety\n10,early\n12,early\n15,"late\033[31m"\n14,"late\033[31m"\n' >"$work/labelled.csv"
printf '9,<wild & co>\n8,<wild & co>\n' >>"$work/labelled.csv"
"$cli" complete --table "$work/labelled.csv" --response 'yield & co (t/ha)' --treatment variety --charts "$work/labelled" \
    >/dev/null 2>"$work/err" || fail "charts of a labelled table: $(cat "$work/err")"
means=$work/labelled/complete-means-treatments.svg
for text in early 'late\x1b[31m' '&lt;wild &amp; co&gt;' 'Yield &amp; co (t/ha)'; do
    grep -qF -- "$text" "$means" || fail "'$text' not in the means chart"
done
grep -q '>x1<' "$means" && fail "the means chart numbers its levels x1, x2, ..."
grep -qF '<title>Yield &amp; co (t/ha) by treatments' "$means" || fail "the means chart's title: $(grep '<title>' "$means")"
grep -qF 'Fitted Yield &amp; co (t/ha)' "$work/labelled/complete-residuals.svg" || fail "no response name in the residuals chart"
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$means" ||
    fail "the means chart is not well-formed XML"

# A link planted under a chart's name is replaced, never written through; an
# input under a chart's name is refused.
mkdir "$work/planted"
echo victim >"$work/victim"
ln -s ../victim "$work/planted/complete-qq.svg"
"$cli" complete -n 3 -m 4 --charts "$work/planted" "$root/examples/complete.txt" >/dev/null 2>"$work/err" ||
    fail "charts beside a planted link: $(cat "$work/err")"
[ "$(cat "$work/victim")" = victim ] || fail "a chart was written through a planted link"
{ [ ! -L "$work/planted/complete-qq.svg" ] && grep -q "<svg" "$work/planted/complete-qq.svg"; } ||
    fail "the planted link was not replaced by the chart"
mkdir "$work/input"
cp "$root/examples/complete.txt" "$work/input/complete-qq.svg"
"$cli" complete -n 3 -m 4 --charts "$work/input" "$work/input/complete-qq.svg" >/dev/null 2>"$work/err"
[ $? = 1 ] || fail "a chart over the data file: exit status not 1"
grep -qF "it is the input $work/input/complete-qq.svg" "$work/err" || fail "no reason: $(cat "$work/err")"
cmp -s "$work/input/complete-qq.svg" "$root/examples/complete.txt" || fail "a chart replaced the data file"

mkdir "$work/pipes"
mkfifo "$work/pipes/complete-qq.svg"
timeout 60 "$cli" complete -n 3 -m 4 --charts "$work/pipes" "$root/examples/complete.txt" >/dev/null 2>"$work/err"
[ $? = 1 ] || fail "a pipe under a chart's name: exit status not 1"
grep -qF "cannot write $work/pipes/complete-qq.svg: it is not a plain file" "$work/err" || fail "no reason: $(cat "$work/err")"
[ -p "$work/pipes/complete-qq.svg" ] || fail "a chart replaced a pipe"

# A plan's map, handed on as the charts are, in each format; the book beside it.
for format in svg pdf png; do
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$cli" plan strip -n 2 -h 3 -m 2 --seed 1 \
        --levels "a=<b>&x,y" --output "$work/plan-$format.csv" --map "$work/plan.$format" >/dev/null 2>"$work/err" ||
        fail "plan --map .$format: exit status $?: $(cat "$work/err")"
    [ -s "$work/err" ] && fail "plan --map .$format wrote to standard error: $(cat "$work/err")"
done
grep -q "&lt;b&gt;&amp;x" "$work/plan.svg" || fail "plan --map .svg: a label not escaped, or not drawn"
head -c 5 "$work/plan.pdf" | grep -q "%PDF" || fail "plan --map .pdf: no PDF"
head -c 4 "$work/plan.png" | grep -q PNG || fail "plan --map .png: no PNG"
cmp -s "$work/plan-svg.csv" "$work/plan-png.csv" || fail "plan --map: the book depends on the map's format"
"$cli" plan block -n 3 -m 2 --output "$work/plan.csv" --map "$work/plan.txt" >/dev/null 2>"$work/err"
[ $? = 2 ] && grep -qF "a .svg, .pdf or .png file" "$work/err" || fail "plan --map .txt: $(cat "$work/err")"

# All or none: a map that cannot be written (its folder missing, a field too
# large to draw) leaves the book as it was and writes no plan beside it.
printf 'old book\n' >"$work/kept.csv"
"$cli" plan block -n 3 -m 2 --output "$work/kept.csv" --map "$work/missing/map.svg" >/dev/null 2>"$work/err"
[ $? = 1 ] && grep -qF "nothing written" "$work/err" || fail "plan, the map's folder missing: $(cat "$work/err")"
"$cli" plan complete -n 300 -m 300 --output "$work/kept.csv" --map "$work/huge.png" >/dev/null 2>"$work/err"
[ $? = 1 ] && grep -qF "more than a map is drawn" "$work/err" || fail "plan, a map too large: $(cat "$work/err")"
[ "$(cat "$work/kept.csv")" = "old book" ] || fail "a failed plan replaced the book"
[ -e "$work/kept.plan.json" ] || [ -e "$work/huge.png" ] && fail "a failed plan wrote its plan or its map"

# On paper: a field wider than the page tiled over numbered pages, every
# word inside its page, every plot's number on some page; the paper asked for.
if command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null; then
    "$cli" plan two-factor-block -n 4 -m 3 -r 3 --seed 2 --levels "a=NoTill long rows,Conventional,Strip-till,Ridge" \
        --title "Tillage and cultivar" --site "North field" --output "$work/tiled.csv" --map "$work/tiled.pdf" \
        >/dev/null 2>"$work/err" || fail "plan --map .pdf tiled: $(cat "$work/err")"
    pages=$(pdfinfo "$work/tiled.pdf" | awk '/^Pages:/ { print $2 }')
    [ "$pages" -gt 1 ] 2>/dev/null || fail "a field of 12 plots a row is on $pages A4 page(s)"
    pdfinfo "$work/tiled.pdf" | grep -q "Page size: *595.* x 84[12].* (A4)" || fail "the map is not on A4"
    inside() {
        pdftotext -bbox "$1" - | awk '
            /<page / { match($0, /width="[0-9.]+"/); w = substr($0, RSTART + 7, RLENGTH - 8) + 0
                       match($0, /height="[0-9.]+"/); h = substr($0, RSTART + 8, RLENGTH - 9) + 0 }
            /<word / { n = split($0, f, "\""); for (i = 1; i < n; i++) v[f[i]] = f[i + 1] + 0
                       if (v[" xMin="] < 0 || v[" yMin="] < 0 || v[" xMax="] > w || v[" yMax="] > h) { print; bad = 1 } }
            END { exit bad }' >"$work/outside" || fail "$1: words outside the page: $(head -3 "$work/outside")"
    }
    inside "$work/tiled.pdf"
    # Every design's map on A4, its labels long enough to wrap.
    for plan in "complete -n 6 -m 4" "block -n 7 -m 3" "subsamples -n 4 -m 3 -h 5" "nested -n 3 -h 4 -m 2" \
        "two-factor -n 3 -m 3 -r 2" "two-factor-block -n 3 -m 2 -r 2" "split -n 3 -h 3 -m 2" \
        "strip -n 3 -h 4 -m 2" "split-split -n 2 -h 3 -s 2 -m 2" "latin-square -n 9"; do
        design=${plan%% *}
        # shellcheck disable=SC2086
        "$cli" plan $plan --seed 4 --levels "$(case $design in two-factor* | strip) echo a ;; split*) echo main ;;
            *) echo treatment ;; esac)=$(awk -v n="${plan#* -n }" 'BEGIN { n += 0; for (i = 1; i <= n; i++)
            printf "%sVariety number %d of the trial", (i > 1 ? "," : ""), i }')" \
            --output "$work/a4-$design.csv" --map "$work/a4-$design.pdf" >/dev/null 2>"$work/err" ||
            fail "plan $plan on A4: $(cat "$work/err")"
        inside "$work/a4-$design.pdf"
    done
    pdftotext "$work/tiled.pdf" "$work/tiled.txt"
    for plot in $(awk -F, 'NR > 1 { print $1 }' "$work/tiled.csv"); do
        grep -qw "$plot" "$work/tiled.txt" || fail "plot $plot is on no page of the map"
    done
    grep -qF "Page 1 of $pages" "$work/tiled.txt" && grep -qF "Site: North field" "$work/tiled.txt" ||
        fail "the pages do not say their place, or the title block its site"
    "$cli" plan block -n 3 -m 2 --output "$work/a3.csv" --map "$work/a3.pdf" --paper a3 --landscape >/dev/null 2>&1
    pdfinfo "$work/a3.pdf" | grep -q "Page size: *119[01].* x 84[12]" || fail "--paper a3 --landscape: $(pdfinfo "$work/a3.pdf" | grep size)"
else
    echo "SKIP: the PDF map's pages (no pdftotext or pdfinfo)"
fi
# A PNG map for printing: 300 dots per inch (11811 per metre in its pHYs chunk).
od -A n -t x1 -j 0 -N 200 "$work/plan.png" | tr -d ' \n' | grep -q "7048597300002e2300002e23" ||
    fail "the PNG map is not 300 dpi"

# --export: handed over like --charts, the report unchanged, the charts
# beside a Markdown document; an unknown kind of file is a usage error.
mkdir "$work/export"
"$cli" two-factor -n 3 -m 2 -r 2 --export "$work/export/paper.md" "$example" >"$work/export/out" 2>"$work/err" ||
    fail "--export .md: exit status $?: $(cat "$work/err")"
"$cli" two-factor -n 3 -m 2 -r 2 "$example" | cmp -s - "$work/export/out" || fail "--export changed the report"
grep -q "^| FACTOR A | 2 | 93.17 |" "$work/export/paper.md" || fail "no table of variance analysis in the .md"
grep -q "<svg" "$work/export/paper-two-factor-qq.svg" 2>/dev/null || fail "no chart beside the .md"
"$cli" two-factor -n 3 -m 2 -r 2 --export "$work/export/paper.docx" "$example" >/dev/null 2>"$work/err"
[ $? = 2 ] || fail "--export .docx: exit status not 2"
grep -qF "needs the extension .html, .odt, .pdf, .tex or .md" "$work/err" || fail "no reason: $(cat "$work/err")"
cp "$example" "$work/export/data.md"
"$cli" two-factor -n 3 -m 2 -r 2 --export "$work/export/data.md" "$work/export/data.md" >/dev/null 2>"$work/err"
[ $? = 1 ] || fail "--export over the data file: exit status not 1"
cmp -s "$work/export/data.md" "$example" || fail "the export replaced the data file"

# The document is the accurate analysis; the report only as an appendix.
grep -q "^## Appendix" "$work/export/paper.md" && fail "the report in an export that did not ask for it"
"$cli" two-factor -n 3 -m 2 -r 2 --export "$work/export/appendix.md" --export-report --order-means mean "$example" \
    >/dev/null 2>"$work/err" || fail "--export-report: exit status $?: $(cat "$work/err")"
grep -q "^## Appendix: the program's report" "$work/export/appendix.md" || fail "no appendix with --export-report"
grep -q "^| 2 | 19.0 |" "$work/export/appendix.md" || fail "--order-means mean: level 2 (mean 19) not first"
# Data the transformation cannot take: no document, exit 1, as --json does.
printf '0 14 12 15 16 21 17 22 11 16 12 15\n' >"$work/zero.txt"
"$cli" two-factor -n 3 -m 2 -r 2 --transform log --export "$work/export/zero.html" "$work/zero.txt" \
    >/dev/null 2>"$work/err"
[ $? = 1 ] || fail "--export of data the log cannot take: exit status not 1"
grep -qF "no document of the log-transformed data" "$work/err" || fail "no reason: $(cat "$work/err")"
ls "$work/export" | grep -q zero && fail "--export wrote a document of data the log cannot take"

[ $failures = 0 ] && echo "all --charts checks passed"
[ $failures = 0 ]
