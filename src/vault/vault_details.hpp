#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/date_time.hpp"
#include "models/uuid.hpp"

namespace vantoro {

// What the master key costs to derive from the password (Argon2id).
struct KeyCost {
  std::uint32_t memory_kib = 0;
  std::uint32_t passes = 0;
  std::uint32_t lanes = 0;
  bool operator==(const KeyCost&) const = default;
};

// A summary of an open vault.
struct VaultDetails {
  std::string path;  // non-UTF-8 bytes as U+FFFD
  std::string name;  // the file name without its extension
  KeyCost key_cost;
  std::uint16_t format_version = 0;
  std::uint64_t live_entries = 0;
  std::uint64_t trashed_entries = 0;
  DateTime created_at;
  DateTime updated_at;  // the last change saved or made since
  // This machine's device id, which its changes carry; nothing for a
  // read-only open on a machine that has not made one yet.
  std::optional<Uuid> device_id;
  bool operator==(const VaultDetails&) const = default;
};

}  // namespace vantoro
