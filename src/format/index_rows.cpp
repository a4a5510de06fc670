#include "format/index_rows.hpp"

#include <algorithm>
#include <iterator>

#include "parallel/parallel_for.hpp"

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

std::size_t IndexRows::place_of(const Uuid& id) const {
  return ids_.empty() || ids_.back() < id ? ids_.size() : position(id);
}

IndexEntry& IndexRows::adopt(std::size_t at, const Uuid& id, std::unique_ptr<IndexEntry> row) {
  // Both arrays grow before either takes the row, so a failed allocation
  // leaves them in step.
  if (ids_.size() == ids_.capacity() || rows_.size() == rows_.capacity()) {
    const std::size_t capacity = 2 * ids_.size() + 8;
    ids_.reserve(capacity);
    rows_.reserve(capacity);
  }
  ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(at), id);
  return **rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
}

IndexEntry& IndexRows::insert_or_assign(const Uuid& id, IndexEntry row) {
  const std::size_t at = place_of(id);
  if (holds(at, id)) return *rows_[at] = std::move(row);
  return adopt(at, id, std::make_unique<IndexEntry>(std::move(row)));
}

void IndexRows::merge(IndexRows&& later) {
  if (later.empty()) return;
  if (empty() || ids_.back() < later.ids_.front()) {
    ids_.insert(ids_.end(), later.ids_.begin(), later.ids_.end());
    rows_.insert(rows_.end(), std::make_move_iterator(later.rows_.begin()), std::make_move_iterator(later.rows_.end()));
  } else {
    for (std::size_t i = 0; i < later.size(); ++i) {
      const std::size_t at = place_of(later.ids_[i]);
      if (holds(at, later.ids_[i])) rows_[at] = std::move(later.rows_[i]);
      else adopt(at, later.ids_[i], std::move(later.rows_[i]));
    }
  }
  later.clear();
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

namespace {

// Indexes from this many rows up are read on every core, in this many
// shares (more than cores, so that a slow share does not hold the rest).
constexpr std::uint64_t shared_rows = 4096;
constexpr std::uint64_t share_count = 16;

// Where each share of `count` rows starts in `in` and where the last ends,
// found by skipping over the rows; nothing when they cannot be skipped.
std::optional<std::vector<std::size_t>> share_bounds(encoding::ByteReader in, std::uint64_t count, std::uint64_t per_share) {
  std::vector<std::size_t> bounds;
  for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
    if (i % per_share == 0) bounds.push_back(in.position());
    encoding::skip<Uuid>(in);
    encoding::skip<IndexEntry>(in);
  }
  if (!in.ok()) return std::nullopt;
  bounds.push_back(in.position());
  return bounds;
}

// The one row decoder: reads up to `count` rows from `in` into `rows`,
// stopping at the first that fails; a repeated key keeps its later row.
void read_row_run(encoding::ByteReader& in, std::uint64_t count, IndexRows& rows) {
  for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
    Uuid key;
    IndexEntry row;
    encoding::read(in, key);
    encoding::read(in, row);
    if (in.ok()) rows.insert_or_assign(key, std::move(row));
  }
}

}  // namespace

// Decoding a hundred thousand rows is most of opening a large vault's index,
// and one row's decoding never depends on another's. When a share fails,
// the rows are read again in one run, so that a damaged index fails exactly
// where and as a reader of the whole would.
void read_rows(encoding::ByteReader& in, IndexRows& rows) {
  std::uint64_t count = 0;
  encoding::read(in, count);
  rows.clear();
  const std::uint64_t per_share = count / share_count + 1;
  const auto bounds = in.ok() && count >= shared_rows ? share_bounds(in, count, per_share) : std::nullopt;
  if (bounds) {
    const encoding::ByteReader start = in;
    const auto body = in.take_fixed(bounds->back() - bounds->front());
    std::vector<IndexRows> shares(bounds->size() - 1);
    std::vector<char> readable(shares.size());
    parallel::parallel_for(shares.size(), [&](std::size_t s) {
      encoding::ByteReader share(body.subspan((*bounds)[s] - bounds->front(), (*bounds)[s + 1] - (*bounds)[s]));
      read_row_run(share, std::min(per_share, count - s * per_share), shares[s]);
      readable[s] = share.ok() && share.remaining() == 0;
    });
    if (std::ranges::all_of(readable, [](char ok) { return ok != 0; })) {
      for (IndexRows& share : shares) rows.merge(std::move(share));
      return;
    }
    in = start;
  }
  read_row_run(in, count, rows);
}

}  // namespace vantoro::format
