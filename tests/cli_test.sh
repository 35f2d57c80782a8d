#!/bin/sh
# The command line's contract: exit statuses, messages and the report file.
set -u
cli=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # description, expected status, actual status
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: exit status $3, expected $2"
        failures=$((failures + 1))
    fi
}
contains() {  # description, file, text
    if ! grep -qF -- "$3" "$2"; then
        echo "FAIL: $1: '$3' not in:"; cat "$2"
        failures=$((failures + 1))
    fi
}

example=$root/examples/complete.txt
golden=$root/tests/data/complete/worked_example/report.txt

"$cli" complete -n 3 -m 4 "$example" >"$work/out" 2>"$work/err"
check "worked example" 0 $?
cmp -s "$work/out" "$golden" || { echo "FAIL: worked example differs from the golden report"; failures=$((failures + 1)); }

for run in "block -n 3 -m 4" "subsamples -n 3 -m 3 -h 2" "nested -n 3 -h 3 -m 2"; do
    design=${run%% *}
    # shellcheck disable=SC2086
    "$cli" $run "$root/examples/$design.txt" >"$work/out" 2>"$work/err"
    check "$design worked example" 0 $?
    cmp -s "$work/out" "$root/tests/data/$design/worked_example/report.txt" ||
        { echo "FAIL: $design worked example differs from the golden report"; failures=$((failures + 1)); }
done

"$cli" complete -n ' 3 ' -m '$4' --alpha 0.001 --effect intermediate --output "$work/saved.txt" "$example" >/dev/null 2>&1
check "sizes as the fields read them, --output" 0 $?
sed 's/$/\r/' "$golden" >"$work/crlf"
cmp -s "$work/saved.txt" "$work/crlf" || { echo "FAIL: --output is not the report with CR LF"; failures=$((failures + 1)); }

printf '1 2 3 4 5 6 1,5 8 9\n' >"$work/bad.txt"
"$cli" complete -n 3 -m 3 --output "$work/saved.txt" "$work/bad.txt" >"$work/out" 2>"$work/err"
check "bad token" 1 $?
contains "bad token message" "$work/err" "orvane-cli: analysis stopped: value 7 of $work/bad.txt is not a number: \"1,5\""
contains "partial report still printed" "$work/out" "      4  5  6  "
cmp -s "$work/saved.txt" "$work/crlf" || { echo "FAIL: a stopped run replaced the --output file"; failures=$((failures + 1)); }

"$cli" complete -n 3 -m 1 "$example" >"$work/out" 2>"$work/err"
check "m = 1" 1 $?
contains "zero degrees of freedom message" "$work/err" \
    "orvane-cli: analysis stopped: with 1 replication the error has 0 degrees of freedom: each treatment needs at least 2 replications"

"$cli" complete -n 3 -m 4 "$work/missing.txt" >/dev/null 2>"$work/err"
check "missing file" 1 $?
contains "missing file message" "$work/err" "cannot open"

for args in "" "bogus -n 3 -m 4 $example" "complete -n 3 $example" "complete -n 0 -m 4 $example" \
            "complete -n -3 -m 4 $example" "complete -n 5.0 -m 4 $example" "complete -n 3 -m 4 --alpha 0.05 $example" \
            "complete -n 3 -m 4 --effect huge $example" "complete -n 3 -m 4 --frobnicate $example" \
            "complete -n 3 -m 4"; do
    # shellcheck disable=SC2086
    "$cli" $args >/dev/null 2>"$work/err"
    check "usage error: '$args'" 2 $?
    contains "usage text for '$args'" "$work/err" "usage: orvane-cli DESIGN"
done

"$cli" split -n 3 -h 2 -m 4 "$root/examples/split.txt" >"$work/out" 2>"$work/err"
check "split worked example" 0 $?
cmp -s "$work/out" "$root/tests/data/split/worked_example/report.txt" || { echo "FAIL: split example differs from the golden report"; failures=$((failures + 1)); }
"$cli" split -n 3 -h 2 -m 4 --effect small "$root/examples/split.txt" >/dev/null 2>&1
check "split takes no --effect" 2 $?

