#!/bin/sh
# Bad inputs through the command line, one row per input: the exit status, the
# number of report lines printed, the last of them and the reason on standard
# error. Then the report file: a failed --output leaves an earlier file as it was.
#
# As root, file modes stop nobody, so the unreadable file and the read-only
# folder are tried as the user nobody; a full disk is a file-size limit with
# SIGXFSZ ignored, so that writes fail with EFBIG.
set -u
cli=$1
root=$2
work=$(mktemp -d)
chmod 755 "$work"  # nobody may pass through; the files' own modes decide
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

as_nobody=""
[ "$(id -u)" = 0 ] && as_nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
# nobody runs a copy of the program, and reads a copy of the example, in a
# folder of their own beside the cases: the checkout may lie in a folder that
# other users cannot enter (root's home, a private mktemp folder). Where
# nobody cannot reach even that (a private TMPDIR), its cases are skipped.
nobody_cli=$cli
nobody_example=$root/examples/complete.txt
nobody_skipped=""
if [ -n "$as_nobody" ]; then
    mkdir "$work/as-nobody"
    cp "$cli" "$work/as-nobody/orvane-cli"
    cp "$nobody_example" "$work/as-nobody/complete.txt"
    chmod -R a+rX "$work/as-nobody"
    nobody_cli=$work/as-nobody/orvane-cli
    nobody_example=$work/as-nobody/complete.txt
    if ! $as_nobody "$nobody_cli" complete -n 3 -m 4 "$nobody_example" >/dev/null 2>&1; then
        echo "note: the user nobody cannot reach $work; the cases run as nobody are skipped"
        nobody_skipped=yes
    fi
fi

# One row: NAME STATUS LINES LAST REASON COMMAND... Every run must end within
# seconds, sizes beyond the limits included; an empty REASON asks for a quiet
# standard error.
row() {
    name=$1 status=$2 lines=$3 last=$4 reason=$5
    shift 5
    timeout 60 "$@" >"$work/out" 2>"$work/err"
    actual=$?
    [ "$actual" = "$status" ] || fail "$name: exit status $actual, expected $status"
    count=$(wc -l <"$work/out")
    [ "$count" -eq "$lines" ] || fail "$name: $count lines, expected $lines"
    if [ "$lines" -gt 0 ] && [ "$(tail -n 1 "$work/out")" != "$last" ]; then
        fail "$name: last line '$(tail -n 1 "$work/out")', expected '$last'"
    fi
    if [ -z "$reason" ]; then
        # The worked example's report marks "*" where its exact p is below a
        # tenth of alpha; that warning is the model's (model_tests), not a row's.
        grep -v -F "orvane-cli: warning: the report marks TREATMENTS with * (p <= 0.001); its exact p is 7.8668e-05" \
            "$work/err" >"$work/err.rest"
        [ -s "$work/err.rest" ] && fail "$name: unexpected standard error: $(cat "$work/err")"
    elif ! grep -qF -- "$reason" "$work/err"; then
        fail "$name: '$reason' not in standard error: $(cat "$work/err")"
    fi
}

# A run that completes with the report of REFERENCE: NAME REFERENCE COMMAND...
same() {
    name=$1 reference=$2
    shift 2
    row "$name" 0 "$(wc -l <"$reference")" "$(tail -n 1 "$reference")" "" "$@"
    cmp -s "$work/out" "$reference" || fail "$name: the report differs from $reference"
}

golden=$root/tests/data/complete/worked_example/report.txt
d=$work

# Data for 3 treatments of 2 replications: a fault in the fifth number falls
# in the third echo row, so the report keeps the heading and two rows.
for token in 1,5 inf nan 0x10 1e39 -1e39 1e-50 0; do
    printf '1 2\n3 4\n%s 6\n' "$token" >"$d/fifth-$token.txt"
done
: >"$d/empty.txt"
printf '  \n\n\t \n\n' >"$d/blanks.txt"
printf '\211PNG\r\n\032\n\000\000\000\rIHDR' >"$d/binary.dat"
python3 -c "print('1' * 200)" >"$d/long.txt"
ones=$(python3 -c "print('1' * 64)")
sed 's/ /\t/g; s/$/\r/' "$root/examples/complete.txt" >"$d/crlf-tabs.txt"
mkdir "$d/folder"
echo 1 >"$d/locked.txt"
chmod 000 "$d/locked.txt"
"$cli" complete -n 3 -m 2 "$d/fifth-0.txt" >"$d/zero-report.txt"

