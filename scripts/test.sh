#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan and runs every test; then builds core, app
# and their tests without Qt and runs those (core must never need Qt); then compiles core and app
# for Windows, syntax only.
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
