#!/usr/bin/env bash
# The real GUI client idle but connected: heartbeats arriving, a listed trading day, a tray
# host (trayer) holding its icon. Three periods of the same client: first with the main window
# shown, then after the window was closed into the tray, then shown again by a second start.
# Processor share and resident memory of the client process alone, read from /proc, on a
# private Xvfb against a separate development service. Prints figures and the machine's load;
# judges nothing.
#
# usage: bench/idle_client.sh [seconds] [heartbeat-ms]      (defaults: 60 and 5000; per period)
# Build folder: $VORANTIS_BUILD (default build/dev). Needs Xvfb, trayer, xdotool, python3, curl.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_MEASURED=${1:-60}
HEARTBEAT_MS=${2:-5000}
SETTLE=5
BIN=${VORANTIS_BUILD:-build/dev}
VORANTIS=$BIN/app/vorantis
SERVICE_BIN=$BIN/tools/devservice/vorantis-devservice
TOKEN=bench-token
for f in "$VORANTIS" "$SERVICE_BIN"; do
    [ -x "$f" ] || { echo "missing $f: cmake --preset dev && cmake --build --preset dev"; exit 1; }
done
for tool in Xvfb trayer xdotool python3 curl; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

work=$(mktemp -d /tmp/vorantis-idle.XXXXXX)
xvfb_pid="" tray_pid="" service_pid="" client_pid=""
cleanup() {
    for pid in $client_pid $service_pid $tray_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A private X server; it writes its display number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 150); do grep -q . "$work/display" 2>/dev/null && break; sleep 0.1; done
display=:$(head -n1 "$work/display")
[ "$display" != ":" ] || { echo "cannot start Xvfb"; exit 1; }
export DISPLAY=$display

# The notification area, taken before the client starts so that it shows its icon there.
trayer --edge top --align left --widthtype pixel --width 200 --heighttype pixel --height 32 \
    >"$work/trayer.log" 2>&1 &
tray_pid=$!
for _ in $(seq 100); do xdotool search --pid "$tray_pid" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1

port=$(( 20000 + RANDOM % 20000 ))
"$SERVICE_BIN" --host 127.0.0.1 --port "$port" --token "$TOKEN" --heartbeat-ms "$HEARTBEAT_MS" --demo \
    --admin-secret-file "$work/admin-secret" >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/api/v1/health" >/dev/null && break; sleep 0.05; done
# The admin interface wants the service's secret; curl reads it from a file, never from its
# command line, which every local user can read.
for _ in $(seq 100); do [ -s "$work/admin-secret" ] && break; sleep 0.05; done
printf 'X-Admin-Secret: %s\n' "$(cat "$work/admin-secret")" >"$work/admin-header"

# Settings, cache, keychain and instance lock of its own; no session bus, so the token goes to
# the settings folder's private token file.
mkdir -p "$work/home" "$work/config" "$work/appdata" "$work/tmp"
client=(env -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR HOME="$work/home" XDG_CONFIG_HOME="$work/config" APPDATA="$work/appdata"
    TMPDIR="$work/tmp" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=xcb
    "$VORANTIS" --server "http://127.0.0.1:$port" --token "$TOKEN")
"${client[@]}" >"$work/client.log" 2>&1 &
client_pid=$!

streams() { curl -sf -H @"$work/admin-header" "http://127.0.0.1:$port/admin/stats" | grep -o '"open_streams":[0-9]*' | cut -d: -f2; }
connected=""
for _ in $(seq 300); do
    [ "$(streams)" = "1" ] && { connected=1; break; }
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$connected" ]; then
    echo "the client did not connect"
    cat "$work/client.log"
    exit 1
fi

# The client's viewable main window: its title is the plain name, which the tray icon's small
# window and the alert cards (560 px; the demo day brings at least a summary card) carry too;
# the main window is the one at least 1000 px wide (its minimum is 1040).
main_window() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$client_pid" --name '^VORANTIS$' 2>/dev/null); do
        xdotool getwindowgeometry --shell "$w" | grep -Eq '^WIDTH=[0-9]{4}' && { echo "$w"; return; }
    done
    return 0
}

# Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW).
request_close() {
    python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):  # XEvent is padded to 24 longs
    _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

d = x.XOpenDisplay(None)
if not d:
    sys.exit("cannot open the display")
