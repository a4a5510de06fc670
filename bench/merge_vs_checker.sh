#!/usr/bin/env bash
# A merge of two copies of one vault that each changed some entries, against
# one checker run on the same vault (open_vs_peer.sh's "ours"), in wall-clock
# seconds. Each copy is changed on a device of its own.
#   bench/merge_vs_checker.sh [ENTRIES [CHANGED]]   (default: 10000 100)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
entries=${1:-10000}
changed=${2:-100}
scripts/build release vault-fixture compatprobe vantoro >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/tools/vault-fixture" large "$dir/base.qolty" "$entries" password 2900
for copy in a b; do
  cp "$dir/base.qolty" "$dir/$copy.qolty"
  XDG_DATA_HOME="$dir/device-$copy" "$build/tools/vault-fixture" edit "$dir/$copy.qolty" "$changed" \
    "$([ $copy = a ] && echo 1 || echo 7)" password
done
cp "$dir/a.qolty" "$dir/checked.qolty"
seconds() { local start=$EPOCHREALTIME; "$@" >/dev/null; echo "$EPOCHREALTIME - $start" | bc; }
checker=$(TMPDIR="$dir" seconds "$build/src/bin/compatprobe" "$dir/checked.qolty" password)
merge=$(XDG_DATA_HOME="$dir/device-a" seconds "$build/src/bin/vantoro" merge "$dir/a.qolty" "$dir/b.qolty" \
  --password-file <(echo password))
echo "$entries entries, $changed changed on each copy"
echo "checker: ${checker} s"
echo "merge:   ${merge} s ($(echo "scale=2; $merge / $checker" | bc) times)"
