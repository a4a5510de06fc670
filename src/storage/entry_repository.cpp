/*
 * Runs entry operations on the shared FormatManager, each coroutine first awaiting its lock and
 * holding the guard until it returns. Trash cleanup finds expired rows, purges them one by one and
 * then saves, all under that single hold.
 */
#include "storage/entry_repository.hpp"

namespace vantoro::storage {
namespace {

constexpr std::uint64_t seconds_per_day = 86'400;

}  // namespace

asio::awaitable<Result<std::vector<Entry>>> EntryRepository::list_entries_unmasked() {
  auto guard = co_await format_manager_->mutex.lock();
  co_return format_manager_->manager.list_entries_unmasked();
}

asio::awaitable<Result<void>> EntryRepository::list_entries_unmasked(const open_vault::EntryVisitor& visit) {
  auto guard = co_await format_manager_->mutex.lock();
  co_return format_manager_->manager.list_entries_unmasked(visit);
}

asio::awaitable<Result<std::uint32_t>> EntryRepository::cleanup_expired_trash(std::uint32_t days) {
  // Taken before waiting for the lock, so expiry is judged against the time of the call.
  const DateTime now = DateTime::now();
  // Widened before multiplying: 30 days gives 2,592,000 seconds.
  const std::uint64_t retention_seconds = std::uint64_t{days} * seconds_per_day;
  auto guard = co_await format_manager_->mutex.lock();
  open_vault::FormatManager& manager = format_manager_->manager;
  const std::vector<Uuid> expired = manager.expired_trash(now, retention_seconds);
  for (const Uuid& entry_id : expired) {
    if (auto purged = manager.purge_with_final_delete(entry_id); !purged) co_return std::unexpected(purged.error());
  }
  if (auto saved = manager.save_vault(); !saved) co_return std::unexpected(saved.error());
  co_return static_cast<std::uint32_t>(expired.size());
}

}  // namespace vantoro::storage
