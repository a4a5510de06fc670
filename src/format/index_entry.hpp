#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/date_time.hpp"
#include "models/entry_type.hpp"
#include "models/heap_optional.hpp"
#include "models/uuid.hpp"

namespace vantoro::format {

using Digest = std::array<std::uint8_t, 32>;

// One row of the entry index: where an entry's sealed record lies in the
// vault file and the metadata kept beside it. Fields are in wire order. The
// carried_N fields (N = their position) are never interpreted: they are
// decoded, copied and encoded again unchanged; those that are rarely set
// live on the heap, since a vault holds rows by the hundred thousand.
struct IndexEntry {
  Uuid entry_id;
  EntryType entry_type = EntryType::Password;
  std::string title;
  Digest carried_4{};
  HeapOptional<Digest> carried_5;
  DateTime created_at;
  DateTime updated_at;
  std::optional<DateTime> last_accessed;
  std::uint64_t offset = 0;   // absolute offset of the sealed record
  std::uint32_t length = 0;   // sealed record length; 0 = no stored record
  Digest checksum{};          // SHA-256 of the sealed record bytes
  bool compressed = false;
  float compression_ratio = 0;
  HeapOptional<std::string> carried_14;
  HeapOptional<std::string> carried_15;
  HeapOptional<std::string> carried_16;
  HeapOptional<std::string> carried_17;
  std::vector<std::string> tags;
  std::optional<Uuid> head_version_id;
  std::uint32_t version_count = 0;
  bool is_deleted = false;
  std::optional<DateTime> deleted_at;
  bool carried_23 = false;
  std::optional<std::uint8_t> carried_24;
  HeapOptional<std::string> carried_25;
  bool carried_26 = false;
  HeapOptional<std::string> carried_27;
  HeapOptional<std::string> carried_28;
  bool carried_29 = false;
  bool carried_30 = false;
  HeapOptional<DateTime> carried_31;

  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

template <class V>
void visit_fields(V& v, IndexEntry& r) {
  v("entry_id", r.entry_id); v("entry_type", r.entry_type); v("title", r.title);
  v("carried_4", r.carried_4); v("carried_5", r.carried_5); v("created_at", r.created_at);
  v("updated_at", r.updated_at); v("last_accessed", r.last_accessed); v("offset", r.offset);
  v("length", r.length); v("checksum", r.checksum); v("compressed", r.compressed);
  v("compression_ratio", r.compression_ratio); v("carried_14", r.carried_14);
  v("carried_15", r.carried_15); v("carried_16", r.carried_16); v("carried_17", r.carried_17);
  v("tags", r.tags); v("head_version_id", r.head_version_id); v("version_count", r.version_count);
  v("is_deleted", r.is_deleted); v("deleted_at", r.deleted_at); v("carried_23", r.carried_23);
  v("carried_24", r.carried_24); v("carried_25", r.carried_25); v("carried_26", r.carried_26);
  v("carried_27", r.carried_27); v("carried_28", r.carried_28); v("carried_29", r.carried_29);
  v("carried_30", r.carried_30); v("carried_31", r.carried_31);
}

}  // namespace vantoro::format
