// A new master password: every record and version snapshot sealed again
// under the new master key, then one save that never writes over the old
// file.
#include "crypto/checksum.hpp"
#include "crypto/random.hpp"
#include "crypto/seal.hpp"
#include "open_vault/relayout.hpp"
#include "open_vault/secure_format.hpp"
#include "record_encoding/byte_reader.hpp"

namespace vantoro::open_vault {
namespace {

// What a change of the master key would leave stale: keys wrapped for
// someone else, made from the old one. The text, or nothing.
std::optional<std::string> stale_material(const format::SecureHeader& header, const format::SideTables& tables) {
  if (header.recovery_salt || header.master_key_wrapped_with_recovery || header.recovery_enabled) {
    return "the vault holds recovery material, which a new password would leave stale; nothing was changed";
  }
  if (tables.shares && !tables.shares->envelopes.empty()) {
    return "the vault holds shared entries, whose wrapped keys a new password would leave stale; nothing was changed";
  }
  return std::nullopt;
}

// `sealed` opened under `old_key` and sealed under `new_key`; as it is when
// it does not open (no key opens it, so nothing is lost).
Result<crypto::Bytes> resealed(std::span<const std::uint8_t> sealed, const crypto::Key& old_key,
                               const crypto::Key& new_key) {
  auto plaintext = crypto::open_blob(old_key, sealed);
  if (!plaintext) return crypto::Bytes(sealed.begin(), sealed.end());
  return crypto::seal_blob(new_key, *plaintext);
}

// The journal with every snapshot sealed again.
Result<history::HistoryJournal> resealed_journal(history::HistoryJournal journal, const crypto::Key& old_master,
                                                 const crypto::Key& new_master) {
  for (auto& [version_id, record] : journal.version_records) {
    const Uuid& entry_id = record.meta.entry_id;
    auto snapshot = resealed(record.encrypted_snapshot, crypto::derive_entry_version_key(old_master, entry_id, version_id),
                             crypto::derive_entry_version_key(new_master, entry_id, version_id));
    if (!snapshot) return std::unexpected(snapshot.error());
    record.encrypted_snapshot = std::move(*snapshot);
  }
  return journal;
}

}  // namespace

Result<void> SecureVaultFormat::change_password(std::string_view new_passphrase, const os::SaveSteps& steps) {
  if (auto stale = stale_material(header_, tables_)) return fail(ServiceError::InvalidInput, std::move(*stale));
  auto old_master = keys_.master_key();
  if (!old_master) return std::unexpected(old_master.error());
  const format::Salt salt = crypto::random_array<format::salt_size>();
  crypto::KeyManager keys;
  if (auto derived = keys.derive_master_key(encoding::text_bytes(new_passphrase), salt); !derived) return derived;
  const crypto::Key& new_master = keys.master_key()->get();

  // Every record, Documents included, into a cache of its own; a Document
  // row gets the checksum of its new record, which a re-layout keeps.
  const Payloads payloads = gather_payloads(*this);
  records::EntryCache records;
  std::vector<const format::IndexEntry*> documents;
  std::vector<format::Digest> document_checksums, old_document_checksums;
  for (const format::IndexEntry& row : index_.all_entries()) {
    const os::SealedRecord* payload = payloads.find(row.entry_id);
    if (payload == nullptr) {
      return fail(StorageError::ReadError,
                  "the record of entry " + row.entry_id.to_string() + " cannot be read; the password was not changed");
    }
    auto record = resealed(*payload, crypto::derive_entry_key(old_master->get(), row.entry_id),
                           crypto::derive_entry_key(new_master, row.entry_id));
    if (!record) return std::unexpected(record.error());
    records.put(row.entry_id, *record);
    if (row.entry_type != EntryType::Document) continue;
    documents.push_back(&row);
    old_document_checksums.push_back(row.checksum);
    document_checksums.push_back(crypto::calculate_checksum(*record));
  }
  std::optional<history::HistoryJournal> journal;
  if (tables_.journal) {
    auto sealed = resealed_journal(*tables_.journal, old_master->get(), new_master);
    if (!sealed) return std::unexpected(sealed.error());
    journal = std::move(*sealed);
  }

  const format::SecureHeader header_before = header_;
  const std::optional<os::FileIdentity> file_before = file_identity_;
  auto swap_state = [&] {
    std::swap(keys_, keys);
    std::swap(entry_cache_, records);
    std::swap(tables_.journal, journal);
  };
  swap_state();
  index_.set_checksums(documents, document_checksums);
  header_.salt = salt;
  header_.kdf_params = keys_.kdf_params();
  auto saved = replace_file_with_memory(steps, os::InPlace::Refused);
  // A failure after the new file went in place (the folder sync) leaves
  // memory describing it.
  if (!saved && file_identity_ == file_before) {
    swap_state();
    index_.set_checksums(documents, old_document_checksums);
    header_ = header_before;
    return saved;
  }
  if (reuse_index_) reuse_index_->clear_index_only();
  initialize_reuse_index();
  return saved;
}

}  // namespace vantoro::open_vault
