/*
 * Forwards vault operations to the vault object, building a summary from its index and header
 * after opening and turning some read errors of get_entry into an absent entry rather than a
 * failure.
 */
#include "format/format_manager.hpp"

#include "text/utf8.hpp"

namespace vantoro::format {

Result<VaultInfo> FormatManager::open_vault(const std::filesystem::path& path, std::string_view password) {
  if (auto opened = vault_.open_vault(path, password); !opened) return std::unexpected(opened.error());
  return create_vault_info_from_secure_format(path);
}

VaultInfo FormatManager::create_vault_info_from_secure_format(const std::filesystem::path& path) const {
  VaultInfo info;
  for (const auto& row : vault_.index().all_entries()) {
    // Rows marked deleted are still listed by all_entries, so they are filtered out of the count.
    if (!row.is_deleted) ++info.entry_count;
  }
  info.path = text::to_utf8_lossy(path.native());
  // A path with no filename, such as one ending in a separator, gives an empty name; stem drops
  // only the last extension, so "x.qolty" gives "x".
  info.name = path.has_filename() ? text::to_utf8_lossy(path.stem().native()) : std::string();
  info.created_at = vault_.header().created_at;
  info.updated_at = vault_.header().updated_at;
  // The time of this call, not a value read from the vault.
  info.last_accessed = DateTime::now();
  return info;
}

Result<std::optional<Entry>> FormatManager::get_entry(const Uuid& entry_id) {
  auto entry = vault_.get_entry(entry_id);
  if (entry) return std::optional<Entry>(std::move(*entry));
  const auto& error = entry.error();
  // A read error whose text contains "exceeds file size" is treated like a missing entry, so this
  // match depends on that exact wording of the error text.
  const bool past_end =
      error.is(StorageError::ReadError) && error.text().find("exceeds file size") != std::string::npos;
  if (past_end || error.is(ServiceError::EntryNotFound)) return std::optional<Entry>();
  return std::unexpected(error);
}

Result<std::vector<Entry>> FormatManager::list_entries_unmasked() { return vault_.list_entries_unmasked(); }

Result<void> FormatManager::save_vault() { return vault_.save_vault_impl(true); }

void FormatManager::clear_cache() { vault_.clear_cache(); }

Result<Uuid> FormatManager::commit_version(const Entry& entry, history::EntryOpKind op, const Uuid& device_id,
                                           std::optional<std::string> note) {
  return vault_.commit_version(entry, op, device_id, std::move(note));
}

Result<Entry> FormatManager::get_version_snapshot(const Uuid& entry_id, const Uuid& version_id) const {
  return vault_.get_version_snapshot(entry_id, version_id);
}

}  // namespace vantoro::format
