#!/bin/sh
# The layers the design notes draw, checked where the build cannot: every
# include of the project's own headers in each folder, headers that no file
# of their own layer compiles included, names a folder that folder may use;
# and no product code throws an error outside the one family
# (AnalysisError), so that every front end can catch and show it alike.
set -u
root=$1
cd "$root" || exit 1
failures=0

# FOLDER: the folders its files may include.
while read -r folder allowed; do
    folder=${folder%:}
    for file in "$folder"/*.h "$folder"/*.cpp; do
        [ -e "$file" ] || continue
        grep -n '^#include "[a-z_]*/' "$file" | while IFS= read -r hit; do
            used=$(printf '%s\n' "$hit" | sed 's/^[0-9]*:#include "\([a-z_]*\)\/.*/\1/')
            case " $allowed " in
            *" $used "*) ;;
            *) echo "FAIL: $file:${hit%%:*} includes $used/, which $folder/ may not use" ;;
            esac
        done
    done
done <<'LAYERS' >"${TMPDIR:-/tmp}/layers.$$"
stats: stats
speed: stats speed
designs: stats speed designs
model: stats speed designs model
import: stats speed designs import
planning: stats speed designs planning
charts: stats speed designs model charts
export: stats speed designs model charts export
cli: stats speed designs model import planning charts export cli
ui: stats speed designs model import planning charts export ui
app: stats speed designs model import planning charts export ui app
LAYERS
if [ -s "${TMPDIR:-/tmp}/layers.$$" ]; then
    cat "${TMPDIR:-/tmp}/layers.$$"
    failures=$((failures + $(wc -l <"${TMPDIR:-/tmp}/layers.$$")))
fi
rm -f "${TMPDIR:-/tmp}/layers.$$"

# Logic errors (a broken invariant) may stay std::logic_error.
thrown=$(grep -n 'throw std::\(runtime_error\|invalid_argument\|out_of_range\|domain_error\)' \
    stats/* speed/* designs/* model/* import/* planning/* charts/* export/* cli/* ui/* app/* 2>/dev/null)
if [ -n "$thrown" ]; then
    printf 'FAIL: a standard error thrown where an AnalysisError belongs:\n%s\n' "$thrown"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "every include and every error within its layer"
[ "$failures" -eq 0 ]
