#!/bin/sh
# Runs a command inside a private session bus, in a throw-away home folder.
#   run_with_keyring.sh unlocked CMD...   with an unlocked keyring serving the Secret Service
#   run_with_keyring.sh none CMD...       with no keyring running (tests start their own service)
set -eu
mode=$1
shift
home=$(mktemp -d "${TMPDIR:-/tmp}/vorantis-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# No desktop: the keyring would otherwise open prompts, and a desktop name picks other backends.
unset DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP DESKTOP_SESSION DBUS_SESSION_BUS_ADDRESS

status=0
dbus-run-session -- sh -c '
    if [ "$0" = unlocked ]; then
        printf "%s" vorantis-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    fi
    exec "$@"' "$mode" "$@" || status=$?
exit $status
