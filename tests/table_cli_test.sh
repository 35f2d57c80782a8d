#!/bin/sh
# Labelled tables through the command line: the report is the positional
# file's, a table failing its checks is exit 1 with the reason and no report
# line, and mixing a data file with a table is a usage error.
set -u
cli=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
ex=$root/examples

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

same() {
    name=$1 positional=$2
    shift 2
    "$cli" "$@" >"$work/table" 2>"$work/err" || fail "$name: exit status $?: $(cat "$work/err")"
    # shellcheck disable=SC2086
    "$cli" $positional >"$work/positional" 2>/dev/null
    cmp -s "$work/table" "$work/positional" || fail "$name: the report differs from the positional file's"
}

# NAME STATUS REASON COMMAND...: standard output must stay empty.
refused() {
    name=$1 status=$2 reason=$3
    shift 3
    "$cli" "$@" >"$work/out" 2>"$work/err"
    actual=$?
    [ "$actual" = "$status" ] || fail "$name: exit status $actual, expected $status"
    [ -s "$work/out" ] && fail "$name: report lines were printed"
    grep -qF -- "$reason" "$work/err" || fail "$name: no '$reason' in: $(cat "$work/err")"
}

same "block" "block -n 3 -m 4 $ex/block.txt" \
    block --table "$ex/block.csv" --response Yield --treatment nitrogen --block block
same "two-factor, semicolons, sizes that agree" "two-factor -n 3 -m 2 -r 2 --alpha 0.01 $ex/two-factor.txt" \
    two-factor -n 3 -r 2 --alpha 0.01 --table "$ex/two-factor.csv" --response yield --a variety --b irrigation
printf 'A;B;C;D;y\n' >"$work/l9.csv"
while read -r a b c d y1 y2; do
    printf '%s;%s;%s;%s;%s\n%s;%s;%s;%s;%s\n' "$a" "$b" "$c" "$d" "$y1" "$a" "$b" "$c" "$d" "$y2"
done <"$ex/orthogonal.txt" >>"$work/l9.csv"
same "orthogonal" "orthogonal -n 9 -w 3 -q 3 -m 4 -r 2 $ex/orthogonal.txt" \
    orthogonal --table "$work/l9.csv" --response y --factors A,B,C --columns D
# The three designs the model computes, from their examples as shuffled
# tables (sorted by the response): level numbers by sorted labels.
awk 'NR <= 5 { for (j = 1; j <= NF; j++) t[NR, j] = $j }
     NR > 5 { for (j = 1; j <= NF; j++) print NR - 5 "," j ",T" t[NR - 5, j] "," $j }' "$ex/latin-square.txt" |
    sort -t, -k4,4n -k2,2 | { echo "row,column,treatment,y"; cat; } >"$work/latin.csv"
same "latin-square" "latin-square -n 5 --alpha 0.01 $ex/latin-square.txt" latin-square --alpha 0.01 \
    --table "$work/latin.csv" --response y --row row --column column --treatment treatment --sort-levels
awk '{ for (j = 1; j <= NF; j++) { i = NR - 1; print int(i / 4) + 1 "," i % 4 + 1 "," j "," $j } }' \
    "$ex/strip.txt" | sort -t, -k4,4n -k3,3 | { echo "A,B,block,yield"; cat; } >"$work/strip.csv"
same "strip" "strip -n 3 -h 4 -m 3 $ex/strip.txt" \
    strip --table "$work/strip.csv" --response yield --a A --b B --block block --sort-levels
awk '{ for (j = 1; j <= NF; j++) { i = NR - 1; print int(i / 6) + 1 "," int(i / 2) % 3 + 1 "," i % 2 + 1 "," j "," $j } }' \
    "$ex/split-split.txt" | sort -t, -k5,5n -k4,4 | { echo "main,sub,subsub,block,y"; cat; } >"$work/ss.csv"
same "split-split" "split-split -n 2 -h 3 -s 2 -m 3 --alpha 0.01 $ex/split-split.txt" split-split --alpha 0.01 \
    --table "$work/ss.csv" --response y --main main --sub sub --subsub subsub --block block --sort-levels
