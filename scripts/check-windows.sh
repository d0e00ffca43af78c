#!/usr/bin/env bash
# Compiles every core/ and app/ source for Windows (MinGW-w64, syntax only), so the _WIN32
# branches stay compilable, and checks that every standard name used has its own header
# (check-std-headers.sh: GCC's library hides a missing one, MSVC's does not). Nothing is linked
# or run.
#
# Only the dependencies' own header folders are put on the include path (through a folder of
# links): /usr/include itself would bring glibc and Linux headers into a Windows build.
#
# Exit status: 1 on any finding. VORANTIS_WINDOWS_CHECK_STRICT=0 prints the findings and exits 0
# (for a branch that is mid-way through a fix).
set -euo pipefail
cd "$(dirname "$0")/.."

CXX=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
STRICT=${VORANTIS_WINDOWS_CHECK_STRICT:-1}
if ! command -v "$CXX" >/dev/null; then
    echo "check-windows: $CXX not found (scripts/setup-debian.sh installs it)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inc=$work/include
mkdir -p "$inc"
link_dep() { # <source path> <name under the include folder>
    if [ ! -e "$1" ]; then
        echo "check-windows: dependency header $1 not found" >&2
        exit 1
    fi
    ln -s "$1" "$inc/$2"
}
link_dep /usr/include/nlohmann nlohmann
link_dep /usr/include/utf8cpp/utf8.h utf8.h
link_dep /usr/include/utf8cpp/utf8 utf8
link_dep /usr/include/CLI CLI
link_dep /usr/include/SQLiteCpp SQLiteCpp
link_dep /usr/include/sqlite3.h sqlite3.h
link_dep /usr/include/sqlite3ext.h sqlite3ext.h
link_dep /usr/include/xlsxwriter.h xlsxwriter.h
link_dep /usr/include/xlsxwriter xlsxwriter
link_dep /usr/include/zlib.h zlib.h
link_dep /usr/include/zconf.h zconf.h
curl_dir=/usr/include/curl
[ -d "$curl_dir" ] || curl_dir=/usr/include/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)/curl
link_dep "$curl_dir" curl

# The platform defines are those the build's option target sets for Windows.
flags=(-fsyntax-only -std=c++20 -Wall -Wextra
    -DNOMINMAX -DWIN32_LEAN_AND_MEAN -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00
    '-DVORANTIS_PRODUCTION_URL="https://signals.vorantis.invalid"'
    -Icore -Iapp -isystem "$inc")

mapfile -t sources < <(find core app -name '*.cpp' | sort)
export CXX work
printf '%s\n' "${flags[@]}" >"$work/flags"
check_one() {
    mapfile -t f <"$work/flags"
    local log
    log=$work/$(echo "$1" | tr '/' '_').log
    if "$CXX" "${f[@]}" "$1" >"$log" 2>&1; then
        echo ok >"$log.status"
    else
        echo fail >"$log.status"
    fi
}
export -f check_one
printf '%s\n' "${sources[@]}" | xargs -P "${WINDOWS_CHECK_JOBS:-2}" -I{} bash -c 'check_one "$@"' _ {}

failed=()
warned=0
if ! ./scripts/check-std-headers.sh; then
    failed+=("(standard headers, above)")
fi
for s in "${sources[@]}"; do
    log=$work/$(echo "$s" | tr '/' '_').log
    if [ -s "$log" ]; then
        cat "$log"
        warned=1
    fi
    [ "$(cat "$log.status")" = ok ] || failed+=("$s")
done

echo "check-windows: ${#sources[@]} sources, ${#failed[@]} with findings"
if [ ${#failed[@]} -gt 0 ]; then
    printf '  %s\n' "${failed[@]}"
    if [ "$STRICT" = 0 ]; then
        echo "check-windows: VORANTIS_WINDOWS_CHECK_STRICT=0, not failing the run"
        exit 0
    fi
    exit 1
fi
[ "$warned" = 0 ] || echo "check-windows: warnings above"
exit 0
