#!/usr/bin/env bash
# Kills the GUI client with SIGKILL during a catch-up of 8,000 events, again and again, then
# starts it normally: the cache must hold every event exactly once, and after every kill the
# stored cursor must not be ahead of the stored events.
#
# usage: kill_during_catchup.sh <vorantis> <vorantis-devservice> [rounds]
# Runs the client on the offscreen platform, with no session bus (the token stays in memory);
# needs the sqlite3 program.
set -euo pipefail
VORANTIS=$1
SERVICE_BIN=$2
ROUNDS=${3:-20}
EVENTS=8000

work=$(mktemp -d /tmp/vorantis-kill.XXXXXX)
service_pid=""
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

port=$(( 20000 + RANDOM % 20000 ))
"$SERVICE_BIN" --host 127.0.0.1 --port "$port" --token kill-token --heartbeat-ms 300 --max-connections 100 \
    --admin-secret-file "$work/admin-secret" >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/api/v1/health" >/dev/null && break; sleep 0.05; done
# The admin interface wants the service's secret; curl reads it from a file, never from its
# command line, which every local user can read.
for _ in $(seq 100); do [ -s "$work/admin-secret" ] && break; sleep 0.05; done
printf 'X-Admin-Secret: %s\n' "$(cat "$work/admin-secret")" >"$work/admin-header"

today=$(date +%Y%m%d)
now=$(date +%Y-%m-%dT%H:%M:%S+08:00)
for first in $(seq 1 40 "$EVENTS"); do  # in slices: the admin interface takes bodies of a few KB
    awk -v first="$first" -v d="$today" -v t="$now" 'BEGIN {
        printf "[";
        for (i = first; i < first + 40; i++) {
            if (i > first) printf ",";
            printf "{\"seq\":%d,\"event_id\":\"k%d\",\"event_type\":\"BUY\",\"trade_date\":\"%s\",\"occurred_at\":\"%s\",\"code\":\"600353\",\"name\":\"旭光电子\",\"strategy\":\"32A\"}", i, i, d, t;
        }
        printf "]";
    }' >"$work/events.json"
    curl -sf -X POST -H 'Content-Type: application/json' -H @"$work/admin-header" "http://127.0.0.1:$port/admin/events" \
        --data-binary @"$work/events.json" >/dev/null ||
        { echo "FAIL: the service took no events"; cat "$work/service.log"; exit 1; }
done

export APPDATA="$work/appdata" HOME="$work/home" XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
# The single-instance socket lives in the runtime folder, else in the temporary folder: one of
# its own, so that a client started elsewhere by the same user never answers for this one.
export TMPDIR="$work/tmp"
unset XDG_RUNTIME_DIR
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$TMPDIR"
cache="$APPDATA/VORANTIS/cache.sqlite3"
args=(--server "http://127.0.0.1:$port" --token kill-token)

check() {  # after every run: no event twice, cursor not ahead of the stored events
    [ -f "$cache" ] || return 0
    read -r rows distinct max_seq cursor < <(sqlite3 -separator ' ' "$cache" \
        "SELECT COUNT(*), COUNT(DISTINCT event_id), COALESCE(MAX(seq),0),
                COALESCE((SELECT CAST(value AS INTEGER) FROM meta WHERE key='last_seq'),0) FROM signals")
    if [ "$rows" != "$distinct" ]; then echo "FAIL: $rows rows, $distinct distinct events"; exit 1; fi
    if [ "$cursor" -gt "$max_seq" ]; then echo "FAIL: cursor $cursor ahead of the stored events ($max_seq)"; exit 1; fi
    echo "$rows"
}

for round in $(seq "$ROUNDS"); do
    "$VORANTIS" "${args[@]}" >"$work/run.log" 2>&1 &
    pid=$!
    # Start-up takes about a second; the kill lands somewhere in it or in the catch-up.
    sleep "$(( RANDOM % 3 )).$(( RANDOM % 10 ))"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    stored=$(check)
    echo "round $round: $stored events stored"
done

# A normal start finishes the catch-up; it is ended only once it has started (a SIGTERM
# before the client is up ends it the system's way).
"$VORANTIS" "${args[@]}" >"$work/run.log" 2>&1 &
pid=$!
for _ in $(seq 600); do
    grep -q "VORANTIS 已启动" "$work/run.log" && break
    sleep 0.1
done
for _ in $(seq 1200); do
    stored=$(check)
    [ "$stored" = "$EVENTS" ] && break
    sleep 0.1
done
kill -TERM "$pid"
wait "$pid" || { echo "FAIL: the client did not end with status 0 on SIGTERM"; cat "$work/run.log"; exit 1; }
stored=$(check)
if [ "$stored" != "$EVENTS" ]; then echo "FAIL: $stored of $EVENTS events stored"; cat "$work/run.log"; exit 1; fi
cursor=$(sqlite3 "$cache" "SELECT value FROM meta WHERE key='last_seq'")
if [ "$cursor" != "$EVENTS" ]; then echo "FAIL: cursor $cursor after the catch-up"; exit 1; fi
echo "ok: $EVENTS events stored once each after $ROUNDS kills; cursor $cursor"
