#!/bin/sh
# start_libraries.sh HOST CHECKER
# The programs start without libsecret and what it brings: the host answers a
# message (nothing listens, so an error answer) and the checker reports a
# missing vault, and the loader's trace of each run (LD_DEBUG=files) names
# none of those libraries, whether linked or loaded while running. Prints one
# line per check and "N passed, N failed".
set -u
host=$1 checker=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
passed=0
failed=0

# check WHAT COMMAND...: counts the check by the command's status.
check() {
  what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}

# loaded_nothing_of_the_keyring TRACE: the trace is the loader's (it names
# the C library) and names no library of the keyring's stack.
loaded_nothing_of_the_keyring() {
  grep -q 'file=libc\.so' "$1" &&
    ! grep -E 'file=lib(secret|gio|gobject|glib|gmodule|gcrypt)' "$1"
}

# One frame: its 4-byte native-order length (20), then {"id":7,"op":"ping"}.
printf '\024\000\000\000{"id":7,"op":"ping"}' >"$dir/frame"
LD_DEBUG=files LD_DEBUG_OUTPUT="$dir/host-trace" QV_IPC_SOCKET_PATH="$dir/no.sock" \
  "$host" <"$dir/frame" >"$dir/answer" 2>/dev/null
check "the host answers" grep -q '"id":7' "$dir/answer"
check "the host loads nothing of the keyring" loaded_nothing_of_the_keyring "$dir"/host-trace.*

(cd "$dir" && LD_DEBUG=files LD_DEBUG_OUTPUT="$dir/checker-trace" "$checker" missing \
  >"$dir/report" 2>&1)
check "the checker reports a missing vault" grep -q '^Error: vault file does not exist' "$dir/report"
check "the checker loads nothing of the keyring" \
  loaded_nothing_of_the_keyring "$dir"/checker-trace.*

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