"$cli" orthogonal -n 9 -w 3 -q 3 -m 4 -r 2 "$root/examples/orthogonal.txt" >"$work/out" 2>"$work/err"
check "orthogonal worked example" 0 $?
cmp -s "$work/out" "$root/tests/data/orthogonal/worked_example/report.txt" || { echo "FAIL: orthogonal example differs from the golden report"; failures=$((failures + 1)); }
"$cli" orthogonal -n 9 -w 5 -q 3 -m 4 -r 2 "$root/examples/orthogonal.txt" >/dev/null 2>"$work/err"
check "orthogonal with more factors than columns" 1 $?
contains "layout message" "$work/err" "orvane-cli: analysis stopped: not an orthogonal layout: 5 factors need at least as many columns"
sed '1s/^1 1 1 1/1 1 7 1/' "$root/examples/orthogonal.txt" >"$work/stray.txt"
"$cli" orthogonal -n 9 -w 3 -q 3 -m 4 -r 2 --alpha 0.01 "$work/stray.txt" >/dev/null 2>"$work/err"
contains "stray code warning" "$work/err" "orvane-cli: warning: treatment 1 has the code 7 in column 3"

"$cli" --help >"$work/out" 2>&1
check "--help" 0 $?
contains "--help lists designs" "$work/out" "complete (Randomized Complete Design): -n Number of Treatments, -m Number of Replications"
contains "--help lists sizes" "$work/out" "orthogonal (Orthogonal Design): -n Number of Treaments, -w Number of Factors"

"$cli" split -n 2 -h 2 -m 2 --effect small "$example" >/dev/null 2>"$work/err"
check "--effect to split" 2 $?
contains "--effect to split names the reason" "$work/err" "the Split Design has no effect-size threshold (--effect)"

for design in two-factor two-factor-block; do
    sizes=$(sed -n 's/^sizes //p' "$root/tests/data/$design/worked_example/case.txt")
    # shellcheck disable=SC2086
    set -- $sizes
    "$cli" "$design" -n "$1" -m "$2" -r "$3" "$root/examples/$design.txt" >"$work/out" 2>"$work/err"
    check "$design worked example" 0 $?
    cmp -s "$work/out" "$root/tests/data/$design/worked_example/report.txt" ||
        { echo "FAIL: $design worked example differs from the golden report"; failures=$((failures + 1)); }
done

printf '10 12 11 13\n15 14 16 17\n9 8 10\n' >"$work/short.txt"
"$cli" complete -n 3 -m 4 "$work/short.txt" >/dev/null 2>"$work/err"
contains "short file warning" "$work/err" "orvane-cli: warning: the file holds 11 numbers; this design reads 12 (3 treatments x 4 replications): the last one was taken as 0"
{ cat "$example"; echo "1 2 3"; } >"$work/long.txt"
"$cli" complete -n 3 -m 4 "$work/long.txt" >"$work/out" 2>"$work/err"
check "long file" 0 $?
cmp -s "$work/out" "$golden" || { echo "FAIL: a long file changed the report"; failures=$((failures + 1)); }
contains "long file warning" "$work/err" "orvane-cli: warning: 3 numbers after the last one this design reads (3 treatments x 4 replications) were not read"

# The accurate F of this fixture, 18.7236, is the exact rational calculation
# from the decimals of its data.
"$cli" complete -n 4 -m 25 "$root/tests/fixtures/lost_digits.txt" >/dev/null 2>"$work/err"
check "lost digits" 0 $?
contains "lost digits warning" "$work/err" "orvane-cli: warning: single precision lost digits: F of TREATMENTS is "
contains "lost digits accurate F" "$work/err" ", 18.724 computed accurately"

