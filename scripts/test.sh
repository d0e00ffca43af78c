#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan and runs every test; then builds core, app
# and their tests without Qt and runs those (core must never need Qt); then compiles core and app
# for Windows, syntax only; checks the Debian package; and, when the Windows dependency prefix is
# at hand (its archive in ../shared/windows/, or installed), builds the Windows release and runs
# it and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
cmake --preset ci
cmake --build --preset ci
ctest --preset ci -j2

cmake --preset noqt
cmake --build --preset noqt
ctest --preset noqt -j2

./scripts/check-windows.sh
tests/package/check_deb.sh "$(./scripts/package-deb.sh build/deb)"

windows_prefix_at_hand() {
    local a
    for a in "${VORANTIS_WIN64_ARCHIVE:-}" ../shared/windows/vorantis-win64-prefix.tar.xz \
        /work/shared/windows/vorantis-win64-prefix.tar.xz; do
        [ -n "$a" ] && [ -f "$a" ] && return 0
    done
    [ -f "${VORANTIS_WIN64_PREFIX:-/opt/vorantis-win64}/lib/cmake/Qt6/qt.toolchain.cmake" ]
}
if windows_prefix_at_hand; then
    VORANTIS_LINUX_BUILD=build/ci ./scripts/windows/test.sh
else
    echo "Windows stage skipped: no Windows dependency prefix (../shared/windows/vorantis-win64-prefix.tar.xz)"
fi
