// Entry records: reading a sealed record at its offset, opening it with the
// entry's own key, unpacking and decoding it through its fallback forms.
#include <ranges>
#include <string>

#include "crypto/seal.hpp"
#include "open_vault/secure_format.hpp"
#include "parallel/parallel_for.hpp"
#include "record_encoding/json_form.hpp"
#include "records/compression.hpp"

namespace vantoro::open_vault {
namespace {

// One batch of a listing: its rows, their sealed records (Documents read
// for the occasion) and, once opened, their entries.
struct ListingBatch {
  std::span<const format::IndexEntry* const> rows;
  std::vector<const os::SealedRecord*> sealed;
  records::EntryCache documents;
  std::vector<std::optional<Entry>> opened;
};

AppError deserialization_error(std::string text) {
  return AppError(FormatError::DeserializationError, std::move(text));
}

// Listing work is handed out in chunks of this many entries.
constexpr std::size_t listing_chunk = 16;

std::size_t chunk_count(std::size_t entries) { return (entries + listing_chunk - 1) / listing_chunk; }

// The indexes of chunk `c` of `entries`.
auto chunk(std::size_t c, std::size_t entries) {
  return std::views::iota(c * listing_chunk, std::min((c + 1) * listing_chunk, entries));
}

}  // namespace

Result<void> decode_entry_payload(std::span<const std::uint8_t> payload, Entry& entry) {
  auto record = encoding::decode_record_into(payload, entry);
  if (record) return {};
  const auto& binary_error = record.error();
  if (binary_error.end_of_input) {
    if (auto legacy = encoding::decode_record<EntryLegacy>(payload)) {
      entry = to_entry(std::move(*legacy));
      return {};
    }
    if (auto json = encoding::decode_json_record<Entry>(payload)) {
      entry = std::move(*json);
      return {};
    }
    return std::unexpected(deserialization_error("Deserialization failed: " + binary_error.message));
  }
  auto json = encoding::decode_json_record<Entry>(payload);
  if (json) {
    entry = std::move(*json);
    return {};
  }
  return std::unexpected(deserialization_error("Bincode and JSON deserialize failed: bincode=" + binary_error.message +
                                               ", json=" + json.error()));
}

Result<crypto::SecretBytes> SecureVaultFormat::decrypt_entry_data(std::span<const std::uint8_t> sealed,
                                                                  const Uuid& entry_id) const {
  if (auto length = crypto::check_blob_length(sealed, "Ciphertext too short"); !length) {
    return std::unexpected(length.error());
  }
  auto key = keys_.derive_entry_key(entry_id);
  if (!key) return std::unexpected(key.error());
  return crypto::open_blob(*key, sealed);
}

Result<Entry> SecureVaultFormat::open_entry(const format::IndexEntry& row, std::span<const std::uint8_t> sealed) const {
  Entry entry;
  if (auto opened = open_entry(row, sealed, entry); !opened) return std::unexpected(std::move(opened.error()));
  return entry;
}

Result<void> SecureVaultFormat::open_entry(const format::IndexEntry& row, std::span<const std::uint8_t> sealed,
                                           Entry& entry) const {
  auto payload = decrypt_entry_data(sealed, row.entry_id);
  if (!payload) return std::unexpected(payload.error());
  if (row.compressed) {
    auto unpacked = records::CompressionManager{}.decompress(*payload);
    if (!unpacked) return std::unexpected(deserialization_error("Decompression failed after all attempts"));
    payload = std::move(unpacked);
  }
  if (payload->empty()) return std::unexpected(deserialization_error("Empty payload after decrypt"));
  return decode_entry_payload(*payload, entry);
}

Result<Entry> SecureVaultFormat::get_entry(const Uuid& entry_id) {
  const format::IndexEntry* found = index_.find(entry_id);
  if (!found) return fail(ServiceError::EntryNotFound, entry_id.to_string());
  return flattened(entry_of(*found));
}

Result<std::optional<Entry>> SecureVaultFormat::find_entry(const Uuid& entry_id) {
  const format::IndexEntry* found = index_.find(entry_id);
  if (!found) return std::nullopt;
  auto entry = entry_of(*found);
  if (entry) return std::move(*entry);
  if (std::holds_alternative<records::RecordPastEnd>(entry.error())) return std::nullopt;
  return std::unexpected(std::get<AppError>(std::move(entry.error())));
}

// Documents are read from the file and never cached by a read; other
// records come from the cache, or are read and cached. A record in the
// cache is always the one to take: a Document there was stored since the
// last save, which has not written it yet.
records::StoredResult<Entry> SecureVaultFormat::entry_of(const format::IndexEntry& row) {
  const bool cacheable = row.entry_type != EntryType::Document;
  if (const os::SealedRecord* cached = entry_cache_.find(row.entry_id)) return open_entry(row, *cached);
  const format::IndexEntry* rows[] = {&row};
  auto read = records::read_stored_records(path_, rows);
  auto& sealed = read.results.front();
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  auto entry = open_entry(row, *sealed);
  if (cacheable) entry_cache_.add(rows, std::move(read));
  return entry;
}

Result<void> SecureVaultFormat::load_entries_into_cache() {
  entry_cache_.clear();
  std::vector<const format::IndexEntry*> rows;
  for (const format::IndexEntry& row : index_.all_entries()) {
    if (row.entry_type != EntryType::Document && !(row.offset == 0 && row.length == 0)) rows.push_back(&row);
  }
  entry_cache_.reserve(rows.size());
  // A group of rows at a time, so that the read results in between stay small.
  constexpr std::size_t group_size = 16384;
  for (std::size_t start = 0; start < rows.size(); start += group_size) {
    const auto group = std::span(rows).subspan(start, std::min(group_size, rows.size() - start));
    auto read = records::read_stored_records(path_, group);
    for (auto& record : read.results) {
      if (!record) return std::unexpected(records::flattened(std::move(record)).error());
    }
    entry_cache_.add(group, std::move(read));
  }
  return {};
}

std::vector<const os::SealedRecord*> SecureVaultFormat::sealed_records_of(std::span<const format::IndexEntry* const> rows,
                                                                      records::EntryCache& documents) {
  std::vector<const os::SealedRecord*> sealed(rows.size(), nullptr);
  std::vector<const format::IndexEntry*> missing;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i + records::EntryCache::lookahead < rows.size()) entry_cache_.prefetch(rows[i + records::EntryCache::lookahead]->entry_id);
    sealed[i] = entry_cache_.find(rows[i]->entry_id);
    if (sealed[i] == nullptr) missing.push_back(rows[i]);
  }
  documents.clear();
  read_records(path_, missing, entry_cache_, documents);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (sealed[i] != nullptr) continue;
    sealed[i] = (rows[i]->entry_type == EntryType::Document ? documents : entry_cache_).find(rows[i]->entry_id);
  }
  return sealed;
}

