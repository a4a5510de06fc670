#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/date_time.hpp"
#include "models/entry_type.hpp"
#include "models/uuid.hpp"

namespace vantoro {

// What a vault's index says of one entry, readable without opening any
// record: nothing in it is secret.
struct EntryRow {
  Uuid id;
  EntryType entry_type = EntryType::Password;
  std::string title;
  std::vector<std::string> tags;
  DateTime created_at;
  DateTime updated_at;
  std::optional<DateTime> last_accessed;
  bool in_trash = false;
  std::optional<DateTime> deleted_at;  // when it went to the trash
  std::uint32_t version_count = 0;     // versions committed for it
  std::optional<Uuid> head_version_id;  // the latest of them
  bool operator==(const EntryRow&) const = default;
};

}  // namespace vantoro
