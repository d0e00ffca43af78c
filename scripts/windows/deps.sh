#!/usr/bin/env bash
# Installs what the Windows build and its run under Wine need, and does nothing when all is there:
#   - Debian's MinGW-w64 cross compiler, Wine, Xvfb and the screen-picture tools of test.sh (and
#     the Linux build's own packages, whose
#     header-only libraries the cross build uses too);
#   - the Windows dependency prefix in /opt/vorantis-win64 (Qt, libcurl, SQLite, SQLiteCpp,
#     GoogleTest, the MinGW runtime), unpacked from its archive: $VORANTIS_WIN64_ARCHIVE, else
#     ../shared/windows/vorantis-win64-prefix.tar.xz beside the checkout. Without the archive,
#     scripts/windows/build-prefix.sh builds the prefix from Debian's source packages (about
#     80 minutes on two cores);
#   - cpp-httplib's single header in the prefix, for the development service the tests start
#     (build-prefix.sh's httplib step: a minute, from Debian's source package);
#   - zlib and libxlsxwriter, static, for the Excel export (build-prefix.sh's xlsxwriter step: a
#     minute or two, from Debian's source packages) when the prefix's archive predates them.
#
# Exit status 0 when everything is in place; 3 when the prefix is missing and no archive was found
# (the caller decides whether that is an error).
set -euo pipefail
cd "$(dirname "$0")/../.."

PREFIX=${VORANTIS_WIN64_PREFIX:-/opt/vorantis-win64}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

./scripts/setup-debian.sh

# scripts/windows/test.sh also takes pictures of the screen (import, from imagemagick: xwd paints
# a window that lies wholly over another with a colormap of its own black); its xwininfo,
# xdotool and curl come with setup-debian.sh.
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64
    xvfb xauth dpkg-dev xz-utils qt6-base-dev-tools x11-apps imagemagick)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

find_archive() {
    local candidates=()
    [ -n "${VORANTIS_WIN64_ARCHIVE:-}" ] && candidates+=("$VORANTIS_WIN64_ARCHIVE")
    candidates+=("$PWD/../shared/windows/vorantis-win64-prefix.tar.xz" /work/shared/windows/vorantis-win64-prefix.tar.xz)
    for a in "${candidates[@]}"; do
        if [ -f "$a" ]; then
            echo "$a"
            return 0
        fi
    done
    return 1
}

if [ ! -f "$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
    if archive=$(find_archive); then
        [ "$PREFIX" = /opt/vorantis-win64 ] || { echo "deps: the archive unpacks to /opt/vorantis-win64 only" >&2; exit 1; }
        echo "Unpacking $archive into /opt"
        $SUDO tar -C /opt -xJf "$archive"
    elif [ "${VORANTIS_BUILD_PREFIX:-0}" = 1 ]; then
        $SUDO env PREFIX="$PREFIX" ./scripts/windows/build-prefix.sh
    else
        echo "deps: no Windows prefix in $PREFIX and no archive (set VORANTIS_WIN64_ARCHIVE, or" \
            "VORANTIS_BUILD_PREFIX=1 to build it from source)" >&2
        exit 3
    fi
fi

if [ ! -f "$PREFIX/include/httplib.h" ] || [ ! -f "$PREFIX/lib/pkgconfig/cpp-httplib.pc" ]; then
    $SUDO env PREFIX="$PREFIX" ./scripts/windows/build-prefix.sh httplib
fi
if [ ! -f "$PREFIX/lib/libxlsxwriter.a" ] || [ ! -f "$PREFIX/lib/libz.a" ] || [ ! -f "$PREFIX/lib/pkgconfig/xlsxwriter.pc" ]; then
    $SUDO env PREFIX="$PREFIX" ./scripts/windows/build-prefix.sh xlsxwriter
fi
