#!/usr/bin/env bash
# Builds the Linux release: the Debian package vorantis_<version>_<arch>.deb, made by cpack from a
# Release build (no tests, no benchmarks) in build/deb, or in the folder given first. Arguments
# after the folder go to cmake, e.g. -DVORANTIS_PRODUCTION_URL=https://signals.example.com.
# Build output goes to standard error; standard output gets only the package's path.
#
#   apt install ./build/deb/vorantis_0.4.4_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/deb}
shift || true
./scripts/setup-debian.sh >&2
# cpack's dependency step runs `file` and dpkg-shlibdeps; tests/package/check_deb.sh validates the
# desktop entry with desktop-file-validate.
missing=()
for p in file dpkg-dev desktop-file-utils; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    echo "Installing: ${missing[*]}" >&2
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVORANTIS_BUILD_TESTS=OFF -DVORANTIS_BUILD_BENCH=OFF "$@" >&2
cmake --build "$BUILD" >&2

rm -f "$BUILD"/vorantis_*.deb
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$BUILD" >&2
debs=("$BUILD"/vorantis_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "package-deb: expected one vorantis_*.deb in $BUILD, found: ${debs[*]}" >&2
    exit 1
fi
realpath "${debs[0]}"
