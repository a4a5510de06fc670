#!/bin/sh
# run_in_keyring.sh COMMAND [ARG...]
# Runs COMMAND on a private session bus whose Secret Service is a fresh
# gnome-keyring-daemon. Its login keyring is made, and unlocked, with a test
# password in a throw-away HOME: the user's own session and keyrings are
# never touched, and the daemon ends with the bus.
set -eu
if [ -z "${KEYRING_TEST_HOME:-}" ]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$home" XDG_RUNTIME_DIR="$home" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" KEYRING_TEST_HOME="$home" \
    dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi
printf '%s' keyring-test-password |
  gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
# The daemon takes its name on the bus after it has detached.
gdbus wait --session --timeout 120 org.freedesktop.secrets
"$@"
