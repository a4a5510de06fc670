#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/entry.hpp"
#include "models/vault_info.hpp"
#include "open_vault/secure_format.hpp"

namespace vantoro::open_vault {

// How long a trashed entry stays before the purge erases it.
inline constexpr std::uint32_t trash_retention_days = 30;

// True when `row` is trashed and either has no deletion time or was deleted
// more than `retention_seconds` before `now` (strictly; whole seconds, then
// nanoseconds). A deletion time in the future never expires.
[[nodiscard]] bool is_expired_trash(const format::IndexEntry& row, const DateTime& now, std::uint64_t retention_seconds);

// The storage service's handle on one vault container, which it owns.
// Used only behind the storage service's asynchronous mutex; it has no
// locking of its own. Releasing it wipes the master key.
class FormatManager {
 public:
  explicit FormatManager(const Uuid& device_id) : vault_(SecureVaultFormat::new_v4(device_id)) {}

  // Opens the vault file and summarises it; container errors pass unchanged.
  [[nodiscard]] Result<VaultInfo> open_vault(const std::filesystem::path& path, std::string_view password);

  // One entry; nothing when it is not in the index or its record lies past
  // the end of the file; other failures are errors.
  [[nodiscard]] Result<std::optional<Entry>> get_entry(const Uuid& entry_id);

  // The live entries in clear, ascending id order, unreadable ones left out.
  [[nodiscard]] Result<std::vector<Entry>> list_entries_unmasked();
  // The same entries handed to `visit` one at a time, none kept.
  [[nodiscard]] Result<void> list_entries_unmasked(const EntryVisitor& visit);
  // Reads the sealed record of every live entry once, without opening it.
  void cache_live_entries() { vault_.cache_live_entries(); }

  // Saves the whole vault, reconciling the recovery material from the
  // preamble first. The only way a save is started.
  [[nodiscard]] Result<void> save_vault();

  // Forgets the entry cache, the index and the path; keys and tables stay.
  void clear_cache();

  // A new head version of `entry` in the history journal (see
  // SecureVaultFormat::commit_version); memory only until the next save.
  [[nodiscard]] Result<Uuid> commit_version(const Entry& entry, history::EntryOpKind op, const Uuid& device_id,
                                            std::optional<std::string> note);
  [[nodiscard]] Result<Entry> get_version_snapshot(const Uuid& entry_id, const Uuid& version_id) const;

  // The ids of the rows that are expired trash (is_expired_trash), ascending.
  [[nodiscard]] std::vector<Uuid> expired_trash(const DateTime& now, std::uint64_t retention_seconds) const;

  // Erases one entry for good. With a history journal, first commits a final
  // Delete version of it (from the entry, or else from its head snapshot) for
  // `device_id`, or else for the device of the header's SyncMeta, made if
  // the header has none. Memory and write-ahead log only until the next
  // save.
  [[nodiscard]] Result<void> purge_with_final_delete(const Uuid& entry_id,
                                                     const std::optional<Uuid>& device_id = std::nullopt);

  [[nodiscard]] VaultInfo create_vault_info_from_secure_format(const std::filesystem::path& path) const;

  // The container itself, for inspection and tests; the storage service goes
  // through the operations above.
  [[nodiscard]] SecureVaultFormat& vault() { return vault_; }
  [[nodiscard]] const SecureVaultFormat& vault() const { return vault_; }

 private:
  SecureVaultFormat vault_;
};

}  // namespace vantoro::open_vault
