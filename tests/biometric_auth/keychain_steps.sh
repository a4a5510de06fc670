#!/bin/sh
# keychain_steps.sh CLIENT
# The C interface over the Secret Service of run_in_keyring.sh, one process
# per call, as the desktop application sees it. Prints one line per step and
# "N passed, N failed".
set -u
client=$1
service=com.vantoro.biometric
passed=0
failed=0

# expect WHAT WANT COMMAND...: the command must exit with 0 and print WANT.
expect() {
  what=$1 want=$2
  shift 2
  got=$("$@")
  status=$?
  if [ "$status" -eq 0 ] && [ "$got" = "$want" ]; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what: got '$got' (exit status $status), want '$want'"
  fi
}

# The number of items under `service` and account $1.
items() { secret-tool search --all service "$service" account "$1" 2>&1 | grep -c '^\[' || true; }

expect "a missing item is a miss" "rc=-1 length=0" "$client" retrieve vault-key
expect "store" "rc=0 success=1" "$client" store vault-key "first secret"
expect "read back by another process" "rc=0 length=12 value=first secret" \
  "$client" retrieve vault-key
expect "found by service and account" "first secret" \
  secret-tool lookup service "$service" account vault-key
expect "store again updates" "rc=0 success=1" "$client" store vault-key "s$(printf '\303\251')cond"
expect "read the update" "rc=0 length=7 value=s$(printf '\303\251')cond" "$client" retrieve vault-key
expect "still one item" "1" items vault-key
expect "store another key" "rc=0 success=1" "$client" store other-key other
expect "store an empty value" "rc=0 success=1" "$client" store empty-key ""
expect "read an empty value" "rc=0 length=0 value=" "$client" retrieve empty-key
expect "delete" "rc=0 success=1" "$client" delete vault-key
expect "deleted" "rc=-1 length=0" "$client" retrieve vault-key
expect "delete a missing item" "rc=0 success=1" "$client" delete vault-key
expect "the other key is left" "rc=0 length=5 value=other" "$client" retrieve other-key

printf 'from a tool' | secret-tool store --label=tool service "$service" account tool-key
expect "an item of another tool" "rc=0 length=11 value=from a tool" "$client" retrieve tool-key

bad_key=$(printf 'k\377')
expect "a key that is not UTF-8 is not stored" "rc=-50 success=0" "$client" store "$bad_key" v
expect "a value that is not UTF-8 is not stored" "rc=-50 success=0" \
  "$client" store k "$(printf '\303(')"
expect "a key that is not UTF-8 is not read" "rc=-1 length=0" "$client" retrieve "$bad_key"
expect "a key that is not UTF-8 is not deleted" "rc=-1 success=0" "$client" delete "$bad_key"
expect "nothing stored under k" "0" items k

# A libsecret that cannot be loaded (found first, and empty): every call fails
# as with no Secret Service, and the stored item is left alone.
mkdir -p "$HOME/unloadable"
: >"$HOME/unloadable/libsecret-1.so.0"
unloadable() { env LD_LIBRARY_PATH="$HOME/unloadable" "$client" "$@"; }
expect "no libsecret: store" "rc=-25291 success=0" unloadable store other-key v
expect "no libsecret: read" "rc=-1 length=0" unloadable retrieve other-key
expect "no libsecret: delete" "rc=-1 success=0" unloadable delete other-key
expect "the item is still there" "rc=0 length=5 value=other" "$client" retrieve other-key

# Locked, with no prompt that could unlock it (no display).
gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
  --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" \
  >/dev/null
expect "locked: a new item" "rc=-25308 success=0" "$client" store new-key v
expect "locked: an existing item" "rc=-25308 success=0" "$client" store other-key v
expect "locked: read" "rc=-1 length=0" "$client" retrieve other-key
expect "locked: delete" "rc=-1 success=0" "$client" delete other-key

expect "no session bus" "rc=-25291 success=0" \
  env DBUS_SESSION_BUS_ADDRESS="unix:path=$HOME/no-bus" "$client" store k v

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
