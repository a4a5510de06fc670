#include "format/index_rows.hpp"

#include <algorithm>

namespace vantoro::format {

IndexRows::IndexRows(const IndexRows& other) : ids_(other.ids_) {
  rows_.reserve(other.rows_.size());
  for (const auto& row : other.rows_) rows_.push_back(std::make_unique<IndexEntry>(*row));
}

IndexRows& IndexRows::operator=(const IndexRows& other) {
  if (this != &other) *this = IndexRows(other);
  return *this;
}

void IndexRows::clear() {
  ids_.clear();
  rows_.clear();
}

std::size_t IndexRows::position(const Uuid& id) const {
  return static_cast<std::size_t>(std::ranges::lower_bound(ids_, id) - ids_.begin());
}

bool IndexRows::holds(std::size_t at, const Uuid& id) const { return at < ids_.size() && ids_[at] == id; }

const IndexEntry* IndexRows::find(const Uuid& id) const {
  const std::size_t at = position(id);
  return holds(at, id) ? rows_[at].get() : nullptr;
}

IndexEntry* IndexRows::find(const Uuid& id) {
  return const_cast<IndexEntry*>(std::as_const(*this).find(id));
}

IndexEntry& IndexRows::insert_or_assign(const Uuid& id, IndexEntry row) {
  const std::size_t at = ids_.empty() || ids_.back() < id ? ids_.size() : position(id);
  if (holds(at, id)) return *rows_[at] = std::move(row);
  auto owned = std::make_unique<IndexEntry>(std::move(row));
  // Both arrays grow before either takes the row, so a failed allocation
  // leaves them in step.
  if (ids_.size() == ids_.capacity() || rows_.size() == rows_.capacity()) {
    const std::size_t capacity = 2 * ids_.size() + 8;
    ids_.reserve(capacity);
    rows_.reserve(capacity);
  }
  ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(at), id);
  return **rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(owned));
}

std::optional<IndexEntry> IndexRows::extract(const Uuid& id) {
  const std::size_t at = position(id);
  if (!holds(at, id)) return std::nullopt;
  std::optional<IndexEntry> row(std::move(*rows_[at]));
  ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(at));
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
  return row;
}

bool operator==(const IndexRows& a, const IndexRows& b) {
  return a.ids_ == b.ids_ && std::ranges::equal(a.rows(), b.rows());
}

}  // namespace vantoro::format
