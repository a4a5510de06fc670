// Version commits and snapshots: the state of one entry sealed under a key of
// its own version, kept in the history journal.
#include "crypto/checksum.hpp"
#include "crypto/random.hpp"
#include "crypto/seal.hpp"
#include "open_vault/secure_format.hpp"
#include "record_encoding/json_form.hpp"

namespace vantoro::open_vault {
namespace {

// The entry as a version keeps it: a Document without its content.
Entry snapshot_of(const Entry& entry) {
  // Only a Document entry whose data really holds DocumentData has its content cleared. Every
  // other entry is copied whole.
  Entry snapshot = entry;
  auto* document = std::get_if<DocumentData>(&snapshot.data);
  if (entry.entry_type == EntryType::Document && document != nullptr) document->content.clear();
  return snapshot;
}

// The row after a commit of `op` as `version_id`.
format::IndexEntry row_after(format::IndexEntry row, history::EntryOpKind op, const Uuid& version_id) {
  // Every op moves the head and counts a version. Delete marks the row deleted and stamps the
  // time, Restore clears both, and other ops leave deletion as it was.
  row.head_version_id = version_id;
  ++row.version_count;
  if (op == history::EntryOpKind::Delete) {
    row.is_deleted = true;
    row.deleted_at = DateTime::now();
  } else if (op == history::EntryOpKind::Restore) {
    row.is_deleted = false;
    row.deleted_at.reset();
  }
  return row;
}

}  // namespace

Result<Uuid> SecureVaultFormat::commit_version(const Entry& entry, history::EntryOpKind op, const Uuid& device_id,
                                               std::optional<std::string> note) {
  // The parent stays empty for an entry's first version and whenever there is no journal.
  std::optional<Uuid> parent;
  if (tables_.journal) {
    if (const auto* head = tables_.journal->get_head_version(entry.id)) parent = head->meta.version_id;
  }
  auto master = keys_.master_key();
  if (!master) return std::unexpected(master.error());
  // For example, a header counter of 41 gives the record 42, and the header is advanced to 42
  // below. Without sync_meta every version gets 1 and nothing advances.
  const std::uint64_t lamport = header_.sync_meta ? header_.sync_meta->lamport + 1 : 1;
  // The version id is fresh and goes into the key derivation, so each version is sealed under a
  // key of its own.
  const Uuid version_id = crypto::random_uuid();
  // Encoded once: the same bytes are hashed and sealed.
  const crypto::SecretBytes encoded(encoding::encode_record(snapshot_of(entry)));
  const crypto::Digest content_hash = crypto::calculate_checksum(encoded);
  std::optional<format::IndexEntry> row;
  // The row is copied because update_entry replaces it. An entry missing from the index still gets
  // its version recorded, but no row changes.
  if (const format::IndexEntry* found = index_.find(entry.id)) row = *found;
  const DateTime timestamp = DateTime::now();
  auto sealed = crypto::seal_blob(crypto::derive_entry_version_key(master->get(), entry.id, version_id), encoded);
  if (!sealed) return std::unexpected(sealed.error());

  history::EntryVersionRecord record{
      .meta = {.version_id = version_id,
               .parent_version_id = parent,
               .entry_id = entry.id,
               .op = op,
               .device_id = device_id,
               .lamport = lamport,
               .timestamp = timestamp,
               .content_hash = content_hash,
               .note = std::move(note),
               .reserved = {}},
      .encrypted_snapshot = std::move(*sealed)};
  // Advanced before the journal check: a commit refused for want of a
  // journal still uses up its counter value.
  if (header_.sync_meta) ++header_.sync_meta->lamport;
  // This is the error for a vault without a journal; by this point the snapshot has already been
  // sealed and the counter advanced.
  if (!tables_.journal) return fail(ServiceError::NotImplemented, "History journal not available (pre-v4 vault?)");
  tables_.journal->add_version(std::move(record));
  if (row) {
    // If this update fails, the version stays in the journal and the error is returned.
    if (auto updated = index_.update_entry(entry.id, row_after(std::move(*row), op, version_id)); !updated) {
      return std::unexpected(updated.error());
    }
  }
  return version_id;
}

Result<Entry> SecureVaultFormat::get_version_snapshot(const Uuid& entry_id, const Uuid& version_id) const {
  if (!tables_.journal) return fail(ServiceError::NotImplemented, "History journal not available");
  const auto& records = tables_.journal->version_records;
  // The record is looked up by version_id alone. entry_id is not checked against the record's
  // meta; it only enters the key derivation.
  auto record = records.find(version_id);
  if (record == records.end()) {
    return fail(ServiceError::EntryNotFound, "Version " + version_id.to_string() + " not found");
  }
  auto master = keys_.master_key();
  if (!master) return std::unexpected(master.error());
  const auto key = crypto::derive_entry_version_key(master->get(), entry_id, version_id);
  const auto& sealed = record->second.encrypted_snapshot;
  // The length is checked first so that a truncated snapshot gets its own message rather than an
  // opening error.
  if (auto length = crypto::check_blob_length(sealed, "Encrypted snapshot too short"); !length) {
    return std::unexpected(length.error());
  }
  auto plaintext = crypto::open_blob(key, sealed);
  if (!plaintext) return std::unexpected(plaintext.error());
  // The binary form is tried first and JSON second. Only the JSON decoder's error text appears in
  // the failure message.
  if (auto decoded = encoding::decode_record<Entry>(plaintext->span())) return std::move(*decoded);
  auto json = encoding::decode_json_record<Entry>(plaintext->span());
  if (!json) {
    return fail(FormatError::DeserializationError, "Bincode/JSON snapshot deserialize failed: " + json.error());
  }
  return std::move(*json);
}

}  // namespace vantoro::open_vault
