#!/usr/bin/env bash
# build_consumer.sh cmake|pkg-config PREFIX LIBDIR WORK_DIR CXX GENERATOR:
# builds consumer/ against the install in PREFIX one way and runs it in
# WORK_DIR, which also holds its device id (never the user's).
set -euo pipefail
way=$1 prefix=$2 libdir=$3 work=$4 cxx=$5 generator=$6
src=$(dirname "$0")/consumer
rm -rf "$work"
mkdir -p "$work"
case "$way" in
  cmake)
    cmake -S "$src" -B "$work" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$work" >/dev/null
    ;;
  pkg-config)
    export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
    # shellcheck disable=SC2046  # the flags are separate words
    "$cxx" -std=c++23 "$src/consumer.cpp" -o "$work/consumer" \
      $(pkg-config --cflags --libs vantoro-core biometric_auth)
    export LD_LIBRARY_PATH="$prefix/$libdir"
    ;;
esac
XDG_DATA_HOME="$work/data" "$work/consumer" "$work"
