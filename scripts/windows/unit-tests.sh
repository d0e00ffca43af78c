#!/usr/bin/env bash
# Builds the Windows cross build with its tests and runs them under Wine: the core and app tests
# (vorantis_tests) and the Windows desktop tests (tests/windows: Credential Manager, Run key).
#
#   scripts/windows/unit-tests.sh [build folder]     (default build/windows)
#
# The tests' Wine prefix is "wineprefix" in the build folder (scripts/windows/wine-run.sh), made
# afresh on every run so no registry value or credential of an earlier run is seen. Console
# tests need no display: DISPLAY is cleared, so a message box the client would show (the
# toolkit error) cannot open and wait for a click. Ends with a summary line and a non-zero
# status when a step or a test failed. Extra ctest arguments can be given in CTEST_ARGS.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=${1:-build/windows}
JOBS=${JOBS:-$(nproc)}

./scripts/windows/deps.sh

started=$(date +%s)
cmake --preset windows -B "$BUILD" -DVORANTIS_BUILD_TESTS=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
built=$(date +%s)

unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX=$PWD/$BUILD/wineprefix
export WINEDEBUG=-all
rm -rf "$WINEPREFIX"
# Made once before ctest starts tests side by side, which would otherwise all set it up at once;
# its server then stays up for the whole run (wine-run.sh), and is ended after it.
WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d" wineboot --init >/dev/null 2>&1
wineserver -p30 >/dev/null 2>&1 || true

status=0
log=$BUILD/unit-tests.log
# shellcheck disable=SC2086
ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure ${CTEST_ARGS:-} 2>&1 | tee "$log" || status=$?
wineserver -k 2>/dev/null || true
ran=$(date +%s)

echo "Windows unit tests: build $((built - started)) s, run under Wine $((ran - built)) s"
# ctest's "NN% tests passed, F tests failed out of T", said again as the plain closing line.
summary=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -1)
if [ -z "$summary" ]; then
    echo "windows: 0 passed, 1 failed (ctest gave no summary, status $status)"
    exit 1
fi
read -r failed total <<<"$summary"
# ctest counts a skipped test among the passed ones and lists it as "(Skipped)".
skipped=$(grep -c ' (Skipped)$' "$log" || true)
echo "windows: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
[ "$status" -eq 0 ] && [ "$failed" -eq 0 ]
