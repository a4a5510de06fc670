#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>
#include <vector>

#include "format/record_block.hpp"
#include "format/stored_records.hpp"
#include "models/uuid.hpp"

namespace vantoro::format {

// Hashes an entry id for the entry cache with one multiply over its two
// halves, which spreads random and sequential ids alike; much cheaper than
// a byte-wise hash of the 16 bytes.
struct EntryIdHash {
  std::size_t operator()(const Uuid& id) const noexcept {
    std::uint64_t low = 0, high = 0;
    std::memcpy(&low, id.bytes.data(), sizeof low);
    std::memcpy(&high, id.bytes.data() + sizeof low, sizeof high);
    const std::uint64_t mixed = (low ^ std::rotl(high, 29)) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(mixed ^ (mixed >> 32));
  }
};

// Entry id -> the entry's sealed record bytes exactly as stored, viewed in
// the blocks they were read into, which the cache holds. Ciphertext only.
// A record erased keeps its bytes in their block until the cache is
// cleared: records are read by the thousand and dropped one at a time.
class EntryCache {
 public:
  using Records = std::unordered_map<Uuid, SealedRecord, EntryIdHash>;

  // The record of `id`, or null.
  [[nodiscard]] const SealedRecord* find(const Uuid& id) const;
  // The record of `id`; throws std::out_of_range when there is none.
  [[nodiscard]] SealedRecord at(const Uuid& id) const { return records_.at(id); }
  [[nodiscard]] bool contains(const Uuid& id) const { return records_.contains(id); }
  [[nodiscard]] std::size_t size() const { return records_.size(); }
  [[nodiscard]] Records::const_iterator begin() const { return records_.begin(); }
  [[nodiscard]] Records::const_iterator end() const { return records_.end(); }

  // Keeps the records read for `rows` (one result per row), each under its
  // row's id unless the id has one already, with the blocks that hold them;
  // failed reads are left out.
  void add(std::span<const IndexEntry* const> rows, StoredRecords read);
  // Moves over every record of `other` whose id has none here, and every
  // block of `other`, which is left empty.
  void merge(EntryCache& other);
  void erase(const Uuid& id) { records_.erase(id); }
  void reserve(std::size_t count) { records_.reserve(count); }
  // Drops every record and releases every block.
  void clear();

 private:
  Records records_;
  std::vector<RecordBlock> blocks_;
};

}  // namespace vantoro::format
