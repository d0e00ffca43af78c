#!/usr/bin/env bash
# The Windows release under Wine, as a user meets it:
#   1. the core and app tests built for Windows (scripts/windows/unit-tests.sh);
#   2. the ZIP (scripts/windows/package.sh), unpacked into a folder whose path holds Chinese
#      characters and a space, with the user guide and its pictures beside the program;
#   3. `VORANTIS.exe --cli` against the development service (the Linux build, on loopback) prints
#      the demo day as the Linux build does, and resumes with --since;
#   4. the GUI self-test passes from the unpacked folder;
#   5. the GUI client: the first start without a token offers the welcome window, connects nothing
#      until a token is typed there and then keeps it in the Credential Manager, never in the
#      settings file; settings and cache under %APPDATA%\VORANTIS, the token in the Credential
#      Manager, start at log-on written to and removed from the Run key through the settings
#      window, a fresh event raises its card, a second start reports the running instance and
#      exits 0, the tray's quit saves the cursor, and the next start reads the token back and
#      resumes from the cursor;
#   6. the toolkit error box (status 2) when the GUI module is missing.
# Everything runs in a private Wine prefix on a private Xvfb display. The pointer is driven with
# xdotool; Wine's own tray window stands in for the notification area.
#
#   scripts/windows/test.sh            (VORANTIS_LINUX_BUILD: a Linux build folder for the
#                                       development service; default build/ci, else build/dev;
#                                       VORANTIS_WINDOWS_UNIT_TESTS=0 leaves out step 1)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD

./scripts/windows/deps.sh
LINUX_BUILD=${VORANTIS_LINUX_BUILD:-}
if [ -z "$LINUX_BUILD" ]; then
    LINUX_BUILD=build/dev
    [ -f build/ci/CMakeCache.txt ] && LINUX_BUILD=build/ci
fi
[ -f "$LINUX_BUILD/CMakeCache.txt" ] || cmake --preset dev >/dev/null
cmake --build "$LINUX_BUILD" --target vorantis-devservice vorantis >/dev/null
DEVSERVICE=$ROOT/$LINUX_BUILD/tools/devservice/vorantis-devservice
LINUX_CLIENT=$ROOT/$LINUX_BUILD/app/vorantis

started=$SECONDS
failures=0
ok() { echo "ok    $*"; }
fail() {
    echo "FAIL  $*"
    failures=$((failures + 1))
    # What the screen showed, for the log.
    [ -n "${DISPLAY:-}" ] && import -window root "/tmp/vorantis-wine-failure-$failures.png" 2>/dev/null || true
}
check() { # check <description> <command...>
    local what=$1
    shift
    if "$@"; then ok "$what"; else fail "$what"; fi
}
# Waits up to $1 seconds for the command to succeed.
wait_for() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.5
    done
}

# ---- 1. unit tests under Wine ----------------------------------------------------------------
if [ "${VORANTIS_WINDOWS_UNIT_TESTS:-1}" = 1 ] && [ -x scripts/windows/unit-tests.sh ]; then
    if scripts/windows/unit-tests.sh; then ok "core and app tests under Wine"; else fail "core and app tests under Wine"; fi
fi

# ---- 2. the package --------------------------------------------------------------------------
scripts/windows/package.sh >/tmp/vorantis-package.log 2>&1 || { cat /tmp/vorantis-package.log; exit 1; }
zip=$(sed -n 's/^Package: \(.*\.zip\) .*/\1/p' /tmp/vorantis-package.log)
echo "package: $zip"

WORK=$(mktemp -d /tmp/vorantis-wine.XXXXXX)
export WINEPREFIX=$WORK/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
pids=()
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

for n in $(seq 120 199); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
Xvfb ":$n" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$n"
wait_for 20 test -e "/tmp/.X11-unix/X$n" || { echo "Xvfb did not start" >&2; exit 1; }
wineboot -i >/dev/null 2>&1

place="$WORK/交易 信号"
mkdir -p "$place"
( cd "$place" && cmake -E tar xf "$ROOT/$zip" )
APP="$place/VORANTIS"
check "the ZIP holds one folder VORANTIS with VORANTIS.exe, the GUI module and the sounds" \
    test -f "$APP/VORANTIS.exe" -a -f "$APP/vorantis-gui.dll" -a -f "$APP/assets/buy.wav"
check "the ZIP holds the user guide beside the program, every picture of it there" scripts/check-guide.sh "$APP"

