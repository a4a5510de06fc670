#!/usr/bin/env bash
# register_host_test.sh PREFIX: the installed quorvel-native-register against
# a throw-away HOME.
set -euo pipefail
prefix=$1
tool="$prefix/bin/quorvel-native-register"
host=$(readlink -f "$prefix/bin/quorvel-native")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
unset XDG_CONFIG_HOME
name=com.vantoro.quorvel_native.json
chrome_a=abcdefghijklmnopabcdefghijklmnop
chrome_b=ponmlkjihgfedcbaponmlkjihgfedcba
chromium="$home/.config/chromium/NativeMessagingHosts"
chrome="$home/.config/google-chrome/NativeMessagingHosts"
firefox="$home/.mozilla/native-messaging-hosts"
failures=0

fail() {
  echo "FAIL: $1" >&2
  failures=$((failures + 1))
}

# expect_manifest FILE KEY LIST: FILE holds exactly the manifest for KEY and LIST.
expect_manifest() {
  local expected
  expected=$(printf '{\n  "name": "com.vantoro.quorvel_native",\n  "description": "Vantoro native messaging host",\n  "path": "%s",\n  "type": "stdio",\n  "%s": [%s]\n}' "$host" "$2" "$3")
  [ -f "$1" ] && [ "$(cat "$1")" = "$expected" ] || fail "$1 is not the $2 manifest [$3]"
}

# No manifest anywhere under HOME.
expect_none() {
  [ -z "$(find "$home" -name "$name" -o -name ".$name.*")" ] || fail "$1: a manifest was left behind"
}

# Chromium, Google Chrome and Firefox in the user's folders, then removed.
"$tool" install --chrome "$chrome_a" --chrome "$chrome_b" --firefox vantoro@example.org >/dev/null
origins="\"chrome-extension://$chrome_a/\", \"chrome-extension://$chrome_b/\""
expect_manifest "$chromium/$name" allowed_origins "$origins"
expect_manifest "$chrome/$name" allowed_origins "$origins"
expect_manifest "$firefox/$name" allowed_extensions '"vantoro@example.org"'
[ "$(stat -c %a "$firefox/$name")" = 644 ] || fail "manifest mode is not 644"
"$tool" install --firefox '{0b7f2a3e-1c5d-4e6f-8a9b-0c1d2e3f4a5b}' >/dev/null
expect_manifest "$firefox/$name" allowed_extensions '"{0b7f2a3e-1c5d-4e6f-8a9b-0c1d2e3f4a5b}"'
"$tool" remove >/dev/null
expect_none "remove"
"$tool" remove >/dev/null || fail "remove with nothing installed failed"

# XDG_CONFIG_HOME moves the Chromium-family folders; no --firefox, no Firefox manifest.
XDG_CONFIG_HOME="$home/xdg" "$tool" install --chrome "$chrome_a" >/dev/null
expect_manifest "$home/xdg/chromium/NativeMessagingHosts/$name" allowed_origins "\"chrome-extension://$chrome_a/\""
[ ! -e "$firefox/$name" ] || fail "Firefox manifest written without a Firefox ID"
XDG_CONFIG_HOME="$home/xdg" "$tool" remove >/dev/null
expect_none "remove under XDG_CONFIG_HOME"

# A given folder (a profile or system folder) gets the one manifest.
"$tool" install --dir "$home/profile dir/NativeMessagingHosts" --chrome "$chrome_b" >/dev/null
expect_manifest "$home/profile dir/NativeMessagingHosts/$name" allowed_origins "\"chrome-extension://$chrome_b/\""
[ ! -e "$chromium/$name" ] || fail "--dir also wrote into the user's folders"
"$tool" remove --dir "$home/profile dir/NativeMessagingHosts" >/dev/null
expect_none "remove --dir"

# Refused with status 2 and nothing written.
refused=(
  "install"
  "install --chrome ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP"
  "install --chrome abcdefghijklmnop"
  "install --firefox a\"b@example.org"
  "install --firefox"
  "install --dir $home/d --chrome $chrome_a --firefox vantoro@example.org"
  "install --host $home/missing --chrome $chrome_a"
  "install --verbose --chrome $chrome_a"
  "remove --chrome $chrome_a"
  "update"
)
for args in "${refused[@]}"; do
  status=0
  # shellcheck disable=SC2086  # each case is a list of words without spaces
  "$tool" $args >/dev/null 2>&1 || status=$?
  [ "$status" = 2 ] || fail "'$args' gave status $status, not 2"
  expect_none "$args"
done

[ "$failures" -eq 0 ] && echo "register host: all cases passed"
