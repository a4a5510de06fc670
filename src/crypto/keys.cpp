/*
 * Keeps one vault's master key and derives subkeys from it. derive_master_key (Argon2id through
 * derive_key) or copy_master_key fills the optional slot; the manager's three subkey methods check
 * that slot through derive_with_master and pass the key to the free functions, which other callers
 * reach with a master key of their own. Each free function hashes master key, label and ids with
 * SHA-256 straight into the new key, then wipes what the hash left on the stack and in vector
 * registers.
 */
#include "crypto/keys.hpp"

#include <string_view>

#include "crypto/checksum.hpp"
#include "crypto/key_traces.hpp"

namespace vantoro::crypto {

namespace {

// Views the label's characters as bytes without copying; the string literals passed in outlive the
// hash.
std::span<const std::uint8_t> ascii(std::string_view label) {
  return {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()};
}

// SHA-256(master || label || ids), no separators, straight into the key.
// The hash copies the master key through vector registers, and without the
// processor's SHA extensions leaves its message schedule on the stack.
template <class... Ids>
Key subkey(const Key& master, std::string_view label, const Ids&... ids) {
  Key key;
  // Each id adds its `bytes`; e.g. the entry version key hashes the master key, the 17-byte label
  // and two 16-byte ids.
  sha256_into({master.bytes(), ascii(label), std::span<const std::uint8_t>(ids.bytes)...}, key.writable_bytes());
  // Called from this frame once the hash has returned, so the 16 KiB wiped below it covers the
  // hash's frames.
  wipe_key_traces();
  return key;
}

}  // namespace

// ---- KeyManager ------------------------------------------------------------

Result<void> KeyManager::derive_master_key(std::span<const std::uint8_t> passphrase,
                                           std::span<const std::uint8_t> salt) {
  {
    // The block ends `key`, the result holding a copy, before the registers are wiped.
    auto key = derive_key(passphrase, salt, kdf_params_);
    if (!key) return std::unexpected(std::move(key.error()));
    // Assigned only after success, so a failed derivation leaves the previous key in place.
    master_key_ = *key;
  }
  // The key was copied into the result, and from there into the slot,
  // through vector registers.
  wipe_vector_registers();
  return {};
}

Result<void> KeyManager::copy_master_key(const KeyManager& other) {
  // A source without a key leaves this manager's slot as it was.
  if (!other.master_key_) return fail(CryptoError::NoMasterKey);
  master_key_ = *other.master_key_;
  wipe_vector_registers();
  return {};
}

Result<std::reference_wrapper<const Key>> KeyManager::master_key() const {
  if (!master_key_) return fail(CryptoError::NoMasterKey);
  // The reference points into the slot and holds only until the key is replaced or the manager is
  // moved or destroyed.
  return std::cref(*master_key_);
}

// The one presence check behind all three subkey methods; `derive` is one of the free functions
// below.
Result<Key> KeyManager::derive_with_master(Key (*derive)(const Key&, const Uuid&), const Uuid& id) const {
  if (!master_key_) return fail(CryptoError::NoMasterKey);
  return derive(*master_key_, id);
}

Result<Key> KeyManager::derive_header_key(const Uuid& file_uuid) const {
  return derive_with_master(crypto::derive_header_key, file_uuid);
}

Result<Key> KeyManager::derive_index_key(const Uuid& file_uuid) const {
  return derive_with_master(crypto::derive_index_key, file_uuid);
}

Result<Key> KeyManager::derive_entry_key(const Uuid& entry_id) const {
  return derive_with_master(crypto::derive_entry_key, entry_id);
}

// ---- the subkey table --------------------------------------------------------

Key derive_header_key(const Key& m, const Uuid& file_uuid) { return subkey(m, "header_key", file_uuid); }
Key derive_index_key(const Key& m, const Uuid& file_uuid) { return subkey(m, "index_key", file_uuid); }
Key derive_entry_key(const Key& m, const Uuid& entry_id) { return subkey(m, "entry_key", entry_id); }
Key derive_journal_key(const Key& m, const Uuid& file_uuid) { return subkey(m, "journal_key", file_uuid); }
Key derive_shares_key(const Key& m, const Uuid& file_uuid) { return subkey(m, "shares_key", file_uuid); }
Key derive_stats_key(const Key& m, const Uuid& file_uuid) { return subkey(m, "stats_key", file_uuid); }
Key derive_folders_key(const Key& m, const Uuid& file_uuid) { return subkey(m, "folders_key", file_uuid); }
Key derive_backup_settings_key(const Key& m, const Uuid& file_uuid) {
  return subkey(m, "backup_settings_key", file_uuid);
}
Key derive_sync_settings_key(const Key& m, const Uuid& file_uuid) {
  return subkey(m, "sync_settings_key", file_uuid);
}
Key derive_reuse_hmac_key(const Key& m, const Uuid& file_uuid) { return subkey(m, "reuse_hmac_key", file_uuid); }
Key derive_wal_key(const Key& m, const Uuid& file_uuid) { return subkey(m, "wal_key", file_uuid); }

Key derive_entry_version_key(const Key& m, const Uuid& entry_id, const Uuid& version_id) {
  return subkey(m, "entry_version_key", entry_id, version_id);
}

}  // namespace vantoro::crypto
