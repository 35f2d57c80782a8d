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
[ -s "$work/err" ] && fail "--charts wrote to standard error: $(cat "$work/err")"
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

touch "$work/file"
"$cli" complete -n 3 -m 4 --charts "$work/file/charts" "$root/examples/complete.txt" >"$work/out" 2>"$work/err"
[ $? = 1 ] || fail "a file in the folder's way: exit status not 1"
grep -qF "orvane-cli: cannot make the chart folder $work/file/charts" "$work/err" || fail "no reason: $(cat "$work/err")"
cmp -s "$work/out" "$root/tests/data/complete/worked_example/report.txt" || fail "the report was not printed in full"

[ $failures = 0 ] && echo "all --charts checks passed"
[ $failures = 0 ]