# Worked example: TREATMENTS SS 86 on 2 df, ERROR SS 12 on 9 df, F = 43 / (12/9) = 32.25.
"$cli" complete -n 3 -m 4 --further --json "$work/further.json" "$example" >"$work/out" 2>"$work/err"
check "further analyses" 0 $?
# Its exact p, (9/73.5)^4.5 = 7.8668e-5, is below a tenth of alpha where the report's approximation marks "*".
printf '%s\n' "orvane-cli: warning: the report marks TREATMENTS with * (p <= 0.001); its exact p is 7.8668e-05, p <= 0.0001, **" |
    cmp -s - "$work/err" || { echo "FAIL: the worked example warns otherwise:"; cat "$work/err"; failures=$((failures + 1)); }
head -n "$(wc -l <"$golden")" "$work/out" | cmp -s - "$golden" ||
    { echo "FAIL: --further changed the report"; failures=$((failures + 1)); }
contains "further title" "$work/out" "FURTHER ANALYSES"
contains "json design" "$work/further.json" '"design": "complete"'
contains "json F" "$work/further.json" '"F": 32.25'

# The comparisons' own threshold and Dunnett's control. Means 11.5, 15.5, 9,
# MSE 12/9 on 9 df, 4 a mean: LSD p of levels 1 and 3 is 2 pt(-3.0619, 9) =
# 0.01353 in R, so at 0.01 they share a letter; Dunnett's p of level 1
# against level 2 is 1 - pmvt(lower = -t, upper = t, df = 9, corr with 0.5)
# at t = 4 / sqrt(2 (12/9) / 4) in R's mvtnorm 1.1-3: 0.001578859689.
"$cli" complete -n 3 -m 4 --compare-alpha 0.01 --control 2 --json "$work/compare.json" "$example" >/dev/null 2>&1
check "--compare-alpha and --control" 0 $?
contains "compare_alpha" "$work/compare.json" '"compare_alpha": 0.01, "control": 2'
contains "interval level" "$work/compare.json" '"level": 0.99'
contains "letters at 0.01" "$work/compare.json" '"lsd": ["b", "a", "b"]'
contains "Dunnett against level 2" "$work/compare.json" '{"a": 2, "b": 1, "diff": -4, "lower": '
contains "Dunnett p" "$work/compare.json" '"p": 0.00157885968'
for bad in "--compare-alpha 0.02" "--compare-alpha 5%" "--control 0" "--control none"; do
    # shellcheck disable=SC2086
    "$cli" complete -n 3 -m 4 $bad "$example" >/dev/null 2>"$work/err"
    check "usage error $bad" 2 $?
    contains "usage error names $bad" "$work/err" "${bad#* }"
done
"$cli" complete -n 3 -m 4 --control 4 --further "$example" >/dev/null 2>"$work/err"
check "control beyond the levels" 1 $?
contains "control beyond the levels named" "$work/err" "--control 4: no factor compared has such a level"

# The designs the model computes make only their report's pairs without
# further analyses, and run as before.
for run in "latin-square -n 5 --alpha 0.01" "strip -n 3 -h 4 -m 3" "split-split -n 2 -h 3 -s 2 -m 3 --alpha 0.01"; do
    design=${run%% *}
    # shellcheck disable=SC2086
    "$cli" $run "$root/tests/data/$design/worked_example/data.txt" >"$work/out" 2>"$work/err"
    check "$design worked example" 0 $?
    cmp -s "$work/out" "$root/tests/data/$design/worked_example/report.txt" ||
        { echo "FAIL: $design worked example differs from the golden report"; failures=$((failures + 1)); }
done

# The multi-environment trial from its data file and from its table: one report.
met_golden=$root/tests/data/multi-environment/worked_example/report.txt
"$cli" multi-environment -n 8 -e 7 -m 3 "$root/examples/multi-environment.txt" >"$work/out" 2>"$work/err"
check "multi-environment data file" 0 $?
cmp -s "$work/out" "$met_golden" || { echo "FAIL: multi-environment example differs from the golden report"; failures=$((failures + 1)); }
"$cli" multi-environment --table "$root/examples/multi-environment.csv" --response yield --treatment variety \
    --environment year --block block >"$work/out" 2>"$work/err"
