#!/usr/bin/env bash
# Starts the development signal service on loopback with a demo trading day and runs the
# GUI client against it when a display is available (`vorantis --cli` otherwise), with a
# settings folder of its own. Ctrl+C ends the demo.
# DEMO_SECONDS=N ends it by itself after N seconds.
# DEMO_OUTAGE=1 closes the service's port DEMO_OUTAGE_AFTER seconds in (default 20) for
# DEMO_OUTAGE_SECONDS (default 70) and then listens again on the same port with the same events:
# after a minute the client says the connection is down, and once it is back it fetches what it
# missed.
# DEMO_BUILD=DIR runs the programs of an existing build folder instead of building the dev preset.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${DEMO_BUILD:-}" ]; then
    BIN=$DEMO_BUILD
else
    ./scripts/setup-debian.sh
    cmake --preset dev >/dev/null
    cmake --build --preset dev
    BIN=build/dev
fi
DEMO_HOME=$(mktemp -d /tmp/vorantis-demo.XXXXXX)
PORT=${DEMO_PORT:-18765}
TOKEN=demo-token
OUTAGE=()
if [ -n "${DEMO_OUTAGE:-}" ]; then
    OUTAGE=(--outage-after "${DEMO_OUTAGE_AFTER:-20}" --outage-seconds "${DEMO_OUTAGE_SECONDS:-70}")
    echo "演示：服务将在 ${DEMO_OUTAGE_AFTER:-20} 秒后中断 ${DEMO_OUTAGE_SECONDS:-70} 秒，然后在同一端口恢复。"
fi

# The admin secret in the demo folder: the README's admin requests need it.
"$BIN/tools/devservice/vorantis-devservice" --host 127.0.0.1 --port "$PORT" --token "$TOKEN" \
    --demo --demo-live-seconds 5 --heartbeat-ms 5000 --admin-secret-file "$DEMO_HOME/admin-secret" "${OUTAGE[@]}" &
SERVICE=$!
trap 'kill $SERVICE 2>/dev/null; wait $SERVICE 2>/dev/null; rm -rf "$DEMO_HOME"' EXIT
for _ in $(seq 50); do
    curl -sf "http://127.0.0.1:$PORT/api/v1/health" >/dev/null && break
    sleep 0.1
done

# The demo never touches the user's own settings, cache or keychain: without a session bus the
# token goes to the demo folder's private token file, removed with the folder at the end. It is
# given through the environment, where other local users cannot read it.
export APPDATA="$DEMO_HOME" XDG_CONFIG_HOME="$DEMO_HOME" HOME="$DEMO_HOME"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$DEMO_HOME/no-bus"
# The GUI client where there is a display, the CLI otherwise (or with DEMO_CLI=1).
MODE=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ -n "${DEMO_CLI:-}" ]; then MODE=(--cli); fi
export VORANTIS_CLIENT_TOKEN="$TOKEN"
CLIENT=("$BIN/app/vorantis" "${MODE[@]}" --server "http://127.0.0.1:$PORT")
if [ -n "${DEMO_SECONDS:-}" ]; then
    "${CLIENT[@]}" &
    CLIENT_PID=$!
    sleep "$DEMO_SECONDS"
    kill -TERM $CLIENT_PID   # a background job of a script ignores SIGINT
    wait $CLIENT_PID
else
    "${CLIENT[@]}"
fi
