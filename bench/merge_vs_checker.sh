#!/usr/bin/env bash
# A merge of two copies of one vault that each changed some entries, against
# one checker run on the same vault (open_vs_peer.sh's "ours"), side by side
# (../shared/bench/rr.py, fresh copies each run). Each copy is changed on a
# device of its own.
#   bench/merge_vs_checker.sh [ENTRIES [CHANGED]]   (default: 10000 100)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build/release
shared=${VANTORO_SHARED:-../shared}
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
echo password > "$dir/pw"
echo "$entries entries, $changed changed on each copy"
/usr/bin/python3 "$shared/bench/rr.py" -n 5 --ratio merge/checker \
  --prepare "rm -rf $dir/work && mkdir $dir/work && cp $dir/a.qolty $dir/b.qolty $dir/work/ && sync" \
  "merge=XDG_DATA_HOME=$dir/device-a $build/src/bin/vantoro merge $dir/work/a.qolty $dir/work/b.qolty < $dir/pw" \
  "checker=$build/src/bin/compatprobe $dir/work/a.qolty password"