sed 's/^1,1,T1,/1,1,T2,/' "$work/latin.csv" >"$work/not-latin.csv"
refused "not a Latin square" 1 "treatment 2 is twice in row 1" latin-square \
    --table "$work/not-latin.csv" --response y --row row --column column --treatment treatment --sort-levels

refused "data file and table" 2 "DATAFILE excludes --table" \
    block --table "$ex/block.csv" --response yield --treatment nitrogen --block block "$ex/block.txt"
refused "a role not named" 2 "--block is required" block --table "$ex/block.csv" --response yield --treatment nitrogen
refused "a role without a table" 2 "--treatment requires --table" block -n 3 -m 4 --treatment t "$ex/block.txt"
refused "a size that disagrees" 1 "-m 5 disagrees with the table, which has 4 blocks" \
    block -m 5 --table "$ex/block.csv" --response yield --treatment nitrogen --block block
head -n 12 "$ex/block.csv" >"$work/short.csv"
refused "a missing cell" 1 "treatment 'N100' in block '4', absent from the table, is lost" \
    subsamples --table "$work/short.csv" --response yield --treatment nitrogen --block block
sed 's/^5,N50,2,15$/5,N50,2,n\/a/' "$ex/block.csv" >"$work/bad.csv"
refused "not a number" 1 "bad.csv, line 6, column 'yield': 'n/a' is not a number" \
    block --table "$work/bad.csv" --response yield --treatment nitrogen --block block
refused "no such column" 1 "has no column 'weight' for the response" \
    block --table "$ex/block.csv" --response weight --treatment nitrogen --block block
refused "a sheet of a CSV file" 1 "no spreadsheet" \
    block --table "$ex/block.csv" --sheet S --response yield --treatment nitrogen --block block
refused "no such file" 1 "cannot open $work/none.csv" \
    block --table "$work/none.csv" --response yield --treatment nitrogen --block block

# Labels of one level spelled two ways: refused naming both, or one level
# with --merge-case, whose report is the one-spelling table's; a byte-order
# mark before a label is no part of it.
awk -F, 'NR == 5 { $2 = "n0" } 1' OFS=, "$ex/block.csv" >"$work/case.csv"
refused "labels differing in case" 1 \
    "treatment 'n0' (line 5, 1 plot) and 'N0' (lines 2, 8, 11, 3 plots): spell them alike or use --merge-case (--exact-case" \
    block --table "$work/case.csv" --response yield --treatment nitrogen --block block
same "labels differing in case, merged" "block -n 3 -m 4 $ex/block.txt" \
    block --table "$work/case.csv" --response yield --treatment nitrogen --block block --merge-case
awk -F, 'NR == 5 { $2 = "\357\273\277" $2 } 1' OFS=, "$ex/block.csv" >"$work/bom.csv"
same "a byte-order mark before a label" "block -n 3 -m 4 $ex/block.txt" \
    block --table "$work/bom.csv" --response yield --treatment nitrogen --block block
# Genotypes AA, Aa, aa are three levels with --exact-case.
printf 'g,b,y\nAA,1,1\nAa,1,2\naa,1,3\nAA,2,4\nAa,2,7\naa,2,6\n' >"$work/genotypes.csv"
"$cli" block --table "$work/genotypes.csv" --response y --treatment g --block b --exact-case >"$work/out" 2>"$work/err" ||
    fail "--exact-case: $(cat "$work/err")"
grep -qF "There are 3 treatments, 2 blocks." "$work/out" || fail "--exact-case: not three genotypes"
refused "--merge-case with --exact-case" 2 "excludes" \
    block --table "$work/genotypes.csv" --response y --treatment g --block b --exact-case --merge-case
# A label that matches is the control before a level number: doses 0, 50, 100.
printf 'dose,y\n0,1\n50,2\n100,4\n0,2\n50,3\n100,6\n0,1.5\n50,2.5\n100,5\n' >"$work/doses.csv"
"$cli" complete --table "$work/doses.csv" --response y --treatment dose --control 50 --json "$work/doses.json" \
    >/dev/null 2>"$work/err" || fail "--control 50 among doses: $(cat "$work/err")"
