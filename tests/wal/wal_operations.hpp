#pragma once

#include <cstdint>
#include <optional>

#include "support/ids.hpp"
#include "wal/wal.hpp"

namespace vantoro::testing {

// The log entry that deletes the entry with id(seed) at `seconds`.
inline wal::WalOperation delete_of(std::uint8_t seed, std::int64_t seconds, std::uint32_t nanos = 0) {
  return wal::WalOperation{wal::WalOperationType::Delete, id(seed), 1000u + seed, std::nullopt,
                           DateTime{seconds, nanos}, false};
}

}  // namespace vantoro::testing
