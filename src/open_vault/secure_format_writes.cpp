// Changing entries: a record sealed afresh into the cache, its row brought
// up to date and a version committed, in memory until the next save.
#include <limits>

#include "crypto/checksum.hpp"
#include "crypto/seal.hpp"
#include "open_vault/secure_format.hpp"
#include "record_encoding/codec.hpp"

namespace vantoro::open_vault {
namespace {

// `row` describing `entry` stored as `sealed`; what the entry does not say
// (its place, trash state, versions and carried fields) stays.
format::IndexEntry row_of(format::IndexEntry row, const Entry& entry, std::span<const std::uint8_t> sealed) {
  // Each field the entry carries is copied over the incoming row, so the index always shows the
  // entry's latest title, times and tags.
  row.entry_id = entry.id;
  row.entry_type = entry.entry_type;
  row.title = entry.title;
  row.created_at = entry.created_at;
  row.updated_at = entry.updated_at;
  row.last_accessed = entry.last_accessed;
  // The narrowing cannot lose bytes, because seal_record refuses any record longer than the 32-bit
  // maximum.
  row.length = static_cast<std::uint32_t>(sealed.size());
  // The checksum covers the sealed bytes as stored, not the encoded record.
  row.checksum = crypto::calculate_checksum(sealed);
  row.compressed = false;
  row.tags = entry.tags;
  return row;
}

}  // namespace

// A duplicate id fails before anything is sealed; otherwise the entry goes through store_entry as
// a Create, with the optional note.
Result<Uuid> SecureVaultFormat::add_entry(const Entry& entry, const Uuid& device_id, std::optional<std::string> note) {
  if (index_.contains(entry.id)) return fail(ServiceError::EntryAlreadyExists, entry.id.to_string());
  return store_entry(entry, history::EntryOpKind::Create, device_id, std::move(note));
}

// An unknown id fails with EntryNotFound; an Update is committed without a note.
Result<Uuid> SecureVaultFormat::update_entry(const Entry& entry, const Uuid& device_id) {
  if (!index_.contains(entry.id)) return fail(ServiceError::EntryNotFound, entry.id.to_string());
  return store_entry(entry, history::EntryOpKind::Update, device_id);
}

// Encodes the entry, seals it under a key derived from its id, and rejects any result whose size
// would not fit the 32-bit length of an index row.
Result<crypto::Bytes> SecureVaultFormat::seal_record(const Entry& entry) const {
  auto key = keys_.derive_entry_key(entry.id);
  if (!key) return std::unexpected(key.error());
  auto sealed = crypto::seal_blob(*key, crypto::SecretBytes(encoding::encode_record(entry)));
  if (!sealed) return std::unexpected(sealed.error());
  if (sealed->size() > std::numeric_limits<std::uint32_t>::max()) {
    return fail(FormatError::SerializationError, "entry record too large: " + std::to_string(sealed->size()) + " bytes");
  }
  return sealed;
}

// Stores an entry without committing a version or touching header_.updated_at. An existing row
// keeps its offset, and a new one is placed past the stored records and counted in
// header_.entry_count.
Result<void> SecureVaultFormat::put_entry(const Entry& entry, format::IndexEntry row) {
  auto sealed = seal_record(entry);
  if (!sealed) return std::unexpected(sealed.error());
  const format::IndexEntry* previous = index_.find(entry.id);
  row.offset = previous != nullptr ? previous->offset : index_.offset_past_records();
  // The count goes up before the index is asked, and comes down again below if the index refuses,
  // so a failure leaves the count as it was.
  if (previous == nullptr) ++header_.entry_count;
  if (auto stored = index_.update_entry(entry.id, row_of(std::move(row), entry, *sealed)); !stored) {
    if (previous == nullptr) --header_.entry_count;
    return std::unexpected(stored.error());
  }
  // The cache takes the sealed bytes only after the index holds the row, so a refused row leaves
  // the cache unchanged.
  entry_cache_.put(entry.id, *sealed);
  return {};
}

// Seals first, so a sealing failure changes nothing. It then updates the index, bumps the header
// and commits a version, and undoes the index and header if the commit fails.
Result<Uuid> SecureVaultFormat::store_entry(const Entry& entry, history::EntryOpKind op, const Uuid& device_id,
                                            std::optional<std::string> note) {
  auto sealed = seal_record(entry);
  if (!sealed) return std::unexpected(sealed.error());

  std::optional<format::IndexEntry> previous;
  format::IndexEntry row;
  // The old row is kept for the undo below; a new entry instead gets the offset just past the
  // stored records.
  if (const format::IndexEntry* found = index_.find(entry.id)) previous = row = *found;
  else row.offset = index_.offset_past_records();
  if (auto stored = index_.update_entry(entry.id, row_of(std::move(row), entry, *sealed)); !stored) {
    return std::unexpected(stored.error());
  }
  // The header is copied before the count and timestamp change, and the copy is restored whole if
  // the version commit fails.
  const format::SecureHeader header_before = header_;
  if (!previous) ++header_.entry_count;
  header_.updated_at = DateTime::now();
  auto version = commit_version(entry, op, device_id, std::move(note));
  if (!version) {
    header_ = header_before;
    // Cannot fail: the row goes back to the offset it holds.
    if (previous) (void)index_.update_entry(entry.id, std::move(*previous));
    else index_.remove_entry(entry.id);
    return version;
  }
  // The cache is updated last, so a failed commit leaves the cache as it was.
  entry_cache_.put(entry.id, *sealed);
  return version;
}

}  // namespace vantoro::open_vault