TOKEN=wine-token
"$DEVSERVICE" --host 127.0.0.1 --port 0 --token "$TOKEN" --demo --heartbeat-ms 2000 \
    --admin-secret-file "$WORK/admin-secret" >"$WORK/dev.log" 2>&1 &
pids+=($!)
wait_for 20 grep -q "admin secret in" "$WORK/dev.log" || { cat "$WORK/dev.log"; exit 1; }
PORT=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/dev.log" | head -1)
SERVER=http://127.0.0.1:$PORT
# The admin interface wants the service's secret; curl reads it from a file, never from its
# command line, which every local user can read.
printf 'X-Admin-Secret: %s\n' "$(cat "$WORK/admin-secret")" >"$WORK/admin-header"
ADMIN=(-H @"$WORK/admin-header")
stats() { curl -s "${ADMIN[@]}" "$SERVER/admin/stats"; }
max_seq() { stats | sed -n 's/.*"max_seq":\([0-9]*\).*/\1/p'; }

# ---- 3. the CLI ------------------------------------------------------------------------------
# Event lines only: the others begin with a time stamp "[HH:MM:SS]". Wine's console ends lines with CR LF.
event_lines() { tr -d '\r' <"$1" | grep -v '^\[' || true; }
run_cli() { # run_cli <out file> <program...>: until the demo day's events are printed
    local out=$1
    shift
    VORANTIS_CLIENT_TOKEN=$TOKEN "$@" >"$out" 2>&1 &
    local pid=$!
    wait_for 60 bash -c "[ \$(tr -d '\r' <'$out' | grep -vc '^\[') -ge $expected ]" || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
expected=$(max_seq)
run_cli "$WORK/cli-linux.txt" "$LINUX_CLIENT" --cli --server "$SERVER"
run_cli "$WORK/cli-wine.txt" wine "$APP/VORANTIS.exe" --cli --server "$SERVER"
check "--cli prints the demo day ($expected events) as the Linux build does" \
    cmp -s <(event_lines "$WORK/cli-linux.txt") <(event_lines "$WORK/cli-wine.txt")
[ "$(event_lines "$WORK/cli-wine.txt" | wc -l)" -ge "$expected" ] || fail "--cli printed $(event_lines "$WORK/cli-wine.txt" | wc -l) of $expected events"
since=$((expected - 4))
expected=4
run_cli "$WORK/since-linux.txt" "$LINUX_CLIENT" --cli --server "$SERVER" --since "$since"
run_cli "$WORK/since-wine.txt" wine "$APP/VORANTIS.exe" --cli --server "$SERVER" --since "$since"
check "--cli --since $since resumes after it, as the Linux build does" \
    cmp -s <(event_lines "$WORK/since-linux.txt") <(event_lines "$WORK/since-wine.txt")
check "--since: the first line is the event after it" \
    test "$(event_lines "$WORK/since-wine.txt" | head -1)" = "$(event_lines "$WORK/cli-wine.txt" | sed -n "$((since + 1))p")"

# ---- 4. the GUI self-test --------------------------------------------------------------------
rm -f "$WORK/smoke.txt"
status=0
VORANTIS_GUI_SMOKE_RESULT="$(winepath -w "$WORK/smoke.txt")" timeout 120 wine "$APP/VORANTIS.exe" --gui-smoke-test \
    >"$WORK/smoke.log" 2>&1 || status=$?
check "GUI self-test from '$place' ends with 0 and 'ok'" test "$status" = 0 -a "$(cat "$WORK/smoke.txt" 2>/dev/null)" = ok

# ---- 5. the GUI client -----------------------------------------------------------------------
appdata=$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")
config="$appdata/VORANTIS/config.json"
cache="$appdata/VORANTIS/cache.sqlite3"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
windows_named() { xwininfo -root -children | { grep "\"$1\":" || true; } | awk '{print $1}' | sort; }
# "width height x y" of a window; -geometry would count from the right or bottom edge near them.
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
        /^  Width:/ {w=$2} /^  Height:/ {h=$2} END {if (w != "") print w, h, x, y}'
}
main_window() {
    for w in $(windows_named VORANTIS); do
        read -r width _ < <(geometry "$w") || true
        [ "${width:-0}" -ge 900 ] && { echo "$w"; return; }
    done
}
has_window() { [ -n "$(windows_named "$1")" ]; }
has_main_window() { [ -n "$(main_window)" ]; }
start_client() { # start_client <tag> <arguments...>
    local tag=$1
    shift
    ( code=0; wine "$APP/VORANTIS.exe" "$@" >"$WORK/$tag.log" 2>&1 || code=$?; echo $code >"$WORK/$tag.status" ) &
}
# A window that was not there before: $1 the ids before, $2 the least height (a tooltip is lower
# than a menu or a message box).
new_window() {
    local w h
    for w in $(comm -13 <(echo "$1") <(windows_named VORANTIS)); do
        read -r _ h _ < <(geometry "$w") || continue
        [ "${h:-0}" -ge "${2:-60}" ] && { echo "$w"; return; }
    done
}
has_new_window() { [ -n "$(new_window "$@")" ]; }
quit_from_tray() { # quit_from_tray <tag>: right-click the tray icon, pick the last entry (退出)
    local tray before menu attempt
    tray=$(xdotool search --name "Wine System Tray" | head -1)
    read -r _ _ tx ty < <(geometry "$tray") || true
    for attempt in 1 2 3; do
        xdotool windowraise "$tray"
        sleep 1
        before=$(windows_named VORANTIS)
        xdotool mousemove $((tx + 8)) $((ty + 8)) click 3
        wait_for 5 has_new_window "$before" || continue
        sleep 1
        menu=$(new_window "$before")
        read -r _ mh mx my < <(geometry "$menu") || true
        xdotool mousemove $((mx + 40)) $((my + mh - 14)) click 1
        wait_for 15 test -f "$WORK/$1.status" && return 0
    done
    return 1
}