event = Event()
event.message.type = 33  # ClientMessage
event.message.window = int(sys.argv[1])
event.message.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
event.message.format = 32
event.message.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
event.message.data[1] = 0  # CurrentTime
ok = x.XSendEvent(d, event.message.window, 0, 0, ctypes.byref(event))
x.XFlush(d)
x.XCloseDisplay(d)
sys.exit(0 if ok else "XSendEvent failed")
PY
}

ticks=$(getconf CLK_TCK)
cpu_ticks() {  # user + system time of every thread; fields counted after the command name
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$client_pid/stat"
}
# Resident memory by what is mapped: anonymous (heap, stacks), font files, shared memory (the
# window's image shared with the X server), other files (the program and its libraries).
memory_split() {
    awk '/^[0-9a-f]+-[0-9a-f]+ / { p = $6 }
         /^Rss:/ { if (p == "" || p ~ /^\[/) a += $2; else if (p ~ /\/fonts\//) f += $2;
                   else if (p ~ /^\/memfd:|^\/SYSV/) s += $2; else o += $2 }
         END { printf "anonymous %.1f, font files %.1f, shared memory %.1f, other files %.1f MB", a / 1024, f / 1024, s / 1024, o / 1024 }' \
        "/proc/$client_pid/smaps"
}
status_mb() { awk -v k="$1:" '$1 == k { printf "%.1f", $2 / 1024 }' "/proc/$client_pid/status"; }

# One measured period: processor share over SECONDS_MEASURED, memory at its end.
measure() {
    local what=$1 start_ticks end_ticks start_ns end_ns
    start_ticks=$(cpu_ticks)
    start_ns=$(date +%s%N)
    sleep "$SECONDS_MEASURED"
    end_ticks=$(cpu_ticks)
    end_ns=$(date +%s%N)
    echo "$what"
    awk -v t=$((end_ticks - start_ticks)) -v hz="$ticks" -v ns=$((end_ns - start_ns)) 'BEGIN {
        secs = ns / 1e9
        printf "  processor: %.2f s user+system over %.1f s = %.2f %% of one core\n", t / hz, secs, 100 * t / hz / secs
    }'
    echo "  memory: VmRSS $(status_mb VmRSS) MB at the end, VmHWM $(status_mb VmHWM) MB"
    echo "          resident: $(memory_split)"
    echo "  threads: $(awk '$1 == "Threads:" { print $2 }' "/proc/$client_pid/status"), open streams at the end: $(streams || echo '?')"
}

echo "idle client ($BIN): ${SECONDS_MEASURED} s per period after ${SETTLE} s settling, heartbeat ${HEARTBEAT_MS} ms, Xvfb + trayer"
echo "  load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"

sleep "$SETTLE"
window=$(main_window)
[ -n "$window" ] || { echo "no viewable main window"; cat "$work/client.log"; exit 1; }
measure "window shown"

request_close "$window"
hidden=""
for _ in $(seq 100); do
    [ -z "$(main_window)" ] && { hidden=1; break; }
    sleep 0.1
done
if [ -z "$hidden" ] || ! kill -0 "$client_pid" 2>/dev/null; then
    echo "closing the main window did not hide it into the tray (window $window)"
    kill -0 "$tray_pid" 2>/dev/null || echo "  the tray host has gone: $(cat "$work/trayer.log")"
    for w in $(xdotool search --onlyvisible --pid "$client_pid" 2>/dev/null); do
        echo "  viewable: $w $(xdotool getwindowname "$w") $(xdotool getwindowgeometry --shell "$w" | tr '\n' ' ')"
    done
    cat "$work/client.log"
    exit 1
fi
sleep "$SETTLE"
measure "window closed into the tray"

# A second start brings the first one's window back, as a user's second click on the
# program does; it ends by itself.
"${client[@]}" >"$work/second.log" 2>&1 || true
for _ in $(seq 100); do
    [ -n "$(main_window)" ] && break
    sleep 0.1
done
if [ -z "$(main_window)" ]; then
    echo "a second start did not bring the main window back: $(cat "$work/second.log")"
    exit 1
fi
sleep "$SETTLE"
measure "window shown again"
echo "  load after: $(cut -d' ' -f1-3 /proc/loadavg)"
