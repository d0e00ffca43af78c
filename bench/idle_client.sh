#!/usr/bin/env bash
# The real GUI client idle but connected: heartbeats arriving, the status dot running, a
# listed trading day. Processor share and resident memory of the client process alone,
# read from /proc, on a private Xvfb against a separate development service. Prints
# figures; judges nothing.
#
# usage: bench/idle_client.sh [seconds] [heartbeat-ms]      (defaults: 60 and 5000)
# Needs the dev build (build/dev), Xvfb and curl.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_MEASURED=${1:-60}
HEARTBEAT_MS=${2:-5000}
SETTLE=5
BIN=build/dev
VORANTIS=$BIN/app/vorantis
SERVICE_BIN=$BIN/tools/devservice/vorantis-devservice
TOKEN=bench-token
for f in "$VORANTIS" "$SERVICE_BIN"; do
    [ -x "$f" ] || { echo "missing $f: cmake --preset dev && cmake --build --preset dev"; exit 1; }
done

work=$(mktemp -d /tmp/vorantis-idle.XXXXXX)
xvfb_pid="" service_pid="" client_pid=""
cleanup() {
    for pid in $client_pid $service_pid $xvfb_pid; do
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

port=$(( 20000 + RANDOM % 20000 ))
"$SERVICE_BIN" --host 127.0.0.1 --port "$port" --token "$TOKEN" --heartbeat-ms "$HEARTBEAT_MS" --demo \
    >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/api/v1/health" >/dev/null && break; sleep 0.05; done

# Settings, cache, keychain and instance lock of its own; no session bus, so the token goes to
# the settings folder's private token file.
mkdir -p "$work/home" "$work/config" "$work/appdata" "$work/tmp"
env -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR HOME="$work/home" XDG_CONFIG_HOME="$work/config" APPDATA="$work/appdata" TMPDIR="$work/tmp" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    "$VORANTIS" --server "http://127.0.0.1:$port" --token "$TOKEN" >"$work/client.log" 2>&1 &
client_pid=$!

streams() { curl -sf "http://127.0.0.1:$port/admin/stats" | grep -o '"open_streams":[0-9]*' | cut -d: -f2; }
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
sleep "$SETTLE"

ticks=$(getconf CLK_TCK)
cpu_ticks() {  # user + system time of every thread; fields counted after the command name
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$client_pid/stat"
}
status_mb() { awk -v k="$1:" '$1 == k { printf "%.1f", $2 / 1024 }' "/proc/$client_pid/status"; }

start_ticks=$(cpu_ticks)
start_ns=$(date +%s%N)
sleep "$SECONDS_MEASURED"
end_ticks=$(cpu_ticks)
end_ns=$(date +%s%N)
still=$(streams)

echo "idle client: ${SECONDS_MEASURED} s connected after ${SETTLE} s settling, heartbeat ${HEARTBEAT_MS} ms, Xvfb"
awk -v t=$((end_ticks - start_ticks)) -v hz="$ticks" -v ns=$((end_ns - start_ns)) 'BEGIN {
    secs = ns / 1e9
    printf "  processor: %.2f s user+system over %.1f s = %.2f %% of one core\n", t / hz, secs, 100 * t / hz / secs
}'
echo "  memory: VmRSS $(status_mb VmRSS) MB at the end, VmHWM $(status_mb VmHWM) MB"
echo "  threads: $(awk '$1 == "Threads:" { print $2 }' "/proc/$client_pid/status"), open streams at the end: ${still:-?}"
