/*
 * Keeps (offset, id) pairs in one vector sorted by offset, with at most one pair per offset, so
 * each lookup is a binary search over a flat array. Every member first asks position() where an
 * offset is or would go; an offset past the last one skips the search, so offsets added in
 * ascending order are appended directly.
 */
#include "format/offset_map.hpp"

#include <algorithm>

namespace vantoro::format {

// A repeated offset in the list keeps its last id, because each pair goes through
// insert_or_assign.
OffsetMap::OffsetMap(std::initializer_list<value_type> pairs) {
  for (const auto& [offset, id] : pairs) insert_or_assign(offset, id);
}

std::vector<OffsetMap::value_type>::const_iterator OffsetMap::position(std::uint64_t offset) const {
  // An empty map, or an offset above the last one, returns end(), which is also the place where
  // such an offset is appended.
  if (pairs_.empty() || pairs_.back().first < offset) return pairs_.end();
  return std::ranges::lower_bound(pairs_, offset, {}, &value_type::first);
}

bool OffsetMap::contains(std::uint64_t offset) const {
  const auto at = position(offset);
  return at != pairs_.end() && at->first == offset;
}

bool OffsetMap::emplace(std::uint64_t offset, const Uuid& id) {
  const auto at = position(offset);
  if (at != pairs_.end() && at->first == offset) return false;
  pairs_.emplace(at, offset, id);
  return true;
}

void OffsetMap::insert_or_assign(std::uint64_t offset, const Uuid& id) {
  const auto at = position(offset);
  if (at != pairs_.end() && at->first == offset) {
    // `at` is a const_iterator, so the pair is written through its index.
    pairs_[static_cast<std::size_t>(at - pairs_.begin())].second = id;
    return;
  }
  pairs_.emplace(at, offset, id);
}

void OffsetMap::erase(std::uint64_t offset) {
  const auto at = position(offset);
  if (at != pairs_.end() && at->first == offset) pairs_.erase(at);
}

}  // namespace vantoro::format