check "multi-environment table" 0 $?
cmp -s "$work/out" "$met_golden" || { echo "FAIL: multi-environment table differs from the golden report"; failures=$((failures + 1)); }
grep -v '^1997,B.,[0-9]*,Creso,' "$root/examples/multi-environment.csv" >"$work/no_creso.csv"
"$cli" multi-environment --table "$work/no_creso.csv" --response yield --treatment variety --environment year \
    --block block >"$work/out" 2>"$work/err"
check "multi-environment treatment absent from an environment" 1 $?
contains "absent treatment and environment named" "$work/err" "treatment 'Creso' is lost in every block of environment '1997'"
[ -s "$work/out" ] && { echo "FAIL: a refused multi-environment table wrote report lines"; failures=$((failures + 1)); }

# Labels are data: in the further analyses a label's control characters show
# as escapes, so none reaches the terminal and none forges a line. The same
# holds for an argument quoted in a message.
printf 'yield,variety\n' >"$work/hostile.csv"
for row in '10,"\033]0;owned\007"' '12,"\033]0;owned\007"' '15,"two\nTREATMENTS  99"' '14,"two\nTREATMENTS  99"' \
    '9,plain' '8,plain'; do
    printf "$row\\n" >>"$work/hostile.csv"
done
"$cli" complete --table "$work/hostile.csv" --response yield --treatment variety --further >"$work/out" 2>"$work/err"
check "hostile labels" 0 $?
contains "escaped escape and bell" "$work/out" '\x1b]0;owned\x07'
contains "escaped line break" "$work/out" 'two\nTREATMENTS  99'
"$cli" complete --table "$work/hostile.csv" --response yield --treatment variety --json "$work/hostile.json" \
    --output /dev/null >/dev/null 2>&1
contains "JSON escapes" "$work/hostile.json" '"label": "\u001b]0;owned\u0007"'
contains "JSON line break" "$work/hostile.json" '"label": "two\nTREATMENTS  99"'
LC_ALL=C grep -q "$(printf '[\001-\010\013-\037\177]')" "$work/out" "$work/err" &&
    { echo "FAIL: a control character reached the terminal"; failures=$((failures + 1)); }
grep -q '^TREATMENTS  99' "$work/out" && { echo "FAIL: a label forged a table row"; failures=$((failures + 1)); }
"$cli" complete -n "$(printf '\033[2J3\a')" -m 4 "$example" >/dev/null 2>"$work/err"
check "a size with control characters" 2 $?
contains "escaped argument" "$work/err" 'not a whole number: \x1b[2J3\x07'
LC_ALL=C grep -q "$(printf '[\001-\010\013-\037\177]')" "$work/err" &&
    { echo "FAIL: a control character of an argument reached the terminal"; failures=$((failures + 1)); }

# PlantGrowth 100000 higher: the report's single-precision sums cancel to a
# negative variance and it stops, but the further analyses and the JSON are
# still written from the double-precision model (SS 3.76634 by exact arithmetic).
printf '100004.17 100005.58 100005.18 100006.11 100004.50 100004.61 100005.17 100004.53 100005.33 100005.14
100004.81 100004.17 100004.41 100003.59 100005.87 100003.83 100006.03 100004.89 100004.32 100004.69
100006.31 100005.12 100005.54 100005.50 100005.37 100005.29 100004.92 100006.15 100005.80 100005.26
' >"$work/shifted.txt"
"$cli" complete -n 3 -m 10 --further --json "$work/shifted.json" "$work/shifted.txt" >"$work/out" 2>"$work/err"
check "stopped report with further analyses" 1 $?
contains "negative variance message" "$work/err" \
    "orvane-cli: analysis stopped: a variance came out negative (-97.09036255): the values' spread is below single precision at their size; subtract a constant near their mean from every value and run again"
