/*
 * Wraps a SecureVaultFormat container and gives the storage service its vault operations, most of
 * which forward directly to the container. Opening summarises the index into a VaultInfo. Trash
 * expiry compares each trashed row's deletion time with a retention period. Purging first records
 * a final Delete version in the history journal, when there is one, and only then erases the
 * entry.
 */
#include "open_vault/format_manager.hpp"

#include "crypto/random.hpp"
#include "sync/sync_meta.hpp"
#include "text/utf8.hpp"

namespace vantoro::open_vault {
namespace {

constexpr std::int64_t nanos_per_second = 1'000'000'000;

// Returned when a journal exists but the entry has neither a readable record nor a head version to
// build the Delete from.
constexpr std::string_view no_final_delete_text =
    "Trash purge: history journal is present but the final Delete op could not be built (entry and head snapshot "
    "missing). Direct deletion may have left sync inconsistent — repair the vault file.";

// This device's id in the vault's SyncMeta, which is made when missing.
Uuid this_device_id(format::SecureHeader& header) {
  // The new SyncMeta stays in the header, so later calls return the same id.
  if (!header.sync_meta) header.sync_meta = sync::new_sync_meta(header.file_uuid, crypto::random_uuid());
  return header.sync_meta->device_id;
}

}  // namespace

bool is_expired_trash(const format::IndexEntry& row, const DateTime& now, std::uint64_t retention_seconds) {
  if (!row.is_deleted) return false;
  if (!row.deleted_at) return true;
  const DateTime& deleted_at = *row.deleted_at;
  if (deleted_at > now) return false;
  // now - deleted_at as whole seconds and nanoseconds; the difference of two
  // i64 values with now >= deleted_at always fits in a u64.
  auto seconds = static_cast<std::uint64_t>(now.seconds) - static_cast<std::uint64_t>(deleted_at.seconds);
  // Trace: now 100 s 0 ns, deleted 69 s 500 ns: seconds 31, nanos -500, borrowed to 30 s 999999500
  // ns, so retention 30 expires; deleted at 70 s 0 ns gives exactly 30 s 0 ns, which does not.
  auto nanos = static_cast<std::int64_t>(now.nanos) - static_cast<std::int64_t>(deleted_at.nanos);
  while (nanos < 0) {
    if (seconds == 0) return false;  // a leap-second reading just ahead of now
    --seconds;
    nanos += nanos_per_second;
  }
  // Equal to the retention period is not enough; it must be exceeded, even if only by nanoseconds.
  return seconds > retention_seconds || (seconds == retention_seconds && nanos > 0);
}

Result<VaultInfo> FormatManager::open_vault(const std::filesystem::path& path, std::string_view password) {
  // The summary is built only after a successful open, from the index and header just loaded.
  if (auto opened = vault_.open_vault(path, password); !opened) return std::unexpected(opened.error());
  return create_vault_info_from_secure_format(path);
}

VaultInfo FormatManager::create_vault_info_from_secure_format(const std::filesystem::path& path) const {
  VaultInfo info;
  for (const auto& row : vault_.index().all_entries()) {
    // Only rows not marked deleted are counted, so trashed entries are excluded from entry_count.
    if (!row.is_deleted) ++info.entry_count;
  }
  info.path = text::to_utf8_lossy(path.native());
  // Bytes that are not valid UTF-8 are replaced, not rejected; a path with no filename, such as
  // one ending in a slash, gets an empty name.
  info.name = path.has_filename() ? text::to_utf8_lossy(path.stem().native()) : std::string();
  info.created_at = vault_.header().created_at;
  info.updated_at = vault_.header().updated_at;
  // The time of this call, not a value read from the file.
  info.last_accessed = DateTime::now();
  return info;
}

Result<std::optional<Entry>> FormatManager::get_entry(const Uuid& entry_id) { return vault_.find_entry(entry_id); }

Result<std::vector<Entry>> FormatManager::list_entries_unmasked() { return vault_.list_entries_unmasked(); }

Result<void> FormatManager::list_entries_unmasked(const EntryVisitor& visit) {
  vault_.list_entries_unmasked(visit);
  return {};
}

Result<void> FormatManager::save_vault() { return vault_.save_vault_impl(); }

void FormatManager::clear_cache() { vault_.clear_cache(); }

Result<Uuid> FormatManager::commit_version(const Entry& entry, history::EntryOpKind op, const Uuid& device_id,
                                           std::optional<std::string> note) {
  return vault_.commit_version(entry, op, device_id, std::move(note));
}

Result<Entry> FormatManager::get_version_snapshot(const Uuid& entry_id, const Uuid& version_id) const {
  return vault_.get_version_snapshot(entry_id, version_id);
}

std::vector<Uuid> FormatManager::expired_trash(const DateTime& now, std::uint64_t retention_seconds) const {
  std::vector<Uuid> expired;
  for (const auto& row : vault_.index().all_entries()) {
    // Ids come out in the index's iteration order.
    if (is_expired_trash(row, now, retention_seconds)) expired.push_back(row.entry_id);
  }
  return expired;
}

Result<void> FormatManager::purge_with_final_delete(const Uuid& entry_id, const std::optional<Uuid>& device_id) {
  // Without a journal there is no version to commit, so the entry is simply erased.
  if (const auto& journal = vault_.tables().journal) {
    auto entry = get_entry(entry_id);
    if (!entry) return std::unexpected(entry.error());
    // The entry itself, or the snapshot of its head version when the entry
    // can no longer be read.
    if (!*entry) {
      const auto* head = journal->get_head_version(entry_id);
      if (head == nullptr) return fail(ServiceError::JournalError, std::string(no_final_delete_text));
      auto snapshot = get_version_snapshot(entry_id, head->meta.version_id);
      if (!snapshot) return std::unexpected(snapshot.error());
      // Fills the empty optional so that the commit below can dereference it in both cases.
      entry->emplace(std::move(*snapshot));
    }
    const Uuid committer = device_id ? *device_id : this_device_id(vault_.header());
    // A failed commit returns before deletion, so an entry is never erased without its Delete
    // version.
    auto committed = commit_version(**entry, history::EntryOpKind::Delete, committer, std::nullopt);
    if (!committed) return std::unexpected(committed.error());
  }
  return vault_.permanently_delete_entry(entry_id);
}

}  // namespace vantoro::open_vault
