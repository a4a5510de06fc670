#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ranges>
#include <utility>
#include <vector>

#include "format/index_entry.hpp"
#include "record_encoding/value_codecs.hpp"

namespace vantoro::format {

// The rows of an index by id, in ascending id order. Ids sit in one array
// and rows in another, so that a walk over every row (an open and a save
// make dozens) reads memory in order instead of following a tree, and a
// lookup searches the ids alone. Each row keeps its address while it is in
// the table: callers hold rows across other rows' insertions. Adding or
// removing one row moves the pointers after it, which is cheap beside the
// rest of an edit. A row's key is its own id, except in rows decoded under
// another key; those are kept under that key, as they were stored.
class IndexRows {
 public:
  using key_type = Uuid;
  using mapped_type = IndexEntry;

  IndexRows() = default;
  IndexRows(const IndexRows& other);
  IndexRows& operator=(const IndexRows& other);
  IndexRows(IndexRows&&) noexcept = default;
  IndexRows& operator=(IndexRows&&) noexcept = default;

  [[nodiscard]] std::size_t size() const { return ids_.size(); }
  [[nodiscard]] bool empty() const { return ids_.empty(); }
  void clear();

  [[nodiscard]] const IndexEntry* find(const Uuid& id) const;
  [[nodiscard]] IndexEntry* find(const Uuid& id);
  [[nodiscard]] bool contains(const Uuid& id) const { return find(id) != nullptr; }

  // Replaces the row under `id` in place, or adds one. Ids arriving in
  // ascending order (as an index is stored) go in at the end without a
  // search. The record decoder passes a position hint, which is not needed.
  IndexEntry& insert_or_assign(const Uuid& id, IndexEntry row);
  template <class Hint>
  IndexEntry& insert_or_assign(Hint, const Uuid& id, IndexEntry row) {
    return insert_or_assign(id, std::move(row));
  }

  // Adds every row of `later` as inserting each in turn would: a row under
  // a key already here replaces the row under it.
  void merge(IndexRows&& later);

  // Takes out the row under `id`, or nothing when there is none.
  std::optional<IndexEntry> extract(const Uuid& id);

  // The rows in id order.
  [[nodiscard]] auto rows() const {
    return rows_ | std::views::transform([](const auto& row) -> const IndexEntry& { return *row; });
  }
  // The key and the row at `position` (0 to size() - 1), for walks in step
  // with other id-ordered lists.
  [[nodiscard]] const Uuid& key_at(std::size_t position) const { return ids_[position]; }
  [[nodiscard]] IndexEntry& row_at(std::size_t position) { return *rows_[position]; }
  [[nodiscard]] const IndexEntry& row_at(std::size_t position) const { return *rows_[position]; }

  // Walks (key, row) pairs as a map does, for the record encoding.
  class Iterator {
   public:
    Iterator(const IndexRows& table, std::size_t position) : table_(&table), position_(position) {}
    std::pair<const Uuid&, const IndexEntry&> operator*() const {
      return {table_->ids_[position_], *table_->rows_[position_]};
    }
    Iterator& operator++() {
      ++position_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    const IndexRows* table_;
    std::size_t position_;
  };
  [[nodiscard]] Iterator begin() const { return {*this, 0}; }
  [[nodiscard]] Iterator end() const { return {*this, size()}; }

  friend bool operator==(const IndexRows& a, const IndexRows& b);

 private:
  // Where `id` is or would go, in id order.
  [[nodiscard]] std::size_t position(const Uuid& id) const;
  // position(), at once for an id past the last (as ids arrive decoded).
  [[nodiscard]] std::size_t place_of(const Uuid& id) const;
  // Whether the row at `at` is the one under `id`.
  [[nodiscard]] bool holds(std::size_t at, const Uuid& id) const;
  // Puts `row` under `id`, a key not present, at its place `at`.
  IndexEntry& adopt(std::size_t at, const Uuid& id, std::unique_ptr<IndexEntry> row);

  std::vector<Uuid> ids_;
  std::vector<std::unique_ptr<IndexEntry>> rows_;
};

}  // namespace vantoro::format

namespace vantoro::format {
// Reads stored rows into `rows` as the map reader does, with the same
// result and the same failures; a large index is read on every core.
void read_rows(encoding::ByteReader& in, IndexRows& rows);
}  // namespace vantoro::format

namespace vantoro::encoding {
// Stored as a map: a count, then each key and its row.
template <>
struct IsMap<format::IndexRows> : std::true_type {};
template <>
struct Codec<format::IndexRows> : MapCodec<format::IndexRows> {
  static void read(ByteReader& in, format::IndexRows& rows) { format::read_rows(in, rows); }
};
}  // namespace vantoro::encoding