contains "further analyses after a stop" "$work/out" "TREATMENTS   2  3.76634"
contains "json after a stop" "$work/shifted.json" '"source": "TREATMENTS", "ss": 3.76633'

# --transform: the report stays byte for byte and the further analyses are of
# log(y); a value the logarithm cannot take keeps the report whole, names the
# value and ends with status 1; an unknown name is a usage error.
"$cli" complete -n 3 -m 4 --transform log --further --json "$work/log.json" "$example" >"$work/out" 2>"$work/err"
check "--transform log" 0 $?
head -n "$(wc -l <"$golden")" "$work/out" | cmp -s - "$golden" ||
    { echo "FAIL: --transform changed the report"; failures=$((failures + 1)); }
contains "transformation note" "$work/out" "TRANSFORMED DATA: these further analyses are of log(y)"
contains "rank test text" "$work/out" "Kruskal-Wallis rank test of treatments: H = "
contains "json transform" "$work/log.json" '"transform": {"name": "log"}'
contains "json back-transformed" "$work/log.json" '"back_transformed_mean": '
contains "json rank test" "$work/log.json" '"rank_tests": {"kruskal_wallis": {"H": '
printf '0 12 11 13\n15 14 16 17\n9 8 10 9\n' >"$work/zero.txt"
"$cli" complete -n 3 -m 4 --transform log --further "$work/zero.txt" >"$work/out" 2>"$work/err"
check "log of 0" 1 $?
"$cli" complete -n 3 -m 4 "$work/zero.txt" 2>/dev/null | cmp -s - "$work/out" ||
    { echo "FAIL: a refused value changed the report"; failures=$((failures + 1)); }
contains "refused value named" "$work/err" \
    "warning: the further analyses could not be made: the log transformation needs values above 0, but number 1 of the data is 0"
"$cli" complete -n 3 -m 4 --transform cube "$example" >/dev/null 2>"$work/err"
check "unknown transformation" 2 $?
contains "unknown transformation named" "$work/err" "cube"
# Lost plots (examples/block-lost.txt: NA at value 7, * at value 13). Every
# figure is R's: lm(y ~ blk + trt) with sum contrasts, drop1(..., test = "F")
# for the Type III rows, predict() for the estimates, the least-squares means
# and their standard errors from L vcov L', Tukey-Kramer p from ptukey; the
# echo shows the single nearest the estimate, as it shows every value.
lost=$root/examples/block-lost.txt
"$cli" block -n 4 -m 5 "$lost" >"$work/lost.out" 2>"$work/err"
check "lost values in a block design" 0 $?
for line in "          30.2000007629395  [31.8244762420654]  29.7999992370605  31.3999996185303  28.6000003814697  " \
    "  value 7 (treatments 2, blocks 2): 31.8245" "  value 13 (treatments 3, blocks 3): 26.2063" \
    "2 values lost; degrees of freedom: ERROR 10 (2 lost), TOTAL 17 (2 lost)." \
    "      x2                            30.3649                  0.3079" \
    "      x4                            22.98                  0.2664" \
    "                               14.7604      4         3.6901      10.3958" \
    "                               118.3812      3         39.4604      111.1686**" \
    "                               3.5496      10         0.355" \
    "       x1                     2.66*  "; do
    contains "lost values report" "$work/lost.out" "$line"
done
[ -s "$work/err" ] && { echo "FAIL: 2 lost of 20 (10 %) warned: $(cat "$work/err")"; failures=$((failures + 1)); }
"$cli" block -n 4 -m 5 --further --json "$work/lost.json" "$lost" >"$work/out" 2>/dev/null
contains "lost values in JSON" "$work/lost.json" \
    '{"position": 13, "place": {"treatments": "3", "blocks": "3"}, "estimate": 26.2062937'