grep -qF '"control": 2' "$work/doses.json" || fail "--control 50 among doses: not the level labelled 50"
"$cli" complete --table "$work/doses.csv" --response y --treatment dose --control 3 --json "$work/doses.json" \
    >/dev/null 2>"$work/err" || fail "--control 3 among doses: $(cat "$work/err")"
grep -qF '"control": 3' "$work/doses.json" || fail "--control 3 among doses: not the third level"

# Labels are data: bytes that are not UTF-8 are refused, control bytes reach
# no terminal, and a point beside a decimal comma is not guessed at.
raw() {
    name=$1 bytes=$2
    LC_ALL=C grep -q "$bytes" "$work/err" && fail "$name: raw bytes in the message: $(cat "$work/err")"
}
printf 't,y\na,1\n\377,2\n' >"$work/latin1.csv"
refused "a label not UTF-8" 1 "latin1.csv, line 3, column 't': the label '\\xff' is not valid UTF-8" \
    complete --table "$work/latin1.csv" --response y --treatment t --json "$work/out.json"
raw "a label not UTF-8" "$(printf '\377')"
[ -e "$work/out.json" ] && fail "a label not UTF-8: JSON written"
printf 'N,B,Yield\n\033[2Jx,1,1\nb,2,2\n' >"$work/escape.csv"
refused "a label with an escape sequence" 1 "treatment '\\x1b[2Jx' in block '2', absent from the table, is lost" \
    subsamples --table "$work/escape.csv" --response Yield --treatment N --block B
raw "a label with an escape sequence" "$(printf '\033')"
printf 't;y\na;1.234\na;12,5\n' >"$work/points.csv"
refused "a point beside a decimal comma" 1 "line 2, column 'y': '1.234' has a point, but line 3 has '12,5'" \
    complete --table "$work/points.csv" --response y --treatment t

# A planned field book, its responses filled in from the positional file,
# gives that file's report; its level labels are checked before it is written.
"$cli" plan block -n 3 -m 4 --seed 11 --serpentine --output "$work/plan.csv" >"$work/out" 2>"$work/err" ||
    fail "plan block: exit status $?: $(cat "$work/err")"
grep -qF "seed 11" "$work/out" || fail "plan block: the seed is not printed: $(cat "$work/out")"
awk -F, 'NR == FNR { for (j = 1; j <= NF; j++) y[FNR, j] = $j; next }
         FNR == 1 { print; next } { sub(/\r$/, ""); print $0 y[$3, $2] }' FS=' ' "$ex/block.txt" FS=, "$work/plan.csv" \
    >"$work/filled.csv"
same "planned block" "block -n 3 -m 4 $ex/block.txt" \
    block --table "$work/filled.csv" --response response --treatment treatment --block block --sort-levels
"$cli" plan split-split -n 2 -h 3 -s 2 -m 3 --seed 12 --output "$work/ssplan.csv" >/dev/null 2>"$work/err" ||
    fail "plan split-split: $(cat "$work/err")"
awk 'NR == FNR { for (j = 1; j <= NF; j++) y[FNR, j] = $j; next }
     FNR == 1 { print; next } { sub(/\r$/, ""); print $0 y[($3 - 1) * 6 + ($4 - 1) * 2 + $5, $2] }' \
    FS=' ' "$ex/split-split.txt" FS=, "$work/ssplan.csv" >"$work/ssfilled.csv"
same "planned split-split" "split-split -n 2 -h 3 -s 2 -m 3 --alpha 0.01 $ex/split-split.txt" split-split --alpha 0.01 \
    --table "$work/ssfilled.csv" --response response --main main --sub sub --subsub subsub --block block --sort-levels
