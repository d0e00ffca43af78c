#!/usr/bin/env bash
# Runs a program of the Windows cross build under Wine: the emulator CMake and ctest put in front
# of every test command (CMAKE_CROSSCOMPILING_EMULATOR in cmake/toolchains/windows-mingw.cmake).
#
#   scripts/windows/wine-run.sh program.exe [arguments...]
#
# WINEPREFIX defaults to "wineprefix" in the build folder that holds the program (the nearest
# folder above it with a CMakeCache.txt), so a build's tests never share registry, credentials or
# files with the user's own Wine; without a build folder, ~/.wine-vorantis. The dependency
# prefix's bin (Qt, libcurl, SQLite, the MinGW runtime) goes on WINEPATH after whatever the
# caller put there. Wine's own messages are off unless WINEDEBUG says otherwise. The program's
# exit status is passed on.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 program.exe [arguments...]" >&2
    exit 2
fi

if [ -z "${WINEPREFIX:-}" ]; then
    dir=$(cd "$(dirname "$1")" 2>/dev/null && pwd || true)
    while [ -n "$dir" ] && [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    if [ -n "$dir" ] && [ "$dir" != / ]; then
        export WINEPREFIX=$dir/wineprefix
    else
        export WINEPREFIX=$HOME/.wine-vorantis
    fi
fi
mkdir -p "$WINEPREFIX"

prefix=${VORANTIS_WIN64_PREFIX:-/opt/vorantis-win64}
bin="Z:$(echo "$prefix/bin" | tr / '\\')"
export WINEPATH=${WINEPATH:+$WINEPATH;}$bin
export WINEDEBUG=${WINEDEBUG:--all}
# No desktop integration (menu entries, file associations) for a test prefix; keep Wine from
# asking to install Mono or Gecko, which cannot be fetched here.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}

# One server for the prefix that outlives each program by 30 s: tests run one after another (and
# two at once) would otherwise each start a server while the last one is going away, and a
# program that meets a server on its way out fails ("recvmsg: Connection reset by peer").
# Starting it when one is running does nothing.
wineserver -p30 >/dev/null 2>&1 || true

exec wine "$@"