contains "lost values in the further analyses" "$work/out" "13        treatments 3, blocks 3   26.2063"
"$cli" block -n 3 -m 4 --further --json "$work/whole.json" "$root/examples/block.txt" >/dev/null 2>&1
grep -q '"missing"' "$work/whole.json" && { echo "FAIL: JSON of a run that lost nothing has missing"; failures=$((failures + 1)); }
sed 's/[*]/NA/' "$lost" >"$work/na.txt"
"$cli" block -n 4 -m 5 "$work/na.txt" >"$work/out" 2>/dev/null
cmp -s "$work/out" "$work/lost.out" || { echo "FAIL: NA and * give different reports"; failures=$((failures + 1)); }
# Each accepting design's worked example with one value lost: the place the
# run names for it and its estimate, R's predict() of the full model fitted to
# the rest (lm(y ~ t), y ~ A*B, y ~ k + A*B, y ~ k*M + S + M:S, y ~ r + c + t).
while IFS='|' read -r run value place; do
    design=${run%% *}
    awk -v lost="$value" '{ for (i = 1; i <= NF; i++) if (++c == lost) $i = "NA"; print }' \
        "$root/examples/$design.txt" >"$work/one_lost.txt"
    # shellcheck disable=SC2086
    "$cli" $run "$work/one_lost.txt" >"$work/out" 2>"$work/err"
    check "$design with a lost value" 0 $?
    contains "$design lost value's place and estimate" "$work/out" "  value $value ($place"
done <<'CASES'
complete -n 3 -m 4|6|treatments 2, replications 2): 16
two-factor -n 3 -m 2 -r 2|6|A 2, replications 1, B 2): 22
two-factor-block -n 3 -m 2 -r 2|6|A 2, B 1, blocks 2): 18.2
split -n 3 -h 2 -m 4|6|main-treatments 1, sub-treatments 2, blocks 2): 14.6667
latin-square -n 5|33|rows 2, columns 3, treatments 4): 30
CASES
printf '1 2 3\n4 NA 6\n7 8 9\n1 2 3\n' >"$work/lost_sub.txt"
"$cli" subsamples -n 2 -m 3 -h 2 "$work/lost_sub.txt" >"$work/out" 2>"$work/err"
check "lost value refused by subsamples" 1 $?
[ -s "$work/out" ] && { echo "FAIL: a refused lost value printed report lines"; failures=$((failures + 1)); }
contains "lost value refusal" "$work/err" "value 5 (line 2) of $work/lost_sub.txt is lost, and the Randomized Block Design with Subsamples cannot analyse lost values; the designs that can are the Randomized Complete Design (complete)"
printf '1 2 3\nNA NA NA\n7 8 9\n' >"$work/lost_all.txt"
"$cli" block -n 3 -m 3 "$work/lost_all.txt" >"$work/out" 2>"$work/err"
check "a treatment wholly lost" 1 $?
contains "wholly lost message" "$work/err" 'every value of treatments "2" is lost'
[ -s "$work/out" ] && { echo "FAIL: a wholly lost treatment printed report lines"; failures=$((failures + 1)); }

# The mixed model's choices reach the incomplete-block designs' runs.
"$cli" alpha-lattice -n 24 -k 4 -r 3 --ddf satterthwaite --json "$work/alpha.json" "$root/examples/alpha-lattice.txt" \
    >/dev/null 2>"$work/err"
check "alpha-lattice, Satterthwaite" 0 $?
contains "Satterthwaite's tests" "$work/alpha.json" '"method": "Satterthwaite"'
"$cli" augmented -c 4 -e 8 -m 3 --random-treatments --json "$work/aug.json" "$root/examples/augmented.txt" \
    >/dev/null 2>"$work/err"
check "augmented, random entries" 0 $?
contains "the entries' heritability" "$work/aug.json" '"heritability": {"standard":'

[ "$failures" -eq 0 ] && echo "command line: all checks passed"
exit "$failures"
