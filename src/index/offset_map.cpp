/*
 * Implements the sorted-vector map. Every lookup finds a slot with position and confirms it with
 * holds. emplace, insert_or_assign and erase use that pair to keep offsets unique and ascending.
 */
#include "index/offset_map.hpp"

#include <algorithm>

namespace vantoro::index {

OffsetMap::OffsetMap(std::initializer_list<value_type> pairs) {
  // With duplicate offsets, the last one wins. For example, {{5,a},{5,b}} leaves 5→b.
  for (const auto& [offset, id] : pairs) insert_or_assign(offset, id);
}

std::size_t OffsetMap::position(std::uint64_t offset) const {
  // An offset above the last goes straight to the end, so ascending inserts append without a
  // search. An offset equal to the last still takes lower_bound.
  if (pairs_.empty() || pairs_.back().first < offset) return pairs_.size();
  return static_cast<std::size_t>(std::ranges::lower_bound(pairs_, offset, {}, &value_type::first) - pairs_.begin());
}

bool OffsetMap::holds(std::size_t at, std::uint64_t offset) const {
  return at < pairs_.size() && pairs_[at].first == offset;
}

bool OffsetMap::contains(std::uint64_t offset) const { return holds(position(offset), offset); }

bool OffsetMap::emplace(std::uint64_t offset, const Uuid& id) {
  const std::size_t at = position(offset);
  if (holds(at, offset)) return false;
  pairs_.emplace(pairs_.begin() + static_cast<std::ptrdiff_t>(at), offset, id);
  return true;
}

void OffsetMap::insert_or_assign(std::uint64_t offset, const Uuid& id) {
  // A failed emplace means the offset is present, so position finds its slot again.
  if (!emplace(offset, id)) pairs_[position(offset)].second = id;
}

void OffsetMap::erase(std::uint64_t offset) {
  const std::size_t at = position(offset);
  if (holds(at, offset)) pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace vantoro::index
