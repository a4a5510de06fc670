/*
 * Prepares a save's re-layout of the vault file. gather_payloads combines the entry cache with
 * records read from the file for uncached rows, keeping a read record only when its checksum or
 * decryption vouches for it. packed_layout orders all rows by creation time and id and assigns
 * offsets back to back from a start. payload_checksum then supplies the checksum each re-laid row
 * records. Payloads keeps a pointer into the vault's entry cache, so it depends on that cache
 * staying unchanged while in use.
 */
#include "open_vault/relayout.hpp"

#include <algorithm>

#include "crypto/checksum.hpp"
#include "crypto/seal.hpp"
#include "open_vault/secure_format.hpp"
#include "parallel/parallel_for.hpp"

namespace vantoro::open_vault {
namespace {

// (created_at, id) order; ids compare as unsigned bytes.
bool created_before(const format::IndexEntry& a, const format::IndexEntry& b) {
  // The id breaks ties between rows created at the same moment, which makes the order total.
  if (a.created_at != b.created_at) return a.created_at < b.created_at;
  return a.entry_id < b.entry_id;
}

bool keeps_own_checksum(const format::IndexEntry& row, const os::SealedRecord* payload) {
  // Such a row keeps the checksum it already has, because there is no new payload to hash for it.
  return row.entry_type == EntryType::Document || payload == nullptr;
}

// Drops every payload read for `rows` that is not vouched for: by its row's
// checksum or, failing that (a Document row keeps the checksum it came
// with), by opening under its entry's key. A save copies only such bytes: a
// file that changed under the index would hand it another entry's.
void drop_unverified(const SecureVaultFormat& vault, std::span<const format::IndexEntry* const> rows, Payloads& payloads) {
  for (const format::IndexEntry* row : rows) {
    const os::SealedRecord* payload = payloads.read.find(row->entry_id);
    // Documents are kept in their own cache, so both caches are searched.
    if (payload == nullptr) payload = payloads.documents.find(row->entry_id);
    if (payload == nullptr) continue;
    // The cheap checksum comparison comes first; the payload is decrypted only when the checksums
    // differ.
    if (crypto::calculate_checksum(*payload) == row->checksum || vault.decrypt_entry_data(*payload, row->entry_id)) {
      continue;
    }
    // Erased from both caches, so find no longer returns it and its row keeps its length.
    payloads.read.erase(row->entry_id);
    payloads.documents.erase(row->entry_id);
  }
}

}  // namespace

const os::SealedRecord* Payloads::find(const Uuid& id) const {
  // The entry cache takes precedence over anything read from the file for the same id.
  if (const os::SealedRecord* payload = cached->find(id)) return payload;
  if (const os::SealedRecord* payload = read.find(id)) return payload;
  return documents.find(id);
}

Payloads gather_payloads(const SecureVaultFormat& vault) {
  Payloads payloads{.cached = &vault.entry_cache(), .read = {}, .documents = {}};
  std::vector<const format::IndexEntry*> missing;
  for (const format::IndexEntry& row : vault.index().all_entries()) {
    // Only uncached rows are read from the file, and only they are verified below.
    if (!payloads.cached->contains(row.entry_id)) missing.push_back(&row);
  }
  read_records(vault.path(), missing, payloads.read, payloads.documents);
  drop_unverified(vault, missing, payloads);
  return payloads;
}

PackedLayout packed_layout(const index::BTreeIndex& index, const Payloads& payloads, std::uint64_t start) {
  PackedLayout packed;
  packed.rows.reserve(index.size());
  for (const format::IndexEntry& row : index.all_entries()) packed.rows.push_back(&row);
  // The comparison projects each pointer to its row so that rows, not addresses, are compared.
  std::ranges::stable_sort(packed.rows, created_before,
                           [](const format::IndexEntry* row) -> const format::IndexEntry& { return *row; });

  packed.places.resize(packed.rows.size());
  packed.payloads.resize(packed.rows.size());
  // Each index writes only its own slots, so the loop needs no locking; offsets wait for the
  // sequential pass below because each depends on all earlier lengths.
  parallel::parallel_for(packed.rows.size(), [&](std::size_t i) {
    if (i + records::EntryCache::lookahead < packed.rows.size()) {
      // Warms the cache entry a fixed distance ahead of the current row.
      payloads.cached->prefetch(packed.rows[i + records::EntryCache::lookahead]->entry_id);
    }
    const format::IndexEntry& row = *packed.rows[i];
    const os::SealedRecord* payload = packed.payloads[i] = payloads.find(row.entry_id);
    const bool own_length = row.entry_type == EntryType::Document || payload == nullptr;
    packed.places[i] = {row.entry_id, 0, own_length ? row.length : static_cast<std::uint32_t>(payload->size()),
                        row.checksum};
  });
  // Start 100 with lengths 40 and 25 places the rows at 100 and 140, leaving start at 165.
  for (index::RowPlace& place : packed.places) {
    place.offset = start;
    start += place.length;
  }
  return packed;
}

format::Digest payload_checksum(const format::IndexEntry& row, const os::SealedRecord* payload) {
  if (keeps_own_checksum(row, payload)) return row.checksum;
  return crypto::calculate_checksum(*payload);
}

void payload_checksums(std::span<const format::IndexEntry* const> rows, std::span<const os::SealedRecord* const> payloads,
                       std::span<format::Digest> out) {
  // out and payloads must be at least as long as rows; they are indexed together.
  for (std::size_t i = 0; i < rows.size(); ++i) out[i] = payload_checksum(*rows[i], payloads[i]);
}

}  // namespace vantoro::open_vault
