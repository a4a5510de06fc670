// Opening a vault: integrity check, master key, header, index, entry cache,
// side blocks and log replay, in that order; the first failure ends the open.
#include <string>

#include "crypto/seal.hpp"
#include "format/vault_file.hpp"
#include "format/vault_layout.hpp"
#include "open_vault/secure_format.hpp"
#include "open_vault/wal_recovery.hpp"
#include "record_encoding/byte_reader.hpp"

namespace vantoro::open_vault {
namespace {

// Reported when the salt sealed inside the header disagrees with the salt read in the clear from
// the preamble; the uuid text below does the same for the file_uuid.
constexpr std::string_view salt_mismatch_text =
    "Salt mismatch: decrypted header salt does not match preamble. Vault may be corrupt.";
constexpr std::string_view uuid_mismatch_text =
    "file_uuid mismatch: decrypted header does not match preamble. Vault may be corrupt.";

}  // namespace

// This runs the same open_checked walk as an open, but keeps nothing from it. It takes no key,
// fills no index and changes no member, and it passes any error back unchanged.
Result<void> verify_file_integrity(const std::filesystem::path& path) {
  auto checked = format::open_checked(path);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return {};
}

// One walk of the file serves every step: each step reports what the reader
// it stands for would, in the same order.
Result<void> SecureVaultFormat::open_vault(const std::filesystem::path& path, std::string_view passphrase,
                                           Reads reads) {
  // The salt handed in is the preamble's, so the master key is derived before any sealed region is
  // read.
  return open_with(path, reads, [&](const format::Salt& salt) {
    return keys_.derive_master_key(encoding::text_bytes(passphrase), salt);
  });
}

Result<void> SecureVaultFormat::open_vault(const std::filesystem::path& path, const crypto::KeyManager& keys,
                                           Reads reads) {
  // The preamble's salt is ignored here: the master key is copied as it stands from the given
  // KeyManager.
  return open_with(path, reads, [&](const format::Salt&) { return keys_.copy_master_key(keys); });
}

Result<void> SecureVaultFormat::open_with(const std::filesystem::path& path, Reads reads,
                                          const std::function<Result<void>(const format::Salt&)>& take_key) {
  // These are cleared before anything is read, so a failed open never leaves entries, rows, an
  // identity or deferred blocks from an earlier vault. path_ is set even when the open then fails.
  entry_cache_.clear();
  index_.clear();
  path_ = path;
  file_identity_.reset();
  deferred_blocks_.reset();
  auto vault = format::open_checked(path);
  if (!vault) return std::unexpected(std::move(vault.error()));
  // The status is taken now because the file handle may be moved into deferred_blocks_ further
  // down. It is kept for the identity recorded at the very end.
  auto opened = vault->file.status();
  if (!opened) return std::unexpected(opened.error());
  const format::Salt& salt = vault->layout.salt;
  const Uuid& file_uuid = vault->layout.file_uuid;
  // The key must be in keys_ before the header is read, because decrypt_header is given keys_.
  if (auto taken = take_key(salt); !taken) return taken;

  auto sealed_header = format::read_sealed_header(*vault);
  if (!sealed_header) return std::unexpected(sealed_header.error());
  auto header = format::decrypt_header(*sealed_header, file_uuid, keys_);
  if (!header) return std::unexpected(header.error());
  header_ = std::move(*header);
  // header_ has already been replaced here, and these two checks compare that sealed copy against
  // the plaintext preamble.
  if (header_.salt != salt) return fail(FormatError::DeserializationError, std::string(salt_mismatch_text));
  if (header_.file_uuid != file_uuid) return fail(FormatError::DeserializationError, std::string(uuid_mismatch_text));
  // Recovery material is read only when the preamble names a recovery salt, and
  // adopt_recovery_material may still decline it.
  if (vault->layout.recovery_salt) {
    auto wrapped = format::read_wrapped_key(*vault);
    if (!wrapped) return std::unexpected(wrapped.error());
    adopt_recovery_material(*vault->layout.recovery_salt, std::move(*wrapped));
  }

  // This is the offset just past the sealed index. For example, an index at 4096 with a 1000-byte
  // sealed form gives 5096, and side_blocks_start counts from there.
  std::uint64_t index_end = 0;
  {
    // Released before the records are read: it is as large as the index.
    auto sealed_index = format::read_sealed_index(*vault);
    if (!sealed_index) return std::unexpected(sealed_index.error());
    index_end = vault->layout.index_at() + sealed_index->size();
    if (auto opened = decrypt_index(std::move(*sealed_index), header_.file_uuid); !opened) return opened;
  }
  // With any other Reads value the entry cache stays empty after the clear above.
  if (reads == Reads::Everything) {
    if (auto cached = load_entries_into_cache(); !cached) return cached;
  }

  // Every open resets the tables first, so a format without side blocks is left with the defaults.
  tables_ = format::SideTables::defaults();
  if (format::has_side_blocks(header_.format_version)) {
    // Placed by the index as the file holds it, before the log's replay.
    deferred_blocks_.emplace(std::move(vault->file), side_blocks_start(index_end), file_uuid);
    if (reads == Reads::Everything) {
      if (auto loaded = load_side_blocks(); !loaded) return loaded;
    }
  }

  // The recovery result is discarded, so a log that cannot be replayed still leaves the vault
  // open, with index_ as far as replay got.
  wal_service_.emplace(path);
  (void)recover_from_wal(&*wal_service_, keys_, header_.file_uuid, index_);  // never fails the open
  // The identity is set only here, so after any failed open it stays reset.
  file_identity_ = os::FileIdentity::of(*opened);
  return {};
}

Result<void> SecureVaultFormat::decrypt_index(crypto::Bytes sealed, const Uuid& file_uuid) {
  // The length is checked before any key is derived, so a truncated blob gets its own message.
  if (auto length = crypto::check_blob_length(sealed, "Encrypted index too short"); !length) return length;
  auto key = keys_.derive_index_key(file_uuid);
  if (!key) return std::unexpected(key.error());
  auto plaintext = crypto::open_blob(*key, std::move(sealed));
  if (!plaintext) return std::unexpected(plaintext.error());
  auto decoded = index::BTreeIndex::load(*plaintext);
  if (!decoded) {
    // Only a bad option tag is reworded as a format mismatch; every other decode error passes
    // through unchanged.
    if (decoded.error().kind == encoding::DecodeErrorKind::BadOptionTag) {
      const std::string text = decoded.error().error.display();
      return fail(FormatError::DeserializationError, "Index format mismatch: " + text +
                                                         ". The vault may come from an incompatible app build. Detail: " +
                                                         text);
    }
    return std::unexpected(decoded.error().error);
  }
  // index_ is replaced only on success; after a failure it keeps what it held before, which is
  // empty when called from open_with.
  index_ = std::move(*decoded);
  return {};
}

Result<void> SecureVaultFormat::reconcile_recovery_metadata_from_preamble() {
  std::error_code ec;
  // An empty path, a missing file or an error from exists all return success with nothing adopted.
  if (path_.empty() || !std::filesystem::exists(path_, ec)) return {};
  auto recovery_salt = format::read_recovery_salt_from_file(path_);
  if (!recovery_salt) return std::unexpected(recovery_salt.error());
  // The outer Result held no error, and the inner optional is empty when the preamble carries no
  // recovery salt.
  if (!*recovery_salt) return {};
  auto wrapped = format::read_master_key_wrapped_from_file(path_);
  if (!wrapped) return std::unexpected(wrapped.error());
  adopt_recovery_material(**recovery_salt, std::move(*wrapped));
  return {};
}

void SecureVaultFormat::adopt_recovery_material(const format::Salt& recovery_salt, std::optional<crypto::Bytes> wrapped) {
  if (!wrapped || wrapped->empty()) return;
  // This keeps the header's material only when all three fields are set. For example, a header
  // with a recovery salt but recovery_enabled false has all three fields overwritten.
  if (header_.recovery_salt && header_.master_key_wrapped_with_recovery && header_.recovery_enabled) return;
  header_.recovery_salt = recovery_salt;
  header_.master_key_wrapped_with_recovery = std::move(*wrapped);
  header_.recovery_enabled = true;
}

void SecureVaultFormat::initialize_reuse_index() {
  // With no reuse index or no master key, nothing happens. The HMAC key depends on the master key
  // and the file_uuid, so a new master key needs a fresh call.
  if (!reuse_index_) return;
  auto master = keys_.master_key();
  if (!master) return;
  reuse_index_->initialize(crypto::derive_reuse_hmac_key(master->get(), header_.file_uuid));
}

}  // namespace vantoro::open_vault