# An alpha-design's and an augmented design's books, filled in, give the
# report of the same observations written as their data files: replicate by
# replicate, block by block, as code and value pairs; the augmented design's
# blocks each after its count, the checks coded first, then the entries.
"$cli" plan alpha-lattice -n 12 -k 3 -r 2 --seed 21 --output "$work/alpha.csv" >"$work/out" 2>"$work/err" ||
    fail "plan alpha-lattice: exit status $?: $(cat "$work/err")"
grep -qE "^Efficiency factor 0\.[0-9]{4} \(upper bound 0\.[0-9]{4}\)" "$work/out" ||
    fail "plan alpha-lattice: no efficiency factor beside its bound: $(cat "$work/out")"
awk -F, 'FNR == 1 { print; next } { sub(/\r$/, ""); printf "%s%.2f\n", $0, 40 + $4 / 2 + $2 + ($1 * 37 % 23) / 4 }' \
    "$work/alpha.csv" >"$work/alpha-filled.csv"
cp "$work/alpha.plan.json" "$work/alpha-filled.plan.json"
awk -F, 'NR > 1 { print $2, $3, $1, $4, $7 }' "$work/alpha-filled.csv" | sort -n -k1,1 -k2,2 -k3,3 |
    awk '{ line[$1 " " $2] = line[$1 " " $2] $4 " " $5 "  " }
         END { for (r = 1; r <= 2; r++) for (b = 1; b <= 4; b++) print line[r " " b] }' >"$work/alpha.txt"
same "planned alpha-lattice" "alpha-lattice -n 12 -k 3 -r 2 $work/alpha.txt" alpha-lattice --table "$work/alpha-filled.csv"
"$cli" plan augmented --checks A,B,C --entries 7 -m 3 --seed 22 --output "$work/aug.csv" >/dev/null 2>"$work/err" ||
    fail "plan augmented: exit status $?: $(cat "$work/err")"
awk -F, 'FNR == 1 { print; next } { sub(/\r$/, ""); printf "%s%.1f\n", $0, 70 + ($1 * 37 % 23) }' \
    "$work/aug.csv" >"$work/aug-filled.csv"
cp "$work/aug.plan.json" "$work/aug-filled.plan.json"
awk -F, 'NR > 1 { code = $3 == "A" ? 1 : $3 == "B" ? 2 : $3 == "C" ? 3 : 3 + substr($3, 2)
                  n[$2]++; line[$2] = line[$2] code " " $6 "  " }
         END { for (b = 1; b <= 3; b++) print n[b] "\n" line[b] }' "$work/aug-filled.csv" >"$work/aug.txt"
same "planned augmented" "augmented -c 3 -e 7 -m 3 $work/aug.txt" augmented --table "$work/aug-filled.csv"
refused "plan: treatments that do not fill the blocks" 1 "the treatments must be a multiple of -k" \
    plan alpha-lattice -n 10 -k 4 -r 2 --output "$work/p.csv"
refused "plan: a check named as an entry" 1 "the check 'E2' has the name of entry 2" \
    plan augmented --checks A,E2 --entries 4 -m 2 --output "$work/p.csv"
"$cli" plan latin-square -n 5 --seed 13 --output "$work/again.csv" >/dev/null &&
    "$cli" plan latin-square -n 5 --seed 13 --output "$work/again2.csv" >/dev/null &&
    cmp -s "$work/again.csv" "$work/again2.csv" || fail "plan latin-square: a seed gave two books"
refused "plan: a label count that does not match" 1 "--levels treatment gives 2 labels for 3 treatments" \
    plan block -n 3 -m 2 --levels treatment=N0,N50 --output "$work/p.csv"
refused "plan: a label that would be a formula" 1 "label 1 '-low' begins with '-'" \
    plan block -n 2 -m 2 --levels treatment=-low,high --output "$work/p.csv"
# Lost plots: an empty response cell and a row absent from the table are the
# data file's NA and *, so the report is the data file's.
awk 'BEGIN { print "trt,blk,y" } { for (j = 1; j <= NF; j++) print NR "," j "," (($j == "NA" || $j == "*") ? "" : $j) }' \
    "$ex/block-lost.txt" >"$work/lost-empty.csv"
