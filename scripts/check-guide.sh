#!/usr/bin/env bash
# Checks the user guide as it is shipped in FOLDER (the Windows folder VORANTIS, the package's
# /usr/share/doc/vorantis, a build's app folder): the page 使用说明.html is a UTF-8 HTML page with a
# title, and every picture it shows (<img src>) is a PNG file in FOLDER, so that it loads.
#
#   scripts/check-guide.sh [--files] FOLDER     (--files: print the page's files, relative to FOLDER)
set -euo pipefail

list=0
if [ "${1:-}" = --files ]; then
    list=1
    shift
fi
folder=${1:-}
page=$folder/使用说明.html
if [ -z "$folder" ] || [ ! -f "$page" ]; then
    echo "check-guide: FAIL: no user guide page ${page}" >&2
    exit 1
fi
failures=0
fail() {
    echo "check-guide: FAIL: $*" >&2
    failures=$((failures + 1))
}
grep -qi '<meta charset="utf-8">' "$page" || fail "$page does not say <meta charset=\"utf-8\">"
grep -q '<title>[^<][^<]*</title>' "$page" || fail "$page has no title"
iconv -f UTF-8 -t UTF-8 "$page" >/dev/null 2>&1 || fail "$page is not UTF-8"
mapfile -t sources < <(grep -o '<img [^>]*src="[^"]*"' "$page" | sed 's/.*src="\([^"]*\)"/\1/' | sort -u)
[ ${#sources[@]} -gt 0 ] || fail "$page shows no picture"
for src in "${sources[@]}"; do
    # Relative to the page, inside its folder: a picture elsewhere is not shipped with it.
    if [[ "$src" == /* || "$src" == *:* || "$src" == *..* ]]; then
        fail "picture '$src' is not a file beside the page"
        continue
    fi
    file=$folder/$src
    if [ ! -f "$file" ]; then
        fail "picture '$src' is missing"
    elif [ "$(od -An -tx1 -N8 "$file" | tr -d ' \n')" != 89504e470d0a1a0a ]; then
        fail "picture '$src' is not a PNG file"
    fi
done
if [ "$failures" -ne 0 ]; then
    echo "check-guide: $failures check(s) failed for $page" >&2
    exit 1
fi
if [ "$list" = 1 ]; then
    echo 使用说明.html
    printf '%s\n' "${sources[@]}"
else
    echo "check-guide: ok: $page with ${#sources[@]} pictures"
fi
