#!/usr/bin/env bash
# install_into_prefix.sh BUILD_DIR PREFIX LIBDIR: a fresh install of the build tree,
# its programs present and hardened.
set -euo pipefail
build=$1 prefix=$2 libdir=$3
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for program in compatprobe quorvel-native quorvel-native-register; do
  [ -x "$prefix/bin/$program" ] || { echo "not installed: bin/$program" >&2; exit 1; }
done
# Linked hardened: relocations read-only after start (full RELRO) and stack canaries.
for file in "$prefix/bin/compatprobe" "$prefix/bin/quorvel-native" "$prefix/$libdir/libbiometric_auth.so"; do
  headers=$(readelf -lW "$file")
  dynamic=$(readelf -dW "$file")
  symbols=$(readelf --dyn-syms -W "$file")
  grep -q GNU_RELRO <<<"$headers" || { echo "no RELRO: $file" >&2; exit 1; }
  grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || { echo "no BIND_NOW: $file" >&2; exit 1; }
  grep -q __stack_chk_fail <<<"$symbols" || { echo "no stack protector: $file" >&2; exit 1; }
done
