#include "index/btree_index.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "crypto/checksum.hpp"

namespace vantoro::index {
namespace {

// Bytes each row adds to the layout checksum: id, type, offset, length, checksum.
constexpr std::size_t checksum_row_size = 16 + 1 + 8 + 4 + 32;

AppError decode_failure(const encoding::DecodeError& failure) {
  const std::string& message = failure.message;
  // A bad option tag means the writer's enums may be laid out differently
  // from ours, which deserves its own wording.
  if (failure.kind() == encoding::DecodeErrorKind::BadOptionTag) {
    return AppError(FormatError::DeserializationError,
                    "Index format compatibility error: " + message +
                        ". The vault was written by an incompatible build (e.g. mobile vs desktop). "
                        "EntryType/EntryData enum wire tags may differ if variant order changed. Detail: " +
                        message);
  }
  return AppError(FormatError::DeserializationError, "Index deserialization failed: " + message);
}

}  // namespace

Result<void> BTreeIndex::add_entry(format::IndexEntry entry) {
  if (offset_map_.contains(entry.offset)) return fail(FormatError::InvalidOffset, entry.offset);
  if (entries_.contains(entry.entry_id)) return fail(FormatError::DuplicateEntry, entry.entry_id);
  offset_map_.emplace(entry.offset, entry.entry_id);
  const Uuid id = entry.entry_id;
  entries_.insert_or_assign(id, std::move(entry));
  checksum_stale_ = true;
  return {};
}

Result<void> BTreeIndex::update_entry(const Uuid& id, format::IndexEntry entry) {
  if (const format::IndexEntry* old = entries_.find(id)) offset_map_.erase(old->offset);
  if (!offset_map_.emplace(entry.offset, id)) return fail(FormatError::InvalidOffset, entry.offset);
  entries_.insert_or_assign(id, std::move(entry));
  checksum_stale_ = true;
  return {};
}

std::optional<format::IndexEntry> BTreeIndex::remove_entry(const Uuid& id) {
  auto row = entries_.extract(id);
  if (!row) return std::nullopt;
  offset_map_.erase(row->offset);
  checksum_stale_ = true;
  return row;
}

std::uint64_t BTreeIndex::offset_past_records() const {
  if (offset_map_.empty()) return 0;
  // Rows do not overlap, so the one at the highest offset ends last; an
  // offset no row holds any more, or an empty record, is passed by one.
  const auto& [last, id] = *std::prev(offset_map_.end());
  const format::IndexEntry* row = entries_.find(id);
  const std::uint64_t length = row != nullptr && row->offset == last ? row->length : 0;
  return last + std::max<std::uint64_t>(length, 1);
}

Result<BTreeIndex::Layout> BTreeIndex::move_rows(std::vector<RowPlace> places) {
  // The map is built aside and swapped in, so a rejected place changes
  // nothing: first the offsets no row holds, which stay taken, then each
  // place in turn (places packed in offset order go in at the end).
  std::vector<std::uint64_t> held;
  held.reserve(entries_.size());
  for (const auto& row : all_entries()) held.push_back(row.offset);
  std::ranges::sort(held);
  OffsetMap next;
  for (const auto& [offset, id] : offset_map_) {
    if (!std::ranges::binary_search(held, offset)) next.emplace(offset, id);
  }
  for (const RowPlace& place : places) {
    if (!next.emplace(place.offset, place.entry_id)) return fail(FormatError::InvalidOffset, place.offset);
  }
  put_in_place(places);
  checksum_stale_ = true;
  return Layout{.places = std::move(places), .offset_map = std::exchange(offset_map_, std::move(next))};
}

void BTreeIndex::put_in_place(std::vector<RowPlace>& places) {
  // In id order, so that the rows are met in one walk.
  std::ranges::sort(places, {}, &RowPlace::entry_id);
  std::size_t next = 0;
  for (RowPlace& place : places) {
    while (next < entries_.size() && entries_.key_at(next) < place.entry_id) ++next;
    if (next == entries_.size() || entries_.key_at(next) != place.entry_id) {
      throw std::out_of_range("no index row for a place");
    }
    format::IndexEntry& row = entries_.row_at(next);
    std::swap(row.offset, place.offset);
    std::swap(row.length, place.length);
    std::swap(row.checksum, place.checksum);
  }
}

void BTreeIndex::restore_layout(Layout layout) {
  put_in_place(layout.places);
  offset_map_ = std::move(layout.offset_map);
  checksum_stale_ = true;
}

void BTreeIndex::set_checksums(std::span<const format::IndexEntry* const> rows, std::span<const format::Digest> checksums) {
  // The rows are this index's own, reached without a lookup each.
  for (std::size_t i = 0; i < rows.size(); ++i) const_cast<format::IndexEntry*>(rows[i])->checksum = checksums[i];
  checksum_stale_ = true;
}

void BTreeIndex::clear() { *this = BTreeIndex(); }

const format::Digest& BTreeIndex::checksum() const {
  if (checksum_stale_) {
    checksum_ = calculate_checksum();
    checksum_stale_ = false;
  }
  return checksum_;
}

const format::IndexEntry* BTreeIndex::find(const Uuid& id) const {
  return entries_.find(id);
}

std::vector<format::IndexEntry> BTreeIndex::get_all_entries() const {
  auto rows = all_entries();
  return {rows.begin(), rows.end()};
}

format::Digest BTreeIndex::calculate_checksum() const {
  // Rows are packed by hand into a slice of the stream at a time: the
  // stream of a large index runs to megabytes, and it is hashed on every
  // open and every save.
  constexpr std::size_t rows_per_slice = 1024;
  std::vector<std::uint8_t> slice(rows_per_slice * checksum_row_size);
  crypto::Sha256 hash;
  std::uint8_t* at = slice.data();
  const auto put = [&at](const void* bytes, std::size_t size) {
    std::memcpy(at, bytes, size);  // integers as they sit in memory: little-endian
    at += size;
  };
  for (const auto& [id, row] : entries_) {
    const auto type = static_cast<std::uint8_t>(row.entry_type);
    put(id.bytes.data(), id.bytes.size());
    put(&type, sizeof type);
    put(&row.offset, sizeof row.offset);
    put(&row.length, sizeof row.length);
    put(row.checksum.data(), row.checksum.size());
    if (at == slice.data() + slice.size()) {
      hash.update(slice);
      at = slice.data();
    }
  }
  put(&total_size_, sizeof total_size_);
  hash.update({slice.data(), at});
  format::Digest digest;
  hash.finish_into(digest);
  return digest;
}

Result<void> BTreeIndex::validate() const {
  if (entries_.empty()) return {};
  std::vector<const format::IndexEntry*> by_offset;
  by_offset.reserve(entries_.size());
  for (const auto& row : all_entries()) by_offset.push_back(&row);
  std::ranges::stable_sort(by_offset, {}, &format::IndexEntry::offset);
  for (std::size_t i = 1; i < by_offset.size(); ++i) {
    // Wrapping u64 sum, as every reader of this format computes it.
    std::uint64_t previous_end = by_offset[i - 1]->offset + by_offset[i - 1]->length;
    if (by_offset[i]->offset < previous_end) return fail(FormatError::OverlappingEntries);
  }
  if (calculate_checksum() != checksum()) return fail(FormatError::CorruptedIndex);
  return {};
}

encoding::Bytes BTreeIndex::serialize() const { return encoding::encode_record(*this); }

Result<BTreeIndex> BTreeIndex::deserialize(std::span<const std::uint8_t> bytes) {
  auto loaded = load(bytes);
  if (!loaded) return std::unexpected(std::move(loaded.error().error));
  return std::move(*loaded);
}

std::expected<BTreeIndex, BTreeIndex::LoadError> BTreeIndex::load(std::span<const std::uint8_t> bytes) {
  auto decoded = encoding::decode_record<BTreeIndex>(bytes);
  if (!decoded) return std::unexpected(LoadError{decode_failure(decoded.error()), decoded.error().kind()});
  if (auto valid = decoded->validate(); !valid) return std::unexpected(LoadError{valid.error()});
  return std::move(*decoded);
}

}  // namespace vantoro::index
