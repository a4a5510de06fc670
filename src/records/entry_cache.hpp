#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include "models/uuid.hpp"
#include "os/record_block.hpp"
#include "records/stored_records.hpp"

namespace vantoro::records {

// Entry id -> the entry's sealed record bytes exactly as stored, viewed in
// the blocks they were read into, which the cache holds. Ciphertext only.
// A record erased keeps its bytes in their block until the cache is
// cleared: records are read by the thousand and dropped one at a time.
//
// An open and a save look records up by the hundred thousand, so ids sit in
// a flat table probed in place (one cache miss a lookup, where a node-based
// map takes two or three), each slot naming its record in a list whose
// elements never move: a record found stays where it is while others are
// added.
class EntryCache {
 public:
  // The record of `id`, or null.
  [[nodiscard]] const os::SealedRecord* find(const Uuid& id) const;
  // The record of `id`; throws std::out_of_range when there is none.
  [[nodiscard]] os::SealedRecord at(const Uuid& id) const;
  [[nodiscard]] bool contains(const Uuid& id) const { return find(id) != nullptr; }
  [[nodiscard]] std::size_t size() const { return size_; }
  // Starts loading the slot where `id` is looked for: callers walking many
  // ids ask a few ids ahead, so that the loads overlap instead of each
  // lookup waiting for its own.
  void prefetch(const Uuid& id) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home_of(id)]);
  }
  // How many ids ahead a walk prefetches.
  static constexpr std::size_t lookahead = 8;

  // Keeps the records read for `rows` (one result per row), each under its
  // row's id unless the id has one already, with the blocks that hold them;
  // failed reads are left out.
  void add(std::span<const format::IndexEntry* const> rows, StoredRecords read);
  // Moves over every record of `other` whose id has none here, and every
  // block of `other`, which is left empty.
  void merge(EntryCache& other);
  void erase(const Uuid& id);
  // Keeps a copy of `sealed` as the record of `id`, in place of any it had
  // (whose bytes stay in their block until the cache is cleared).
  void put(const Uuid& id, std::span<const std::uint8_t> sealed);
  // Room for `count` records without growing the table.
  void reserve(std::size_t count);
  // Drops every record and releases every block.
  void clear();

  // Calls visit(id, record) for every record, in no particular order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (const Slot& slot : slots_) {
      if (slot.used) visit(slot.id, records_[slot.record]);
    }
  }

 private:
  struct Slot {
    Uuid id;
    std::uint32_t record = 0;  // into records_
    bool used = false;
  };

  [[nodiscard]] std::size_t home_of(const Uuid& id) const;
  // The slot of `id`, or the free slot where it would go.
  [[nodiscard]] std::size_t slot_of(const Uuid& id) const;
  void insert(const Uuid& id, os::SealedRecord record);
  void grow_to(std::size_t capacity);

  std::vector<Slot> slots_;  // a power of two long, at most three quarters used
  std::deque<os::SealedRecord> records_;
  std::size_t size_ = 0;
  std::vector<os::RecordBlock> blocks_;
};

// Reads the records of `rows` from the vault at `path`: Documents into
// `documents`, every other record into `records`.
void read_records(const std::filesystem::path& path, std::span<const format::IndexEntry* const> rows, EntryCache& records,
                  EntryCache& documents);

}  // namespace vantoro::records