heading_only=2
rows_before=4
zeros_stop=15  # heading, 3 rows, rule, sizes line and the means table: the error mean square is 0
dashes=$(printf '%080d' 0 | tr 0 -)
no_error_variation="the error mean square is 0: the values within every treatment are identical, so there is nothing to test the treatments against"
cmd="$cli complete -n 3 -m 2"

row "missing file" 1 $heading_only "" "cannot open $d/missing.txt: No such file or directory" $cmd "$d/missing.txt"
row "directory" 1 $heading_only "" "cannot read $d/folder: Is a directory" $cmd "$d/folder"
[ -n "$nobody_skipped" ] ||
    row "unreadable file" 1 $heading_only "" "cannot open $d/locked.txt: Permission denied" \
        $as_nobody "$nobody_cli" complete -n 3 -m 2 "$d/locked.txt"
row "opens, cannot be read" 1 $heading_only "" "cannot read /proc/self/mem: Input/output error" $cmd /proc/self/mem
row "empty file" 1 $zeros_stop "$dashes" "$no_error_variation" $cmd "$d/empty.txt"
row "blanks and line breaks" 1 $zeros_stop "$dashes" "$no_error_variation" $cmd "$d/blanks.txt"
row "binary file" 1 $heading_only "" "value 1 of $d/binary.dat is not a number: \"\\x89PNG\"" $cmd "$d/binary.dat"
row "200-character token" 1 $heading_only "" "overflow: value 1 of $d/long.txt ($ones) is beyond single precision" \
    $cmd "$d/long.txt"
for token in 1,5 inf nan 0x10; do
    row "token $token" 1 $rows_before "    3  4  " "value 5 of $d/fifth-$token.txt is not a number: \"$token\"" \
        $cmd "$d/fifth-$token.txt"
done
for token in 1e39 -1e39; do
    row "token $token" 1 $rows_before "    3  4  " \
        "overflow: value 5 of $d/fifth-$token.txt ($token) is beyond single precision" $cmd "$d/fifth-$token.txt"
done
grep -qxF "    0  6  " "$d/zero-report.txt" || fail "the 0 of the reference report is not echoed as 0"
same "token 1e-50 reads as 0" "$d/zero-report.txt" $cmd "$d/fifth-1e-50.txt"
same "CR LF and tabs" "$golden" "$cli" complete -n 3 -m 4 "$d/crlf-tabs.txt"
# With no process to spare (a limit that binds only a user other than root),
# no thread can start: the report is made and written on the one thread.
# LeakSanitizer, in a sanitized build, would need a thread of its own at exit.
if [ -n "$as_nobody" ] && [ -z "$nobody_skipped" ]; then
    same "no thread beyond the first" "$golden" env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        $as_nobody prlimit --nproc=1 "$nobody_cli" complete -n 3 -m 4 "$nobody_example"
fi

example=$root/examples/complete.txt
row "size 0" 2 0 "" "-n: must be positive: 0" "$cli" complete -n 0 -m 4 "$example"
row "size -3" 2 0 "" "-n: must be positive: -3" "$cli" complete -n -3 -m 4 "$example"
row "size 2147483648" 2 0 "" "-n: not a whole number: 2147483648" "$cli" complete -n 2147483648 -m 4 "$example"
row "size \$7FFFFFFF" 1 0 "" \
    "the sizes n = 2147483647, m = 1 ask for 2147483647 numbers from the data file, more than the 10000000 that one run reads" \
    "$cli" complete -n '$7FFFFFFF' -m 1 "$example"
row "product beyond 32 bits" 1 0 "" "the sizes n = 65536, m = 65536 ask for 4294967296 numbers" \
    "$cli" complete -n 65536 -m 65536 "$example"
row "product beyond 64 bits" 1 0 "" "ask for more than 9223372036854775807 numbers" \
    "$cli" two-factor -n '$7FFFFFFF' -m '$7FFFFFFF' -r '$7FFFFFFF' "$example"
row "levels beyond a pairwise table" 1 0 "" \
    "the sizes n = 2, m = 2001, r = 2 ask for a pairwise table of 2001 levels, more than the 2000 that one table holds" \
    "$cli" two-factor -n 2 -m 2001 -r 2 "$example"

# --output: an earlier report file survives a folder it cannot write to and a
# full disk, and the run says why and exits 1.
earlier_report() {  # FOLDER
    mkdir "$1"
    printf 'earlier report\r\n' >"$1/report.txt"
}
intact() {  # NAME FOLDER
    [ "$(cat "$2/report.txt")" = "$(printf 'earlier report\r')" ] || fail "$1: the earlier report file changed"
    [ "$(ls -A "$2")" = "report.txt" ] || fail "$1: left behind: $(ls -A "$2")"
}
lines=$(wc -l <"$golden")
last=$(tail -n 1 "$golden")

