/*
 * Gathers and lays out entry payloads for re-writing the vault. gather_payloads reads from disk
 * the sealed bytes of every index row missing from the vault's entry cache, and keeps only the
 * bytes that verify. packed_layout orders all rows by creation time and packs them back to back
 * from a start offset. The checksum helpers then give each row its digest. Payloads::find looks in
 * the cache first, then the read records, then the documents. Document rows and rows with no
 * payload keep the length and checksum the index holds; every other row takes them from its bytes.
 */
#include "format/relayout.hpp"

#include <algorithm>

#include "crypto/checksum.hpp"
#include "crypto/seal.hpp"
#include "format/parallel_for.hpp"
#include "format/secure_format.hpp"

namespace vantoro::format {
namespace {

// (created_at, id) order; ids compare as unsigned bytes.
bool created_before(const IndexEntry& a, const IndexEntry& b) {
  if (a.created_at != b.created_at) return a.created_at < b.created_at;
  return a.entry_id < b.entry_id;
}

// Document rows and rows whose payload could not be found keep the index's checksum; only rows
// with bytes in hand are rehashed.
bool keeps_own_checksum(const IndexEntry& row, const SealedRecord* payload) {
  return row.entry_type == EntryType::Document || payload == nullptr;
}

// Drops every payload read for `rows` that is not vouched for: by its row's
// checksum or, failing that (a Document row keeps the checksum it came
// with), by opening under its entry's key. A save copies only such bytes: a
// file that changed under the index would hand it another entry's.
void drop_unverified(const SecureVaultFormat& vault, std::span<const IndexEntry* const> rows, Payloads& payloads) {
  // Only rows whose bytes were actually read get checked; a row found in neither map is skipped
  // and stays without a payload.
  std::vector<std::span<const std::uint8_t>> inputs;
  std::vector<const IndexEntry*> read_rows;
  for (const IndexEntry* row : rows) {
    const SealedRecord* payload = payloads.read.find(row->entry_id);
    if (payload == nullptr) payload = payloads.documents.find(row->entry_id);
    if (payload == nullptr) continue;
    inputs.emplace_back(*payload);
    read_rows.push_back(row);
  }
  std::vector<Digest> digests(inputs.size());
  // All payloads are hashed in one batch; digests[i] belongs to read_rows[i] and inputs[i].
  crypto::calculate_checksums(inputs, digests);
  for (std::size_t i = 0; i < read_rows.size(); ++i) {
    // The checksum is tried first, so decryption runs only for bytes whose digest differs; only
    // its success or failure is used.
    if (digests[i] == read_rows[i]->checksum || vault.decrypt_entry_data(inputs[i], read_rows[i]->entry_id)) continue;
    // Which map held the bytes is not tracked, so the entry is erased from both.
    payloads.read.erase(read_rows[i]->entry_id);
    payloads.documents.erase(read_rows[i]->entry_id);
  }
}

}  // namespace

// The cache wins, so a cached payload is used even when bytes for the same id were also read from
// disk.
const SealedRecord* Payloads::find(const Uuid& id) const {
  if (const SealedRecord* payload = cached->find(id)) return payload;
  if (const SealedRecord* payload = read.find(id)) return payload;
  return documents.find(id);
}

Payloads gather_payloads(const SecureVaultFormat& vault) {
  // cached points into the vault's own entry cache, so the returned Payloads must not outlive the
  // vault.
  Payloads payloads{.cached = &vault.entry_cache(), .read = {}, .documents = {}};
  std::vector<const IndexEntry*> missing;
  for (const IndexEntry& row : vault.index().all_entries()) {
    if (!payloads.cached->contains(row.entry_id)) missing.push_back(&row);
  }
  // Only rows absent from the cache are read from disk.
  read_records(vault.path(), missing, payloads.read, payloads.documents);
  drop_unverified(vault, missing, payloads);
  return payloads;
}

std::uint64_t sealed_index_size(const BTreeIndex& index) {
  // An encoded index plus crypto::min_blob_length, the smallest length check_blob_length accepts
  // for a sealed blob.
  return encoding::size_of(index) + crypto::min_blob_length;
}

PackedLayout packed_layout(const BTreeIndex& index, const Payloads& payloads, std::uint64_t start) {
  PackedLayout packed;
  packed.rows.reserve(index.size());
  for (const IndexEntry& row : index.all_entries()) packed.rows.push_back(&row);
  // created_before breaks ties by id, so only rows with the same timestamp and id keep their index
  // order.
  std::ranges::stable_sort(packed.rows, created_before,
                           [](const IndexEntry* row) -> const IndexEntry& { return *row; });

  packed.places.resize(packed.rows.size());
  packed.payloads.resize(packed.rows.size());
  // Each call writes only slot i of places and payloads, so the parallel iterations share no
  // written state; the prefetch warms the cache lookahead rows ahead.
  parallel_for(packed.rows.size(), [&](std::size_t i) {
    if (i + EntryCache::lookahead < packed.rows.size()) {
      payloads.cached->prefetch(packed.rows[i + EntryCache::lookahead]->entry_id);
    }
    const IndexEntry& row = *packed.rows[i];
    const SealedRecord* payload = packed.payloads[i] = payloads.find(row.entry_id);
    // The same rule as keeps_own_checksum: Document rows and rows with no payload keep the index
    // length.
    const bool own_length = row.entry_type == EntryType::Document || payload == nullptr;
    // Offset 0 is a placeholder until the sequential pass below.
    packed.places[i] = {row.entry_id, 0, own_length ? row.length : static_cast<std::uint32_t>(payload->size()),
                        row.checksum};
  });
  // Offsets follow row order; with start 1000 and lengths 40, 0, 25 the offsets are 1000, 1040,
  // 1040, so a zero-length row shares the next row's offset.
  for (RowPlace& place : packed.places) {
    place.offset = start;
    start += place.length;
  }
  return packed;
}

Digest payload_checksum(const IndexEntry& row, const SealedRecord* payload) {
  if (keeps_own_checksum(row, payload)) return row.checksum;
  return crypto::calculate_checksum(*payload);
}

// The batch form of payload_checksum; rows, payloads and out are parallel spans of equal length.
void payload_checksums(std::span<const IndexEntry* const> rows, std::span<const SealedRecord* const> payloads,
                       std::span<Digest> out) {
  std::vector<std::span<const std::uint8_t>> inputs;
  std::vector<std::size_t> hashed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (keeps_own_checksum(*rows[i], payloads[i])) {
      out[i] = rows[i]->checksum;
    } else {
      inputs.push_back(*payloads[i]);
      hashed.push_back(i);
    }
  }
  std::vector<Digest> digests(inputs.size());
  crypto::calculate_checksums(inputs, digests);
  // hashed[k] maps each batch digest back to its row's slot in out.
  for (std::size_t k = 0; k < hashed.size(); ++k) out[hashed[k]] = digests[k];
}

}  // namespace vantoro::format
