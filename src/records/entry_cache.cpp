/*
 * Caches sealed records by entry id in an open-addressing table with linear probing: each slot
 * holds an id and an index into records_, and blocks_ keeps the blocks that put and add take in.
 * The slot count is a power of two, grown to stay at most three quarters full. Erasing shifts
 * later slots back instead of leaving markers.
 */
#include "records/entry_cache.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace vantoro::records {

std::size_t EntryCache::home_of(const Uuid& id) const {
  // One multiply over the id's two halves spreads random and sequential ids
  // alike; the high bits are the best mixed.
  std::uint64_t low = 0, high = 0;
  std::memcpy(&low, id.bytes.data(), sizeof low);
  std::memcpy(&high, id.bytes.data() + sizeof low, sizeof high);
  const std::uint64_t mixed = (low ^ std::rotl(high, 29)) * 0x9E3779B97F4A7C15u;
  // Keeps the top log2(slot count) bits of the product. For example, 16 slots shift by 60, leaving
  // a home from 0 to 15.
  return static_cast<std::size_t>(mixed >> (64 - std::countr_zero(slots_.size())));
}

std::size_t EntryCache::slot_of(const Uuid& id) const {
  const std::size_t mask = slots_.size() - 1;
  // Probing stops at the id's slot or at the first free one. It always ends, because insert keeps
  // a quarter of the slots free.
  std::size_t at = home_of(id);
  while (slots_[at].used && slots_[at].id != id) at = (at + 1) & mask;
  return at;
}

const os::SealedRecord* EntryCache::find(const Uuid& id) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[slot_of(id)];
  return slot.used ? &records_[slot.record] : nullptr;
}

os::SealedRecord EntryCache::at(const Uuid& id) const {
  const os::SealedRecord* record = find(id);
  // Throws std::out_of_range for an absent id; otherwise it returns the record by value.
  if (record == nullptr) throw std::out_of_range("no cached record for the id");
  return *record;
}

void EntryCache::insert(const Uuid& id, os::SealedRecord record) {
  // With 16 slots, the 13th insert gives 52 > 48 and grows the table to 32, so at most 12 of the
  // 16 slots are ever used.
  if (4 * (size_ + 1) > 3 * slots_.size()) grow_to(std::max<std::size_t>(16, 2 * slots_.size()));
  Slot& slot = slots_[slot_of(id)];
  // An id already present keeps its first record; put erases the id first so that the new record
  // replaces it.
  if (slot.used) return;
  records_.push_back(record);
  slot = {id, static_cast<std::uint32_t>(records_.size() - 1), true};
  ++size_;
}

void EntryCache::grow_to(std::size_t capacity) {
  // Rounds the capacity up to a power of two and re-probes every used slot. The record indexes and
  // size_ are unchanged.
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::bit_ceil(capacity)));
  for (const Slot& slot : old) {
    if (slot.used) slots_[slot_of(slot.id)] = slot;
  }
}

void EntryCache::reserve(std::size_t count) {
  // For example, 13 ids with 16 slots gives 52 > 48, so the table grows to bit_ceil(18) = 32.
  if (4 * count > 3 * slots_.size()) grow_to(4 * count / 3 + 1);
}

void EntryCache::add(std::span<const format::IndexEntry* const> rows, StoredRecords read) {
  reserve(size_ + rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // rows and read.results run in parallel; rows without a result are skipped.
    if (i + lookahead < rows.size()) prefetch(rows[i + lookahead]->entry_id);
    if (read.results[i]) insert(rows[i]->entry_id, *read.results[i]);
  }
  std::ranges::move(read.blocks, std::back_inserter(blocks_));
}

void EntryCache::merge(EntryCache& other) {
  other.for_each([this](const Uuid& id, os::SealedRecord record) { insert(id, record); });
  std::ranges::move(other.blocks_, std::back_inserter(blocks_));
  other.clear();
}

void EntryCache::erase(const Uuid& id) {
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = slot_of(id);
  if (!slots_[hole].used) return;
  slots_[hole].used = false;
  --size_;
  // Pulls back each later slot of the run whose home does not lie
  // (cyclically) after the hole, so that every id stays reachable from its
  // home without gaps. Its record stays in records_, unused.
  for (std::size_t next = (hole + 1) & mask; slots_[next].used; next = (next + 1) & mask) {
    const std::size_t home = home_of(slots_[next].id);
    // With mask 15, hole 3 and next 5: a home of 4 gives 1 < 2, so the slot stays; a home of 2
    // gives 3 < 2, which is false, so the slot moves to 3.
    const bool reachable_without_hole = ((next - home) & mask) < ((next - hole) & mask);
    if (reachable_without_hole) continue;
    slots_[hole] = slots_[next];
    slots_[next].used = false;
    hole = next;
  }
}

void EntryCache::put(const Uuid& id, std::span<const std::uint8_t> sealed) {
  os::RecordBlock block(sealed.size());
  std::ranges::copy(sealed, block.bytes().begin());
  const os::SealedRecord record = block.bytes();
  blocks_.push_back(std::move(block));
  erase(id);
  insert(id, record);
}

void EntryCache::clear() {
  slots_ = {};
  records_ = {};
  size_ = 0;
  blocks_.clear();
}

void read_records(const std::filesystem::path& path, std::span<const format::IndexEntry* const> rows, EntryCache& records,
                  EntryCache& documents) {
  std::vector<const format::IndexEntry*> others, document_rows;
  // Document rows fill the documents cache, and every other row fills records.
  for (const format::IndexEntry* row : rows) (row->entry_type == EntryType::Document ? document_rows : others).push_back(row);
  records.add(others, read_stored_records(path, others));
  documents.add(document_rows, read_stored_records(path, document_rows));
}

}  // namespace vantoro::records
