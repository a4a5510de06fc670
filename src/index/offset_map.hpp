#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "models/uuid.hpp"
#include "record_encoding/codec_dispatch.hpp"

namespace vantoro::index {

// The index's reverse map, file offset to entry id, in ascending offset
// order: one sorted array, so that decoding, re-laying and releasing the
// offsets of a large vault walk memory in order instead of building and
// tearing down a tree node per row. Offsets arriving in ascending order (as
// an index is stored and re-laid) go in at the end without a search; one
// taken out of the middle moves the pairs after it, cheap beside the edit
// that asks for it.
class OffsetMap {
 public:
  using key_type = std::uint64_t;
  using mapped_type = Uuid;
  using value_type = std::pair<std::uint64_t, Uuid>;

  OffsetMap() = default;
  OffsetMap(std::initializer_list<value_type> pairs);

  [[nodiscard]] std::size_t size() const { return pairs_.size(); }
  [[nodiscard]] bool empty() const { return pairs_.empty(); }
  void clear() { pairs_.clear(); }
  [[nodiscard]] bool contains(std::uint64_t offset) const;

  // Adds `offset` → `id` unless the offset is taken; whether it was added.
  bool emplace(std::uint64_t offset, const Uuid& id);
  // Sets the id under `offset`, replacing any (the later of two equal keys
  // wins, as the record decoder wants). The decoder's position hint is not
  // needed.
  void insert_or_assign(std::uint64_t offset, const Uuid& id);
  template <class Hint>
  void insert_or_assign(Hint, std::uint64_t offset, const Uuid& id) {
    insert_or_assign(offset, id);
  }
  // Removes `offset`, if present.
  void erase(std::uint64_t offset);

  [[nodiscard]] auto begin() const { return pairs_.begin(); }
  [[nodiscard]] auto end() const { return pairs_.end(); }

  friend bool operator==(const OffsetMap&, const OffsetMap&) = default;

 private:
  // Where `offset` is or would go, at once for an offset past the last.
  [[nodiscard]] std::size_t position(std::uint64_t offset) const;
  // Whether the pair at `at` is the one under `offset`.
  [[nodiscard]] bool holds(std::size_t at, std::uint64_t offset) const;

  std::vector<value_type> pairs_;
};

}  // namespace vantoro::index

namespace vantoro::encoding {
// Stored as a map: a count, then each offset and its id.
template <>
struct IsMap<index::OffsetMap> : std::true_type {};
}  // namespace vantoro::encoding
