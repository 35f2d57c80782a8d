#!/bin/sh
# The multi-environment trial's further analyses end to end: --further,
# --json and --export (Markdown, HTML) of the durum wheat trial
# (tests/data/multi-environment/durum_wheat.tsv as a data file: year, then
# variety, then block, each sorted as R sorts them). The figures are R's,
# by the calls cited in multi_environment_test.cpp, as each output rounds
# them.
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
has() {  # description, file, extended regular expression
    grep -qE -- "$3" "$2" || fail "$1: /$3/ not in $2"
}

tail -n +2 "$root/tests/data/multi-environment/durum_wheat.tsv" | LC_ALL=C sort -k1,1 -k4,4 -k2,2 |
    awk '{ row = row " " $5 } NR % 3 == 0 { print substr(row, 2); row = "" }' >"$work/durum.txt"
run="multi-environment -n 8 -e 7 -m 3"

# shellcheck disable=SC2086
"$cli" $run --further --json "$work/durum.json" "$work/durum.txt" >"$work/out" 2>"$work/err" ||
    fail "--further --json: exit status $?: $(cat "$work/err")"
# aov within 1996: error MS 0.161781 on 14 df, F 3.36316, p 0.02546
has "environment alone" "$work/out" '^E1 +5\.85167 +0\.161781 +14 +6\.8736 +3\.36316 +0\.02546$'
has "Bartlett" "$work/out" "chi-square = 8\.66999 with 6 df, p = 0\.193"
has "more than 3" "$work/out" "3\.82116 times the smallest: more than 3"
# TREATMENTS against the interaction (F 2.49929) and the pooled error (11.0824)
has "combined, fixed" "$work/out" '^TREATMENTS +7 +11\.5437 +1\.6491 +2\.49929 +0\.03058 +\* +TREATMENTS x ENVIRONMENTS +11\.0824 +2\.978e-10$'
has "stability" "$work/out" '^1 +6\.41333 +0\.627368 +0\.128319 +0\.03364'
has "ranks" "$work/out" "^Ranks of the treatments by mean and by each stability statistic$"
has "AMMI" "$work/out" '^IPCA1 +2\.47646 +18\.3986 +12 '
has "which won where" "$work/out" '^E2 +3$'
has "vertices" "$work/out" "vertices \(counterclockwise\): 2, 7, 3, 5, 1\."
has "json fixed" "$work/durum.json" '"F_fixed": 11\.08235'
has "json environments" "$work/durum.json" '"environments": \[$'
has "json winners" "$work/durum.json" '"which_won_where": \{"vertices": \["2", "7", "3", "5", "1"\]'

for format in md html; do
    # shellcheck disable=SC2086
    "$cli" $run --export "$work/durum.$format" "$work/durum.txt" >/dev/null 2>"$work/err" ||
        fail "--export .$format: exit status $?: $(cat "$work/err")"
    for title in "Each environment alone" "Combined analysis of variance" "Cell means" "Stability of the treatments" \
        "Ranks of the treatments" "AMMI: the treatments x environments" "AMMI scores" "Which won where"; do
        has "$format $title" "$work/durum.$format" "Table [0-9]+\. $title"
    done
done
has "md fixed F" "$work/durum.md" '^\| TREATMENTS \| 7 \| .* \| 11\.08 \| \\?< 0\.0001 \|$'

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "multi-environment outputs: all passed"
