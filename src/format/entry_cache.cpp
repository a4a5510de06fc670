/*
 * Holds sealed records by entry id together with the blocks their bytes were read into, so each
 * record stays readable while the cache holds its blocks.
 */
#include "format/entry_cache.hpp"

#include <iterator>

namespace vantoro::format {

const SealedRecord* EntryCache::find(const Uuid& id) const {
  const auto found = records_.find(id);
  return found == records_.end() ? nullptr : &found->second;
}

void EntryCache::add(std::span<const IndexEntry* const> rows, StoredRecords read) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A row whose read failed has an empty result and is skipped; emplace keeps the record already
    // stored under an id.
    if (read.results[i]) records_.emplace(rows[i]->entry_id, *read.results[i]);
  }
  std::ranges::move(read.blocks, std::back_inserter(blocks_));
}

void EntryCache::merge(EntryCache& other) {
  records_.merge(other.records_);
  std::ranges::move(other.blocks_, std::back_inserter(blocks_));
  other.clear();
}

void EntryCache::clear() {
  records_.clear();
  blocks_.clear();
}

}  // namespace vantoro::format
