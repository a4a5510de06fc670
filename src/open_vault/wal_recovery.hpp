#pragma once

#include <cstddef>

#include "crypto/keys.hpp"
#include "error/app_error.hpp"
#include "index/btree_index.hpp"
#include "wal/wal.hpp"
#include "wal/wal_service.hpp"

namespace vantoro::open_vault {

// Replays the uncommitted operations, oldest timestamp first (equal times in
// log order), into `index`: a Delete of a row not yet in the trash marks it
// deleted as of the logged time. Returns how many rows it changed; rows are
// never removed and the log is not changed.
std::size_t replay_wal(const wal::DbWal& log, index::BTreeIndex& index);

// The open vault's replay of its log into its index: 0 without a service or
// without a log file; FormatError::WalRecoveryError("Could not get master
// key: No master key available") without a master key; the read errors of
// WalService::read_wal_internal; otherwise the count of replay_wal.
[[nodiscard]] Result<std::size_t> recover_from_wal(const wal::WalService* service, const crypto::KeyManager& keys,
                                                   const Uuid& file_uuid, index::BTreeIndex& index);

}  // namespace vantoro::open_vault
