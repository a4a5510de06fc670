#include "format/index_rows.hpp"

#include <algorithm>
#include <iterator>

#include "crypto/secret.hpp"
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

// Indexes from this many rows up are read and written on every core. They
// are read in this many shares (more than cores, so that a slow share does
// not hold the rest) and written a round of shares of so many rows at a
// time, so that only a round's encoding is held.
constexpr std::uint64_t shared_rows = 4096;
constexpr std::uint64_t share_count = 16;
constexpr std::size_t written_share_rows = 512;
constexpr std::size_t written_round_shares = 8;

using RowsCodec = encoding::MapCodec<IndexRows>;

// Buffers of encoded rows, wiped when released, however that comes.
struct EncodedShares {
  explicit EncodedShares(std::size_t count) : bytes(count) {}
  EncodedShares(const EncodedShares&) = delete;
  EncodedShares& operator=(const EncodedShares&) = delete;
  ~EncodedShares() {
    for (auto& share : bytes) crypto::wipe_contents(share);
  }
  std::vector<encoding::Bytes> bytes;
};

// Where each share of `count` rows starts in `in` and where the last ends,
// found by skipping over the rows; nothing when they cannot be skipped.
std::optional<std::vector<std::size_t>> share_bounds(encoding::ByteReader in, std::uint64_t count) {
  const std::uint64_t per_share = count / share_count + 1;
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

// Reads the rows of `bytes` into `rows`, as the map reader reads its rows;
// whether `bytes` held whole rows only, every one readable.
bool read_share(std::span<const std::uint8_t> bytes, IndexRows& rows) {
  encoding::ByteReader in(bytes);
  while (in.ok() && in.remaining() > 0) {
    Uuid key;
    IndexEntry row;
    encoding::read(in, key);
    encoding::read(in, row);
    if (in.ok()) rows.insert_or_assign(key, std::move(row));
  }
  return in.ok();
}

}  // namespace

// Decoding a hundred thousand rows is most of opening a large vault's index,
// and one row's decoding never depends on another's. When anything fails,
// the rows are read again in one piece, so that a damaged index fails
// exactly as it always has.
void read_rows(encoding::ByteReader& in, IndexRows& rows) {
  const encoding::ByteReader start = in;
  std::uint64_t count = 0;
  encoding::read(in, count);
  const auto bounds = in.ok() && count >= shared_rows ? share_bounds(in, count) : std::nullopt;
  if (!bounds) {
    in = start;
    return RowsCodec::read(in, rows);
  }
  const auto body = in.take_fixed(bounds->back() - bounds->front());
  std::vector<IndexRows> shares(bounds->size() - 1);
  std::vector<char> readable(shares.size());
  parallel::parallel_for(shares.size(), [&](std::size_t s) {
    const auto share = body.subspan((*bounds)[s] - bounds->front(), (*bounds)[s + 1] - (*bounds)[s]);
    readable[s] = read_share(share, shares[s]);
  });
  if (!std::ranges::all_of(readable, [](char ok) { return ok != 0; })) {
    in = start;
    return RowsCodec::read(in, rows);
  }
  rows.clear();
  for (IndexRows& share : shares) rows.merge(std::move(share));
}

// The rows' encoding is as secret as the index it is sealed into: its
// buffers are wiped, as the pieces the sealer takes are overwritten by
// their ciphertext. While the calling thread hands one round of shares to
// `out` (which seals and writes them as they come), the other cores encode
// the next round.
void write_rows(encoding::ByteWriter& out, const IndexRows& rows) {
  if (rows.size() < shared_rows) return RowsCodec::write(out, rows);
  out.put_u64(rows.size());
  EncodedShares ready(written_round_shares), next(written_round_shares);
  std::size_t ready_shares = 0;
  constexpr std::size_t round_rows = written_share_rows * written_round_shares;
  for (std::size_t first = 0;; first += round_rows) {
    const std::size_t last = std::min(first + round_rows, rows.size());
    const std::size_t shares = first < last ? (last - first + written_share_rows - 1) / written_share_rows : 0;
    parallel::parallel_for(1 + shares, [&](std::size_t task) {
      if (task == 0) {
        for (std::size_t s = 0; s < ready_shares; ++s) out.put(ready.bytes[s].data(), ready.bytes[s].size());
        return;
      }
      auto& encoded = next.bytes[task - 1];
      encoded.clear();
      encoding::ByteWriter share(encoded);
      const std::size_t begin = first + (task - 1) * written_share_rows;
      for (std::size_t i = begin; i < std::min(begin + written_share_rows, last); ++i) {
        encoding::write(share, rows.key_at(i));
        encoding::write(share, rows.row_at(i));
      }
    });
    if (shares == 0) return;
    std::swap(ready.bytes, next.bytes);
    ready_shares = shares;
  }
}

}  // namespace vantoro::format
