#!/usr/bin/env bash
# Runs every shell block of the documentation that is marked safe to run (a fence opened with
# "```sh safe"), so that the commands the pages show keep working. Each block runs on its own in
# bash with -euo pipefail, from the source folder, with BUILD's programs (vorantis,
# vorantis-devservice, vorantis-snapshots) first on PATH. A page without such a block is fine;
# no block at all means the marker was lost, and fails.
#
#   tests/docs/run_safe_blocks.sh BUILD FILE.md|FOLDER...
set -uo pipefail

build=$(realpath "${1:?usage: run_safe_blocks.sh BUILD FILE.md|FOLDER...}")
shift
export PATH="$build/app:$build/tools/devservice:$build/tools/snapshots:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work

pages=()
for arg in "$@"; do
    if [ -d "$arg" ]; then
        while IFS= read -r f; do pages+=("$f"); done < <(find "$arg" -name '*.md' | sort)
    else
        pages+=("$arg")
    fi
done

blocks=0
failures=0
for page in "${pages[@]}"; do
    rm -f "$work"/block-*
    # One file per block: block-N holds its lines, block-N.line the line its fence opens on.
    awk -v out="$work/block-" '
        /^```sh safe[[:space:]]*$/ { n++; inside = 1; print NR > (out n ".line"); next }
        inside && /^```[[:space:]]*$/ { inside = 0; close(out n); next }
        inside { print > (out n) }
        END { if (inside) { print "unclosed block at the end" > "/dev/stderr"; exit 1 } }
    ' "$page" || { echo "FAIL  $page: a safe block is never closed"; failures=$((failures + 1)); continue; }
    for block in $(find "$work" -name 'block-*' ! -name '*.line' | sort -V); do
        blocks=$((blocks + 1))
        line=$(cat "$block.line")
        [ -s "$block" ] || { echo "FAIL  $page:$line: empty block"; failures=$((failures + 1)); continue; }
        if output=$(bash -euo pipefail "$block" 2>&1 </dev/null); then
            echo "ok    $page:$line"
        else
            status=$?
            echo "FAIL  $page:$line (status $status):"
            sed 's/^/    | /' "$block"
            sed 's/^/    > /' <<<"$output"
            failures=$((failures + 1))
        fi
    done
done
if [ "$blocks" -eq 0 ]; then
    echo "FAIL  no \`\`\`sh safe block in: ${pages[*]}"
    exit 1
fi
echo "$blocks safe blocks, $failures failed"
[ "$failures" -eq 0 ]
