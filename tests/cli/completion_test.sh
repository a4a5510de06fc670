#!/usr/bin/env bash
# Checks the bash completion: completion_test.sh COMPLETION_FILE
# Each case is the command line as bash splits it (the last word is the one
# being completed) and the replies expected, sorted.
set -u
# shellcheck source=/dev/null
source "$1"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir vaults
touch personal.qolty work.qolty notes.txt

failures=0
check() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _vantoro
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [[ $got != "$expected" ]]; then
    echo "FAIL: $*|  expected: $expected  got: $got"
    failures=$((failures + 1))
  fi
}

# Commands and global options.
check "passphrase passwd purge" vantoro p
check "search shell show" vantoro s
check "--help --version" vantoro --
# Each command's options, wherever the word stands.
check "--field --help --json --password-file --show-protected" vantoro show personal Mail --
check "--field --help --json --password-file --show-protected" vantoro show --
check "--no-digits --no-lower --no-symbols --no-upper" vantoro generate --no-
check "--help --new-password-file --password-file" vantoro passwd v --
check "--permanent" vantoro rm v e --pe
check "--conflicts" vantoro merge v --co
# Vault files and folders, for the vault only.
check "personal.qolty vaults work.qolty" vantoro ls ""
check "personal.qolty" vantoro show --password-file pw pe
check "" vantoro show personal ""
check "" vantoro generate ""
check "personal.qolty vaults work.qolty" vantoro merge work ""
check "personal.qolty vaults work.qolty" vantoro add --set title = x ""
# Kinds, in any case.
check "SSHKey" vantoro add v --kind ss
check "PGPKey Passkey Passport Password Profile" vantoro ls v --kind p
check "CreditCard CryptoWallet" vantoro ls v --kind = cr
# Field names.
check "totp totp_algorithm totp_digits totp_period totp_secret" vantoro show v e --field tot
check "wallet_address wallet_seed" vantoro edit v e --unset wal
check "cardholder" vantoro add v --prompt cardh
check "cardholder=" vantoro add v --set cardh
# Files for passwords, word lists and @FILE.
check "notes.txt personal.qolty vaults work.qolty" vantoro info v --password-file ""
check "notes.txt" vantoro passphrase --wordlist n
check "notes.txt" vantoro passphrase --wordlist = n
check "@notes.txt" vantoro add v --kind Document --set content = @no
check "content=@notes.txt" vantoro add v --set content=@no
# Moving entries out and in.
check "csv json kdbx keepass-xml" vantoro export v --to ""
check "notes.txt" vantoro export v -o n
check "notes.txt" vantoro import v n
check "--dry-run" vantoro import v f --dr
# Values that are not completed.
check "" vantoro add v --title ""
check "" vantoro clip v e --clear-after ""

if ((failures > 0)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
