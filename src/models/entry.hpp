#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/date_time.hpp"
#include "models/entry_data.hpp"
#include "models/entry_type.hpp"
#include "models/uuid.hpp"

namespace vantoro {

// The ten fields every entry record starts with, in stored order (never
// reorder). A plain aggregate: EntryLegacy and Entry add the release rules.
struct EntryFields {
  Uuid id;
  EntryType entry_type = EntryType::Password;
  std::string title;
  EntryData data;
  OptionalText category;
  OptionalText subtype;
  std::vector<std::string> tags;
  DateTime created_at;
  DateTime updated_at;
  std::optional<DateTime> last_accessed;
  bool operator==(const EntryFields&) const = default;
};

// The older entry record, still accepted on read: the ten common fields. A
// value type: copies are deep. Every text and byte field (the protected
// fields of `data` and the rest alike) is wiped before its memory is
// released or overwritten: on release, and on assignment, whose old value
// goes with the argument.
struct EntryLegacy : EntryFields {
  EntryLegacy() = default;
  EntryLegacy(const EntryLegacy&) = default;
  EntryLegacy(EntryLegacy&&) noexcept = default;
  EntryLegacy& operator=(EntryLegacy other) noexcept;
  ~EntryLegacy();
  bool operator==(const EntryLegacy&) const = default;
};

// One item of a vault, stored sealed as one record: the legacy record and
// two more fields, with the same release rules. `entry_type` and the variant
// of `data` are both stored and never compared with each other.
struct Entry : EntryLegacy {
  bool is_favorite = false;
  std::optional<Uuid> folder_id;
  bool operator==(const Entry&) const = default;
};

// In the JSON form a missing `tags` reads as an empty list.
template <class V> void visit_fields(V& v, EntryLegacy& r) {
  v("id", r.id); v("entry_type", r.entry_type); v("title", r.title); v("data", r.data);
  v("category", r.category); v("subtype", r.subtype); v("tags", r.tags, std::vector<std::string>{});
  v("created_at", r.created_at); v("updated_at", r.updated_at); v("last_accessed", r.last_accessed);
}

template <class V> void visit_fields(V& v, Entry& r) {
  visit_fields(v, static_cast<EntryLegacy&>(r));
  v("is_favorite", r.is_favorite, false);
  v("folder_id", r.folder_id);
}

// An old record as a current one: not a favourite, in no folder.
[[nodiscard]] Entry to_entry(EntryLegacy legacy);

}  // namespace vantoro
