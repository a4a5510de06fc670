#!/usr/bin/env bash
# The checker's full run against the peer and the bare key derivation, side
# by side (../shared/bench/open_vs_peer.sh), on vaults written by
# `vault-fixture large` with mixed kinds, records of about 2.9 KiB, Documents
# and trash (about 8.2 KiB per entry in the file, notes, Documents and the
# entries' versions included).
#   bench/open_vs_peer.sh [N ...]        (default: 1000 10000 100000)
# Needs the peer's packages once per machine (../shared/bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
shared=${VANTORO_SHARED:-../shared}
scripts/build release vault-fixture compatprobe >/dev/null
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(1000 10000 100000)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for n in "${counts[@]}"; do
  "$build/tools/vault-fixture" large "$dir/bench-$n.qolty" "$n" password 2900
  echo "== $n entries"
  TMPDIR="$dir" "$shared/bench/open_vs_peer.sh" "$PWD/$build/src/bin/compatprobe" "$dir/bench-$n.qolty" password
  rm -f "$dir/bench-$n.qolty"
done
