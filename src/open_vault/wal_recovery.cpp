/*
 * Rebuilds trash state after an interrupted session. recover_from_wal checks for a service, then a
 * master key, then a log file, reads the log and hands it to replay_wal. replay_wal collects the
 * uncommitted operations, orders them by timestamp and applies each Delete to the in-memory index
 * through apply_delete.
 */
#include "open_vault/wal_recovery.hpp"

#include <algorithm>
#include <ranges>
#include <vector>

namespace vantoro::open_vault {
namespace {

// Marks the row of a Delete as trashed at the logged time; false when there
// is nothing to do or the index refuses the row.
bool apply_delete(const wal::WalOperation& op, index::BTreeIndex& index) {
  // An unknown id or a row already in the trash counts as nothing done, so replaying the same log
  // a second time changes no rows.
  const format::IndexEntry* row = index.find(op.entry_id);
  if (!row || row->is_deleted) return false;
  format::IndexEntry trashed = *row;
  trashed.is_deleted = true;
  trashed.deleted_at = op.timestamp;
  return index.update_entry(op.entry_id, std::move(trashed)).has_value();
}

}  // namespace

std::size_t replay_wal(const wal::DbWal& log, index::BTreeIndex& index) {
  // These are pointers into log.operations and stay valid while `log` does; the sort below
  // reorders only the pointers.
  std::vector<const wal::WalOperation*> pending;
  for (const auto& op : log.operations) {
    if (!op.committed) pending.push_back(&op);
  }
  std::ranges::stable_sort(pending, {}, &wal::WalOperation::timestamp);
  std::size_t applied = 0;
  for (const wal::WalOperation* op : pending) {
    // Every operation type other than Delete is passed over.
    if (op->operation_type == wal::WalOperationType::Delete && apply_delete(*op, index)) ++applied;
  }
  return applied;
}

Result<std::size_t> recover_from_wal(const wal::WalService* service, const crypto::KeyManager& keys,
                                     const Uuid& file_uuid, index::BTreeIndex& index) {
  if (!service) return 0;
  // The key is asked for before the log file is looked for, so a vault without a master key fails
  // even when no log exists.
  auto master_key = keys.master_key();
  if (!master_key) {
    return fail(FormatError::WalRecoveryError, "Could not get master key: " + *master_key.error().cause_display());
  }
  if (!service->wal_exists()) return 0;
  auto log = wal::WalService::read_wal_internal(service->wal_path(), *master_key, file_uuid);
  if (!log) return std::unexpected(log.error());
  // A read that yields no log replays nothing.
  if (!*log) return 0;
  return replay_wal(**log, index);
}

}  // namespace vantoro::open_vault
