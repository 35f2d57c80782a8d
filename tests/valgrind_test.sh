#!/bin/sh
# The command line under Valgrind on every worked example: no invalid access
# and no leak. Valgrind computes extended precision in 64-bit doubles, so the
# figures (and where a run stops) may differ from a native run: only
# Valgrind's own verdict counts, an analysis that stops (status 1) included.
set -u
valgrind=$1
cli=$2
root=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
memcheck_error=99
failures=0

for case_file in "$root"/tests/data/*/worked_example/case.txt; do
    design=$(sed -n 's/^design //p' "$case_file")
    sizes=$(sed -n 's/^sizes //p' "$case_file")
    # The size options in the design's field order, as --help lists them.
    letters=$("$cli" --help | sed -n "s/^  $design (.*)://p" | grep -o -- ' -[a-z] ' | tr -d ' \n-')
    set --
    for size in $sizes; do
        set -- "$@" "-$(printf '%.1s' "$letters")" "$size"
        letters=${letters#?}
    done
    "$valgrind" --quiet --error-exitcode=$memcheck_error --leak-check=full --show-leak-kinds=definite,indirect,possible \
        --errors-for-leak-kinds=definite,indirect,possible --log-file="$work/log" \
        "$cli" "$design" "$@" "$root/examples/$design.txt" >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
        echo "FAIL: $design $*: exit status $status under Valgrind"
        cat "$work/log" "$work/err"
        failures=$((failures + 1))
    fi
done

[ "$failures" -eq 0 ] && echo "Valgrind: no invalid access or leak on the worked examples"
exit "$failures"