void SecureVaultFormat::cache_live_entries() {
  std::vector<const format::IndexEntry*> rows;
  for (const format::IndexEntry& row : index_.all_entries()) {
    if (!row.is_deleted && row.entry_type != EntryType::Document) rows.push_back(&row);
  }
  records::EntryCache documents;
  (void)sealed_records_of(rows, documents);
}

void SecureVaultFormat::list_entries_unmasked(const EntryVisitor& visit) {
  std::vector<const format::IndexEntry*> live;
  for (const format::IndexEntry& row : index_.all_entries()) {
    if (!row.is_deleted) live.push_back(&row);
  }
  // Batches go through in turn: while the calling thread hands out the
  // entries of one batch, the pool finds the sealed records of the batch
  // after next, releases the batch handed out before it (releasing wipes
  // every field) and opens the next one, a chunk at a time; the caller then
  // joins it. Three batches at most are in clear. Records found stay where
  // they are while more are read into the cache, so the batch being opened
  // keeps its records meanwhile.
  constexpr std::size_t batch_size = 256;
  ListingBatch handed_out, current, next, found;
  std::size_t start = 0;
  auto find_records = [&](ListingBatch& batch) {
    batch.rows = std::span(live).subspan(start, std::min(batch_size, live.size() - start));
    start += batch.rows.size();
    batch.sealed = sealed_records_of(batch.rows, batch.documents);
  };
  find_records(next);
  for (;;) {
    next.opened.assign(next.rows.size(), std::nullopt);
    const std::size_t releases = chunk_count(handed_out.opened.size());
    parallel::AsideWork pool_work = parallel::run_aside(1 + releases + chunk_count(next.rows.size()), [&](std::size_t task) {
      if (task == 0) {
        find_records(found);
      } else if (task <= releases) {
        for (std::size_t i : chunk(task - 1, handed_out.opened.size())) handed_out.opened[i].reset();
      } else {
        for (std::size_t i : chunk(task - 1 - releases, next.rows.size())) {
          if (next.sealed[i] == nullptr) continue;
          // Opened in place: every move would leave a shell to wipe.
          if (!open_entry(*next.rows[i], *next.sealed[i], next.opened[i].emplace())) next.opened[i].reset();
        }
      }
    });
    // The caller's own code runs here, outside pool work: the pool finishes
    // its work without the caller, so that code may use the pool too.
    for (const auto& entry : current.opened) {
      if (entry) visit(*entry);
    }
    pool_work.join();
    if (next.rows.empty() && current.rows.empty()) return;
    std::swap(handed_out, current);
    std::swap(current, next);
    std::swap(next, found);
  }
}

std::vector<Entry> SecureVaultFormat::list_entries_unmasked() {
  std::vector<Entry> entries;
  list_entries_unmasked([&](const Entry& entry) { entries.push_back(entry); });
  return entries;
}

}  // namespace vantoro::open_vault