grep -v ',$' "$work/lost-empty.csv" >"$work/lost-absent.csv"
same "lost plots: empty cells" "block -n 4 -m 5 $ex/block-lost.txt" \
    block --table "$work/lost-empty.csv" --response y --treatment trt --block blk
same "lost plots: absent rows" "block -n 4 -m 5 $ex/block-lost.txt" \
    block --table "$work/lost-absent.csv" --response y --treatment trt --block blk
printf 'N,B,Yield\n\033[2Jx,1,\n\033[2Jx,2,\nb,1,2\nb,2,3\nc,1,4\nc,2,5\n' >"$work/lost-escape.csv"
refused "a treatment wholly lost, its label escaped" 1 'every value of treatments "\x1b[2Jx" is lost' \
    block --table "$work/lost-escape.csv" --response Yield --treatment N --block B
raw "a treatment wholly lost, its label escaped" "$(printf '\033')"
printf 'N,B,Yield\n\033[2Jx,1,\n\033[2Jx,2,3\n\033[2Jx,3,5\nb,1,4\nb,2,6\nb,3,6\nc,1,7\nc,2,8\nc,3,9.5\n' \
    >"$work/lost-label.csv"
"$cli" block --table "$work/lost-label.csv" --response Yield --treatment N --block B >"$work/out" 2>"$work/err"
grep -qF '(treatments \x1b[2Jx, blocks 1)' "$work/out" ||
    fail "a lost value's place in the report: label not escaped: $(grep 'value 1' "$work/out")"
LC_ALL=C grep -q "$(printf '\033')" "$work/out" && fail "a lost value's place in the report: raw escape byte"
# A label of 100 000 characters stands in the place cut as in messages: its
# first 40 characters and "...".
long=$(printf '%0100000d' 0)
printf 'N,B,Yield\n%s,1,\n%s,2,3\n%s,3,5\nb,1,4\nb,2,6\nb,3,6\nc,1,7\nc,2,8\nc,3,9.5\n' "$long" "$long" "$long" \
    >"$work/lost-long.csv"
"$cli" block --table "$work/lost-long.csv" --response Yield --treatment N --block B >"$work/out" 2>"$work/err"
grep -qF "(treatments $(printf '%040d' 0)..., blocks 1)" "$work/out" ||
    fail "a long label in a lost value's place: $(grep 'value 1' "$work/out" | cut -c1-200)"
[ "$(wc -c <"$work/out")" -lt 20000 ] || fail "a long label in a lost value's place: $(wc -c <"$work/out") bytes of report"
refused "lost plot in a design that cannot analyse it" 1 "line 8, column 'y': the value is lost, and the Nested Design" \
    nested --table "$work/lost-empty.csv" --response y --treatment trt --block blk

# The report numbers a table's levels x1, x2, ...: --further gives their key,
# and the report itself stays as it is.
"$cli" block --table "$ex/block.csv" --response yield --treatment nitrogen --block block --further \
    >"$work/out" 2>"$work/err" || fail "--further of a table: exit status $?: $(cat "$work/err")"
grep -qx "treatments: x1 = N0, x2 = N50, x3 = N100" "$work/out" || fail "--further of a table: no key of its levels"
"$cli" block --table "$ex/block.csv" --response yield --treatment nitrogen --block block >"$work/plain" 2>/dev/null
head -n "$(wc -l <"$work/plain")" "$work/out" | cmp -s - "$work/plain" || fail "--further changed the report"

refused "plan: a role the design lacks" 1 "the Split Design labels main, sub" \
    plan split -n 2 -h 2 -m 2 --levels treatment=a,b --output "$work/p.csv"
[ -e "$work/p.csv" ] && fail "plan: a refused plan wrote its book"
refused "plan: the book as the map" 1 "--output and --map name the same file" \
    plan block -n 2 -m 2 --output "$work/p.svg" --map "$work/p.svg"