if [ -z "$nobody_skipped" ]; then
    earlier_report "$d/read-only"
    chmod 555 "$d/read-only"
    row "--output into a read-only folder" 1 "$lines" "$last" "cannot write $d/read-only/report.txt: Permission denied" \
        $as_nobody "$nobody_cli" complete -n 3 -m 4 --output "$d/read-only/report.txt" "$nobody_example"
    intact "read-only folder" "$d/read-only"
fi

earlier_report "$d/full"
(
    trap '' XFSZ
    ulimit -f 1
    "$cli" complete -n 3 -m 4 --output "$d/full/report.txt" "$example" >/dev/null 2>"$d/err"
    echo $? >"$d/status"
)
[ "$(cat "$d/status")" = 1 ] || fail "--output on a full disk: exit status $(cat "$d/status"), expected 1"
grep -qF "cannot write $d/full/report.txt: File too large" "$d/err" || fail "--output on a full disk: $(cat "$d/err")"
intact "full disk" "$d/full"

"$cli" complete -n 3 -m 4 "$example" >/dev/full 2>"$d/err"
[ $? = 1 ] || fail "standard output on a full disk: not exit status 1"
grep -qF "cannot write the report to standard output: No space left on device" "$d/err" ||
    fail "standard output on a full disk: $(cat "$d/err")"

# --further text on a disk that fills after the report (a file-size limit of
# 8 blocks of 512 bytes holds the report's 3708 bytes, not what follows).
(
    trap '' XFSZ
    ulimit -f 8
    "$cli" complete -n 3 -m 4 --further "$example" >"$d/further.txt" 2>"$d/err"
    echo $? >"$d/status"
)
[ "$(cat "$d/status")" = 1 ] || fail "--further on a full disk: exit status $(cat "$d/status"), expected 1"
grep -qF "cannot write the further analyses to standard output: File too large" "$d/err" ||
    fail "--further on a full disk: $(cat "$d/err")"
"$cli" --help >/dev/full 2>"$d/err"
[ $? = 1 ] || fail "--help on a full disk: not exit status 1"

# Output paths: no run replaces its own input (by name, hard link or symbolic
# link), and nothing is printed before the refusal.
mkdir "$d/paths"
p=$d/paths
cp "$example" "$p/data.txt"
ln "$p/data.txt" "$p/hard.txt"
ln -s data.txt "$p/soft.txt"
cp "$root/examples/block.csv" "$p/table.csv"
for target in data.txt hard.txt soft.txt; do
    for option in --output --json; do
        row "$option $target over the data" 1 0 "" "cannot write $p/$target: it is the input $p/data.txt" \
            "$cli" complete -n 3 -m 4 "$option" "$p/$target" "$p/data.txt"
    done
done
row "--json over the table" 1 0 "" "cannot write $p/table.csv: it is the input $p/table.csv" \
    "$cli" block --table "$p/table.csv" --response yield --treatment nitrogen --block block --json "$p/table.csv"
row "--output and --json one file" 1 0 "" "--output and --json name the same file" \
    "$cli" complete -n 3 -m 4 --output "$p/same" --json "$p/./same" "$example"
# A file yet to be made is one however it is spelled, and the refusal names
# the two outputs, before any is written.
mkdir "$p/sub"
ln -s . "$p/here"
while read -r name first second reason; do
    row "$name" 1 0 "" "$reason" env -C "$p" "$cli" complete -n 3 -m 4 $first $second "$example"
done <<ROWS
relative-and-absolute --output=new.txt --json=$p/new.txt --output and --json name the same file, new.txt: the JSON would replace the report
through-sub/.. --output=new.txt --json=sub/../new.txt --output and --json name the same file, new.txt: the JSON would replace the report
through-a-link --json=new.md --export=here/new.md --json and --export name the same file, new.md: the export would replace the JSON
report-and-export --output=$p/new.md --export=new.md --output and --export name the same file, $p/new.md: the export would replace the report
ROWS
[ -z "$(find "$p" -name 'new*')" ] || fail "a refused run wrote $(find "$p" -name 'new*')"
cmp -s "$p/data.txt" "$example" || fail "an output replaced the data file"
cmp -s "$p/table.csv" "$root/examples/block.csv" || fail "an output replaced the table"
[ -L "$p/soft.txt" ] || fail "the link to the data file was replaced"
row "--output \"\"" 2 0 "" "--output: needs a name" "$cli" complete -n 3 -m 4 --output "" "$example"
row "--json \"\"" 2 0 "" "--json: needs a name" "$cli" complete -n 3 -m 4 --json "" "$example"

