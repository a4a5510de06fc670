#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "format/index_entry.hpp"
#include "format/index_rows.hpp"
#include "index/offset_map.hpp"
#include "record_encoding/codec.hpp"

namespace vantoro::index {

// Where a row's record lies: all a re-layout changes of a row.
struct RowPlace {
  Uuid entry_id;
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  format::Digest checksum{};
};

// The table of contents of an open vault: one IndexEntry per entry id, a
// reverse map from file offset to id, a carried total_size and a SHA-256
// layout checksum over (id, type, offset, length, row checksum) of every row
// and total_size.
//
// The operations below keep every row in the offset map under its offset,
// no two rows on one offset (except rows decoded that way, which validate
// catches when their ranges overlap) and the checksum current. A change only
// marks the checksum stale; it is recomputed once when next read (checksum(),
// validate, encoding), so building or re-laying n rows costs O(n log n), not
// one full hash per row. Owned by the open vault; no lock of its own, and
// even const calls may refresh the checksum: callers hold the storage
// service's lock.
class BTreeIndex {
 public:
  // A new vault's index: no rows, checksum all zero (valid, since the
  // checksum of an empty index is never compared); `total_size` is carried.
  explicit BTreeIndex(std::uint64_t total_size = 0) : total_size_(total_size) {}

  // Inserts a new row. Fails, changing nothing, with
  //   FormatError::InvalidOffset(offset)  the offset is taken (tested first)
  //   FormatError::DuplicateEntry(id)     the id is present
  [[nodiscard]] Result<void> add_entry(format::IndexEntry entry);

  // Replaces or adds the row for `id` (callers pass a row whose entry_id is
  // `id`). The old row's offset is released first, so a row may keep its
  // offset. When the new offset belongs to another row it fails with
  // FormatError::InvalidOffset(offset) and the release is NOT undone: the
  // old row stays, its offset missing from the offset map, the checksum as
  // it was.
  [[nodiscard]] Result<void> update_entry(const Uuid& id, format::IndexEntry entry);

  // Removes the row for `id` with its offset (the checksum follows);
  // the removed row, or nothing when `id` has no row.
  std::optional<format::IndexEntry> remove_entry(const Uuid& id);

  // The places of rows and the offset map: what move_rows replaces.
  struct Layout {
    std::vector<RowPlace> places;
    OffsetMap offset_map;
  };

  // Gives every row the place `places` names for it (one place per row, in
  // any order), computing the checksum once, and returns the layout it
  // replaced. Offsets the map holds for no row stay taken. All or nothing:
  // it fails, changing nothing, with FormatError::InvalidOffset(offset) for
  // the first place whose offset is taken (by an earlier place or such a
  // stale offset).
  [[nodiscard]] Result<Layout> move_rows(std::vector<RowPlace> places);
  // Puts back a layout move_rows replaced, for a change that did not last.
  void restore_layout(Layout layout);
  // Gives rows[i], a row of this index as its views hand it out, the
  // checksum checksums[i]; offsets and lengths stay. For a save that
  // checksums the records while it writes them.
  void set_checksums(std::span<const format::IndexEntry* const> rows, std::span<const format::Digest> checksums);

  // An offset that no row holds and that lies past every row's record: a
  // place for a new row until the next re-layout gives it its own.
  [[nodiscard]] std::uint64_t offset_past_records() const;

  // Empties both maps and zeroes total_size and checksum (locking a vault).
  void clear();

  [[nodiscard]] const format::IndexEntry* find(const Uuid& id) const;
  [[nodiscard]] bool contains(const Uuid& id) const { return entries_.contains(id); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }

  // Read-only views of all rows, ascending id order.
  [[nodiscard]] auto all_entries() const { return entries_.rows(); }
  // Copies of all rows, ascending id order.
  [[nodiscard]] std::vector<format::IndexEntry> get_all_entries() const;

  [[nodiscard]] const format::IndexRows& entries() const { return entries_; }
  [[nodiscard]] const OffsetMap& offset_map() const { return offset_map_; }
  [[nodiscard]] std::uint64_t total_size() const { return total_size_; }
  [[nodiscard]] const format::Digest& checksum() const;

  // The layout checksum of the current content. Cannot fail.
  [[nodiscard]] format::Digest calculate_checksum() const;

  // Rejects stored byte ranges that overlap (FormatError::OverlappingEntries)
  // and a stored checksum that differs from calculate_checksum()
  // (FormatError::CorruptedIndex). An index without rows is always valid.
  [[nodiscard]] Result<void> validate() const;

  // The record encoding; deterministic, so equal indexes give equal bytes.
  [[nodiscard]] encoding::Bytes serialize() const;

  // Decodes (bytes after the index are ignored) and validates. A decoding
  // failure is FormatError::DeserializationError with the compatibility text
  // when the decoder failed on an option tag, "Index deserialization
  // failed: ..." otherwise; validation errors are returned as they are.
  [[nodiscard]] static Result<BTreeIndex> deserialize(std::span<const std::uint8_t> bytes);

  // deserialize(), with the decoder's failure kind beside the error (Other
  // for a validation error) for callers that word a tag failure apart.
  struct LoadError {
    AppError error;
    encoding::DecodeErrorKind kind = encoding::DecodeErrorKind::Other;
  };
  [[nodiscard]] static std::expected<BTreeIndex, LoadError> load(std::span<const std::uint8_t> bytes);

  // Refreshes the checksum before the writer and the size counter read it
  // (a reader fills a fresh index, whose checksum is never stale).
  template <class V>
  friend void visit_fields(V& v, BTreeIndex& r) {
    (void)r.checksum();
    v("entries", r.entries_); v("offset_map", r.offset_map_); v("total_size", r.total_size_);
    v("checksum", r.checksum_);
  }

 private:
  // Sets the offset, length and checksum of the row of each place (the
  // maps are the caller's); `places` then holds the places the rows had, in
  // id order. Every place must name a row.
  void put_in_place(std::vector<RowPlace>& places);

  format::IndexRows entries_;
  OffsetMap offset_map_;
  std::uint64_t total_size_ = 0;
  mutable format::Digest checksum_{};
  mutable bool checksum_stale_ = false;
};

}  // namespace vantoro::index
