# Bash completion for vantoro(1): commands, their options, vault files, kinds
# and field names. Entries are not completed: that would need the password.

_vantoro_commands="create info ls show search add edit rm restore purge history totp clip passwd generate passphrase
  export import merge shell"

_vantoro_kinds="Password SSHKey PGPKey TokenLogin Passkey RecoveryCodes CreditCard BankAccount CryptoWallet
  NationalID Passport DriverLicense HealthID Profile ContactAddress Note RecoveryPhrase ConfigSnippet Document WiFi"

# The fields every entry has, then those of each kind (models/entry_data.hpp).
_vantoro_fields="title tags category is_favorite folder_id
  username password url notes totp_secret totp_algorithm totp_digits totp_period
  host port ssh_username public_key private_key passphrase
  pgp_email pgp_key_id pgp_public_key pgp_private_key
  client_id token refresh_token token_expiry api_key bearer_token
  passkey_credential_id passkey_user_id webauthn_credential user_handle
  recovery_codes backup_codes emergency_codes
  cardholder number expiry cvv bank_name account_number branch_code account_type
  wallet_address mnemonic seed_phrase recovery_phrase wallet_seed
  id_number document_number issuing_authority expiry_date date_of_birth personal_code last_name first_name
  place_of_birth sex nationality address issue_date issuing_country passport_number license_number license_class
  health_card_number email phone city country postal_code social_security_number tax_id
  content backup_phrase filename config_content mime_type ssid wifi_password security_type"

# Options that take a value, as the next word or after '='.
_vantoro_valued="--kind --folder --field --set --unset --prompt --title --version --clear-after --length --words --separator --wordlist --password-file --new-password-file --other-password-file --to --from --output -o"

_vantoro_options() {
  case $1 in
    create | restore | purge | totp | shell) echo "--password-file" ;;
    info | search) echo "--json --password-file" ;;
    ls) echo "--kind --folder --trash --json --password-file" ;;
    show) echo "--field --show-protected --json --password-file" ;;
    add) echo "--kind --title --set --prompt --generate --password-file" ;;
    edit) echo "--title --set --unset --prompt --generate --password-file" ;;
    rm) echo "--permanent --password-file" ;;
    history) echo "--version --show-protected --json --password-file" ;;
    clip) echo "--field --totp --clear-after --password-file" ;;
    passwd) echo "--password-file --new-password-file" ;;
    generate) echo "--length --no-upper --no-lower --no-digits --no-symbols --exclude-similar" ;;
    passphrase) echo "--words --separator --wordlist" ;;
    export) echo "--to --output -o --other-password-file --trash --password-file" ;;
    import) echo "--from --other-password-file --folder --dry-run --json --password-file" ;;
    merge) echo "--other-password-file --conflicts --keep --dry-run --json --password-file" ;;
  esac
  echo "--help"
}

# Vault files (*.qolty) and folders to look into.
_vantoro_vaults() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$1"; compgen -f -X '!*.qolty' -- "$1")
}

_vantoro_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -P "${2-}" -- "$1")
}

# The words of list $1 that start with $2, each followed by $3.
_vantoro_words() {
  mapfile -t COMPREPLY < <(compgen -W "$1" -S "${3-}" -- "$2")
}

# Kinds match in any case, as the program reads them.
_vantoro_kind() {
  local kind
  for kind in $_vantoro_kinds; do
    [[ ${kind,,} == "${1,,}"* ]] && COMPREPLY+=("$kind")
  done
}

# The value of --set: a field name and '=', then after '@' a file name.
_vantoro_assignment() {
  if [[ $1 == *@* ]]; then
    _vantoro_files "${1#*@}" "${1%%@*}@"
  elif [[ $1 != *=* ]]; then
    compopt -o nospace 2>/dev/null
    _vantoro_words "$_vantoro_fields" "$1" =
  fi
}

# Completes `cur` as the value of option `option`; fails when it takes none.
_vantoro_value() {
  local option=$1 cur=$2
  [[ " $_vantoro_valued " == *" $option "* ]] || return 1
  case $option in
    --kind) _vantoro_kind "$cur" ;;
    --field) _vantoro_words "totp $_vantoro_fields" "$cur" ;;
    --unset | --prompt) _vantoro_words "$_vantoro_fields" "$cur" ;;
    --set) _vantoro_assignment "$cur" ;;
    --password-file | --new-password-file | --other-password-file | --wordlist | --output | -o)
      _vantoro_files "$cur" ;;
    --to) _vantoro_words "json csv kdbx keepass-xml" "$cur" ;;
    --from) _vantoro_words "json csv bitwarden-json kdbx keepass-xml" "$cur" ;;
  esac
}

_vantoro() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command="" positionals=0 word i
  COMPREPLY=()
  # With the default COMP_WORDBREAKS, "--wordlist=f" arrives as "--wordlist"
  # "=" "f", and "content=@f" as "content" "=" "@f".
  if [[ $prev == = ]]; then
    if [[ $cur == @* ]]; then
      _vantoro_assignment "$cur"
    else
      _vantoro_value "${COMP_WORDS[COMP_CWORD - 2]}" "$cur"
    fi
    return
  fi
  _vantoro_value "$prev" "$cur" && return

  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == = ]]; then
      ((i++))  # the value glued to the word before
    elif [[ " $_vantoro_valued " == *" $word "* ]]; then
      [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
      ((i++))
    elif [[ $word != -* ]]; then
      if [[ -z $command ]]; then command=$word; else ((positionals++)); fi
    fi
  done

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      _vantoro_words "--help --version" "$cur"
    else
      _vantoro_words "$_vantoro_commands" "$cur"
    fi
  elif [[ $cur == -* ]]; then
    _vantoro_words "$(_vantoro_options "$command")" "$cur"
  elif [[ $positionals == 0 && $command != generate && $command != passphrase ]]; then
    _vantoro_vaults "$cur"
  elif [[ $positionals == 1 && $command == import ]]; then
    _vantoro_files "$cur"
  elif [[ $command == merge ]]; then
    _vantoro_vaults "$cur"
  fi
}

complete -F _vantoro vantoro
