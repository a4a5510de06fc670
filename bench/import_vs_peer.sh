#!/usr/bin/env bash
# Importing a KDBX 4 database against the peer reading it whole, side by
# side (../shared/bench/rr.py, fresh copies each run). The database is made
# by ../shared/bench/make_kdbx.py with the peer's defaults (Argon2id 64 MiB,
# t=3, p=4, AES-256, gzip), about 250 bytes of user data per entry:
#   ours   vantoro import VAULT FILE: unlock an empty vault, open the file,
#          add every entry, one save
#   peer   keepassxc-cli export -f csv FILE: open the file, print every entry
#   bench/import_vs_peer.sh [N ...]        (default: 10000)
# Needs the peer's packages once per machine (../shared/bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
shared=${VANTORO_SHARED:-../shared}
scripts/build release vantoro >/dev/null
vantoro=$PWD/build/release/src/bin/vantoro
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(10000)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'bench-pw\nbench-pw\n' > "$dir/pw"
XDG_DATA_HOME=$dir "$vantoro" create "$dir/empty.qolty" < "$dir/pw" > /dev/null
for n in "${counts[@]}"; do
  /usr/bin/python3 "$shared/bench/make_kdbx.py" --entries "$n" --out "$dir/peer-$n.kdbx" --password bench-pw
  echo "== $n entries"
  /usr/bin/python3 "$shared/bench/rr.py" -n 5 --ratio ours/peer \
    --prepare "rm -rf $dir/work && mkdir $dir/work && cp $dir/empty.qolty $dir/work/v.qolty && sync" \
    "ours=XDG_DATA_HOME=$dir $vantoro import $dir/work/v.qolty $dir/peer-$n.kdbx < $dir/pw" \
    "peer=keepassxc-cli export -q -f csv $dir/peer-$n.kdbx < $dir/pw"
done