# The first start of a new user: no token given, none stored.
start_client gui0 --server "$SERVER"
check "the first start without a token offers the welcome window" wait_for 60 has_window '欢迎使用 VORANTIS'
wait_for 60 has_main_window || fail "the main window did not appear beside the welcome window"
sleep 2  # painted and ready for input
check "nothing is connected without a token" bash -c "curl -s -H @'$WORK/admin-header' '$SERVER/admin/stats' | grep -q '\"open_streams\":0'"
welcome=$(windows_named '欢迎使用 VORANTIS' | head -1)
read -r _ _ wx wy < <(geometry "$welcome") || true
xdotool mousemove $((wx + 230)) $((wy + 178)) click 1  # the token field
sleep 1
xdotool type --delay 50 "$TOKEN"
xdotool key Return  # "开始", the window's default button
check "the token typed there opens the stream" wait_for 30 bash -c "curl -s -H @'$WORK/admin-header' '$SERVER/admin/stats' | grep -q '\"open_streams\":1'"
check "the welcome window is gone after 开始" wait_for 10 bash -c "[ -z \"\$(windows_named '欢迎使用 VORANTIS')\" ]"
check "the token typed there is in the Credential Manager" \
    bash -c "wine reg query 'HKCU\\Software\\Wine\\Credential Manager' /s 2>/dev/null | tr -d '\r' | grep -q 'Generic: VORANTIS/token'"
check "the settings file holds no token" wait_for 10 bash -c "test -f '$config' && ! grep -q '$TOKEN' '$config'"
quit_from_tray gui0 || fail "the tray's quit did not end the first client"
check "the first client ends with 0" wait_for 30 bash -c "[ \"\$(cat '$WORK/gui0.status' 2>/dev/null)\" = 0 ]"
wait_for 30 bash -c "curl -s -H @'$WORK/admin-header' '$SERVER/admin/stats' | grep -q '\"open_streams\":0'" || true

start_client gui1 --server "$SERVER" --token "$TOKEN"
wait_for 60 has_main_window || fail "the main window did not appear"
check "settings and cache under %APPDATA%\\VORANTIS" wait_for 20 test -f "$config" -a -f "$cache"
check "the settings file holds no token" bash -c "! grep -q '$TOKEN' '$config'"
check "the token is in the Credential Manager" \
    bash -c "wine reg query 'HKCU\\Software\\Wine\\Credential Manager' /s 2>/dev/null | tr -d '\r' | grep -q 'Generic: VORANTIS/token'"
check "the stream is connected with the token" wait_for 30 bash -c "curl -s -H @'$WORK/admin-header' '$SERVER/admin/stats' | grep -q '\"open_streams\":1'"

