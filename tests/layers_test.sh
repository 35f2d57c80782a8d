#!/bin/sh
# The layers the design notes draw, checked where the build cannot: every
# include of the project's own headers in each folder (headers that no file
# of their own layer compiles included) names a folder that folder may use;
# and no product code throws a standard error in place of the one family
# (AnalysisError) that every front end catches and shows alike.
set -u
root=$1
cd "$root" || exit 1
# Subfolders belong to their folder's layer.
folders="stats speed designs model import planning charts export cli ui app"

# The folders each folder's files may include, then every include of the
# product code as FILE:LINE:#include "FOLDER/...".
bad=$({
    cat <<'LAYERS'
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
    echo "--"
    grep -rHn --include='*.h' --include='*.cpp' '^#include "[a-z_]*/' $folders
} | awk '
    $0 == "--" { includes = 1; next }
    !includes { folder = $1; sub(":", "", folder); for (i = 2; i <= NF; ++i) allowed[folder, $i] = 1; next }
    {
        split($0, part, ":")
        folder = part[1]; sub("/.*", "", folder)
        used = $0; sub(/^[^"]*"/, "", used); sub("/.*", "", used)
        if (!((folder, used) in allowed))
            print "FAIL: " part[1] ":" part[2] " includes " used "/, which " folder "/ may not use"
    }')
failures=0
if [ -n "$bad" ]; then
    printf '%s\n' "$bad"
    failures=1
fi

# A broken invariant may stay std::logic_error.
thrown=$(grep -rn --include='*.h' --include='*.cpp' \
    'throw std::\(runtime_error\|invalid_argument\|out_of_range\|domain_error\)' $folders)
if [ -n "$thrown" ]; then
    printf 'FAIL: a standard error thrown where an AnalysisError belongs:\n%s\n' "$thrown"
    failures=1
fi

[ "$failures" -eq 0 ] && echo "every include and every error within its layer"
[ "$failures" -eq 0 ]