# A report replaced keeps its permissions; a new one has the usual mode.
printf 'earlier\r\n' >"$p/private.txt"
chmod 600 "$p/private.txt"
(umask 022 && "$cli" complete -n 3 -m 4 --output "$p/private.txt" --json "$p/new.json" "$example" >/dev/null)
[ "$(stat -c %a "$p/private.txt")" = 600 ] || fail "a 0600 report became $(stat -c %a "$p/private.txt")"
[ "$(stat -c %a "$p/new.json")" = 644 ] || fail "a new JSON file under umask 022 is $(stat -c %a "$p/new.json")"
grep -q TREATMENTS "$p/private.txt" || fail "the 0600 report was not replaced"

# A link planted where the temporary file might go (the name of the
# process's own number) or at the target is never written through.
echo victim >"$p/victim"
sh -c 'ln -s victim "$1/.further.json.orvane-$$" && exec "$2" complete -n 3 -m 4 --json "$1/further.json" "$3"' \
    - "$p" "$cli" "$example" >/dev/null 2>"$d/err" || fail "--json beside a planted link: $(cat "$d/err")"
ln -s victim "$p/linked.txt"
"$cli" complete -n 3 -m 4 --output "$p/linked.txt" "$example" >/dev/null 2>"$d/err" ||
    fail "--output over a link: $(cat "$d/err")"
[ "$(cat "$p/victim")" = victim ] || fail "a planted link's target was overwritten"
{ [ ! -L "$p/linked.txt" ] && grep -q TREATMENTS "$p/linked.txt"; } || fail "the link at the target was not replaced"

# Devices and pipes are written, never replaced by a file.
same "--output /dev/null" "$golden" "$cli" complete -n 3 -m 4 --output /dev/null "$example"
same "--output and --json both /dev/null" "$golden" \
    "$cli" complete -n 3 -m 4 --output /dev/null --json /dev/null "$example"
[ -c /dev/null ] || fail "/dev/null is no longer a device"
mkfifo "$p/pipe"
# A run that fails before it opens the pipe must not leave the reader waiting.
timeout 30 cat "$p/pipe" >"$p/from-pipe" &
reader=$!
"$cli" complete -n 3 -m 4 --output "$p/pipe" "$example" >/dev/null 2>"$d/err" ||
    fail "--output to a pipe: $(cat "$d/err")"
wait "$reader"
[ -p "$p/pipe" ] || fail "the pipe was replaced"
sed 's/$/\r/' "$golden" | cmp -s - "$p/from-pipe" || fail "the pipe did not get the report"
row "--output to a folder" 1 "$lines" "$last" "cannot write $p: it is a folder" \
    "$cli" complete -n 3 -m 4 --output "$p" "$example"

# The longest name a folder holds (255 bytes) is a name like any other.
long=$(printf '%0255d' 0)
"$cli" complete -n 3 -m 4 --output "$p/$long" --json "$p/x$(printf '%0254d' 0)" "$example" >/dev/null 2>"$d/err" ||
    fail "255-byte names: $(cat "$d/err")"
[ -s "$p/$long" ] || fail "no report under a 255-byte name"

# A run stopped by SIGTERM while its report is written leaves no temporary
# file: the report (of 200 x 100 numbers) fills the pipe of standard output,
# which nothing reads, so the run waits there with its --output file open.
mkdir "$d/stopped"
awk 'BEGIN { for (i = 0; i < 20000; i++) print i % 97 }' >"$d/many.txt"
mkfifo "$d/stopped-pipe"
"$cli" complete -n 200 -m 100 --output "$d/stopped/report.txt" "$d/many.txt" >"$d/stopped-pipe" 2>/dev/null &
run=$!
exec 3<"$d/stopped-pipe"
tries=0
while [ -z "$(ls -A "$d/stopped")" ] && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
sleep 0.2
kill -TERM "$run"
wait "$run"
[ $? = 143 ] || fail "SIGTERM did not end the run as it would have"
exec 3<&-
[ -z "$(ls -A "$d/stopped")" ] || fail "a stopped run left: $(ls -A "$d/stopped")"

[ "$failures" -eq 0 ] && echo "bad inputs through the command line: all rows passed"
exit "$failures"
