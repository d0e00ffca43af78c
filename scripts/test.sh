#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
cmake --preset ci
cmake --build --preset ci
ctest --preset ci -j2