# Start at log-on, through the settings window: its button sits at the right of the title bar,
# the check box under the theme, below the connection section and its note that this run's
# address and token come from the command line.
read -r mw _ mx my < <(geometry "$(main_window)") || true
xdotool mousemove $((mx + mw - 43)) $((my + 31)) click 1
wait_for 20 has_window 'VORANTIS 设置' || fail "the settings window did not open"
sleep 2  # painted and ready for input
settings=$(windows_named 'VORANTIS 设置' | head -1)
read -r _ _ sx sy < <(geometry "$settings") || true
run_value() { wine reg query "$run_key" /v VORANTIS 2>/dev/null | tr -d '\r' | grep -q 'VORANTIS.exe'; }
xdotool mousemove $((sx + 68)) $((sy + 373)) click 1
check "start at log-on writes the Run value" wait_for 10 run_value
check "the settings file says so" wait_for 10 grep -q '"autostart": true' "$config"
xdotool mousemove $((sx + 68)) $((sy + 373)) click 1
check "switching it off removes the Run value" wait_for 10 bash -c "! wine reg query '$run_key' /v VORANTIS >/dev/null 2>&1"

# A fresh event raises its card: a window the client did not have before (with a full stack
# the oldest card folds, so the number of windows need not grow; the demo day's events after
# this hour of the day are fresh too and may have filled it).
cards_before=$(windows_named VORANTIS)
now=$(TZ=Asia/Shanghai date +%Y-%m-%dT%H:%M:%S+08:00)
day=$(TZ=Asia/Shanghai date +%Y%m%d)
curl -s "${ADMIN[@]}" -H 'Content-Type: application/json' -d "{\"event_id\":\"wine-$day-1\",\"event_type\":\"BUY\",
    \"trade_date\":\"$day\",\"occurred_at\":\"$now\",\"code\":\"600519\",\"name\":\"贵州茅台\",\"strategy\":\"32A\",
    \"revokes\":\"\",\"extra\":{\"position\":\"1/6\"}}" "$SERVER/admin/events" >/dev/null
check "a fresh event raises its card" wait_for 20 has_new_window "$cards_before"
import -window root "$WORK/../vorantis-wine-client.png" 2>/dev/null || true

# A second start asks the first to show its window and ends.
status=0
timeout 60 wine "$APP/VORANTIS.exe" >"$WORK/second.log" 2>&1 || status=$?
check "a second start reports the running instance and exits 0" \
    bash -c "[ $status = 0 ] && tr -d '\r' <'$WORK/second.log' | grep -q '已在运行'"

# The tray's quit saves the cursor.
last=$(max_seq)
quit_from_tray gui1 || fail "the tray's quit did not end the client"
check "the tray's quit ends the client with 0" wait_for 30 bash -c "[ \"\$(cat '$WORK/gui1.status' 2>/dev/null)\" = 0 ]"
check "the cursor was saved at quit (last_seq $last)" grep -q "\"last_seq\": $last" "$config"

# The next start reads the token back from the Credential Manager and resumes from the cursor.
start_client gui2
check "the next start, without a token given, resumes from $last with the stored token" wait_for 60 \
    bash -c "curl -s -H @'$WORK/admin-header' '$SERVER/admin/stats' | grep -q '\"since\":$last,\"has_authorization\":true,\"authorized\":true'"
wait_for 60 has_main_window || true
quit_from_tray gui2 || fail "the tray's quit did not end the second client"

# ---- 6. the toolkit error box ----------------------------------------------------------------
broken="$WORK/不完整 安装"
mkdir -p "$broken"
cp -r "$APP" "$broken/"
rm "$broken/VORANTIS/vorantis-gui.dll"
before=$(windows_named VORANTIS)
( code=0; wine "$broken/VORANTIS/VORANTIS.exe" >"$WORK/broken.log" 2>&1 || code=$?; echo $code >"$WORK/broken.status" ) &
wait_for 30 has_new_window "$before" || fail "no error box"
sleep 1
box=$(new_window "$before")
read -r bw bh bx by < <(geometry "$box") || true
import -window root "$WORK/../vorantis-wine-error-box.png" 2>/dev/null || true
for attempt in 1 2 3; do  # OK, under the text
    sleep 1
    xdotool mousemove $((bx + bw / 2 + 2)) $((by + bh - 22)) click 1
    wait_for 5 test -f "$WORK/broken.status" && break
done
check "without the GUI module the error box appears and the program ends with 2" \
    wait_for 20 bash -c "[ \"\$(cat '$WORK/broken.status' 2>/dev/null)\" = 2 ]"

echo "windows tests: $failures failed, $((SECONDS - started)) s"
[ "$failures" -eq 0 ]
