#pragma once

#include <cstdint>
#include <vector>

#include <asio/awaitable.hpp>

#include "error/app_error.hpp"
#include "models/entry.hpp"
#include "storage/guarded_format_manager.hpp"

namespace vantoro::storage {

using open_vault::trash_retention_days;

// Entry-level operations of the storage service: listing in clear and
// purging the trash. Holds a second handle to the storage manager's guarded
// FormatManager; each asynchronous operation takes the lock.
class EntryRepository {
 public:
  explicit EntryRepository(SharedFormatManager format_manager) : format_manager_(std::move(format_manager)) {}

  [[nodiscard]] asio::awaitable<Result<std::vector<Entry>>> list_entries_unmasked();
  [[nodiscard]] asio::awaitable<Result<void>> list_entries_unmasked(const open_vault::EntryVisitor& visit);

  // Under one hold of the lock: purges (FormatManager::purge_with_final_delete),
  // in ascending id order, every row that is expired trash
  // (format::is_expired_trash) and then saves the vault, also when nothing
  // was due. Returns how many were purged. The first failing purge stops it,
  // before any save; the purges before it stay in memory.
  [[nodiscard]] asio::awaitable<Result<std::uint32_t>> cleanup_expired_trash(std::uint32_t days);

 private:
  SharedFormatManager format_manager_;
};

}  // namespace vantoro::storage
