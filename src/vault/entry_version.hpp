#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/date_time.hpp"
#include "models/uuid.hpp"

namespace vantoro {

// The kind of change a version records.
enum class EntryChange { Create, Update, Delete, Restore };

// One committed version of an entry, as its history lists it. The entry as
// it then stood is read with Vault::version.
struct EntryVersion {
  Uuid version_id;
  std::optional<Uuid> parent_version_id;  // the version before it; none for the first
  EntryChange change = EntryChange::Create;
  Uuid device_id;             // the device that committed it
  std::uint64_t lamport = 0;  // the vault's version counter when it was committed
  DateTime timestamp;
  std::optional<std::string> note;
  bool operator==(const EntryVersion&) const = default;
};

}  // namespace vantoro