refused "plan: orthogonal" 2 "not randomised by a plan" plan orthogonal -n 2
refused "plan: a size of 0, said shortly" 2 "-n: must be positive: 0" plan block -n 0 -m 2 --output "$work/p.csv"
[ "$(head -n 1 "$work/err" | wc -c)" -lt 80 ] || fail "plan -n 0: a long message: $(head -n 1 "$work/err")"
refused "plan: an empty seed" 1 "--seed is empty" plan block -n 2 -m 2 --seed "" --output "$work/p.csv"
for lost in NA .; do
    refused "plan: the label $lost" 1 "label 1 '$lost' is what the table import reads as a lost value" \
        plan block -n 2 -m 2 --levels "treatment=$lost,b" --output "$work/p.csv"
done
[ -e "$work/p.csv" ] && fail "plan: a refused plan wrote its book"
"$cli" plan block -n 010 -m 2 --seed 1 --output "$work/p.csv" >"$work/out" 2>"$work/err" &&
    grep -qF "20 plots in 2 blocks" "$work/out" || fail "plan -n 010 is not 10 treatments: $(cat "$work/out" "$work/err")"

# The round trip: a book filled in and opened for analysis takes its roles
# and the plan's level order from the plan beside it, so the N rates and
# Dunnett's control (the first level) are the plan's, not the order in
# which the randomisation put them on the plots; --sort-levels sorts the
# numbers inside the labels as numbers.
"$cli" plan block -n 5 -m 3 --seed 5 --levels treatment=N0,N40,N80,N120,N160 --factor-name treatment=nitrogen \
    --output "$work/rates.csv" >/dev/null 2>"$work/err" || fail "plan of N rates: $(cat "$work/err")"
head -n 2 "$work/rates.csv" | grep -q "^101,1,N0," && fail "the seed put N0 on plot 101: the test shows nothing"
awk -F, 'NR == 1 { print; next } { sub(/\r$/, ""); print $0 (NR * 7 % 11) }' "$work/rates.csv" >"$work/filled-rates.csv"
mv "$work/filled-rates.csv" "$work/rates.csv"
"$cli" block --table "$work/rates.csv" --further >"$work/out" 2>"$work/err" || fail "the filled book: $(cat "$work/err")"
grep -qF "with the control N0:" "$work/out" || fail "Dunnett's control is not the plan's first level"
for order in "" --sort-levels; do
    # shellcheck disable=SC2086
    "$cli" block --table "$work/rates.csv" $order --json "$work/rates.json" >/dev/null 2>"$work/err" ||
        fail "the filled book $order: $(cat "$work/err")"
    [ "$(grep -o '"label": "N[0-9]*"' "$work/rates.json" | head -n 5 | tr -d '"' | sed 's/label: //' | tr '\n' ' ')" = \
        "N0 N40 N80 N120 N160 " ] || fail "the levels' order $order: $(grep -o '"label": "[^"]*"' "$work/rates.json" | head -n 5)"
done

# A multi-environment plan: each environment's blocks numbered within it,
# the filled book opened as the design's table by its companion's roles.
"$cli" plan multi-environment -n 3 -e 2 -m 2 --seed 3 --output "$work/met.csv" >"$work/out" 2>"$work/err" ||
    fail "plan multi-environment: $(cat "$work/err")"
grep -qF "12 plots in 2 environments of 2 blocks" "$work/out" || fail "plan multi-environment: $(cat "$work/out")"
head -n 1 "$work/met.csv" | grep -q "^plot,environment,block,treatment," || fail "the book's columns: $(head -n 1 "$work/met.csv")"
awk -F, 'NR == 1 { print; next } { sub(/\r$/, ""); print $0 (NR * 7 % 11) }' "$work/met.csv" >"$work/met-filled.csv"
mv "$work/met-filled.csv" "$work/met.csv"
"$cli" multi-environment --table "$work/met.csv" >"$work/out" 2>"$work/err" || fail "the filled book: $(cat "$work/err")"
grep -qF "There are 3 treatments in 2 environments, 2 blocks in each." "$work/out" ||
    fail "the filled multi-environment book: $(head -n 20 "$work/out")"

exit "$failures"
