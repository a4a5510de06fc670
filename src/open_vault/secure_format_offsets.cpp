// Where entries live and whether they exist: the re-layout of the entry data
// region before a save, and the permanent deletion of one entry. Both change
// memory only; the next save writes the result.
#include "format/preamble.hpp"
#include "open_vault/relayout.hpp"
#include "open_vault/secure_format.hpp"
#include "parallel/parallel_for.hpp"

namespace vantoro::open_vault {

Result<void> SecureVaultFormat::recalculate_offsets() {
  // The sealed header's length is needed only to find where the index ends, which is where packing
  // starts; a failure here leaves everything unchanged.
  auto sealed_header = encrypt_header(header_, keys_);
  if (!sealed_header) return std::unexpected(sealed_header.error());
  const std::uint64_t start = index_end(header_, sealed_header->size(), sealed_size_of(index_));
  Payloads payloads = gather_payloads(*this);
  auto packed = packed_layout(index_, payloads, start);
  // Each checksum depends only on its own row and payload, so the places can be filled on separate
  // threads.
  parallel::parallel_for(packed.places.size(), [&](std::size_t i) {
    packed.places[i].checksum = payload_checksum(*packed.rows[i], packed.payloads[i]);
  });
  // Payloads read for the layout, Documents among them, join the cache before the rows move, so
  // later reads of them find the cache first.
  entry_cache_.merge(payloads.read);
  entry_cache_.merge(payloads.documents);
  auto moved = index_.move_rows(std::move(packed.places));
  if (!moved) return std::unexpected(moved.error());
  return {};
}

Result<void> SecureVaultFormat::permanently_delete_entry(const Uuid& entry_id) {
  const format::IndexEntry* row = index_.find(entry_id);
  // With no row or no log nothing is written here, and drop_entry still runs, so an unknown id
  // succeeds.
  if (row != nullptr && wal_service_) {
    auto master = keys_.master_key();
    if (!master) {
      return fail(FormatError::WalWriteError,
                  "Could not get master key for WAL: " + master.error().cause_display().value_or(""));
    }
    // old_ref records the row's offset as it stands before the drop; the log is written first
    // because drop_entry removes the row.
    const wal::WalOperation operation{.operation_type = wal::WalOperationType::Delete,
                                 .entry_id = entry_id,
                                 .old_ref = row->offset,
                                 .new_ref = std::nullopt,
                                 .timestamp = DateTime::now(),
                                 .committed = false};
    if (auto logged = wal_service_->write_operation(operation, master->get(), header_.file_uuid, file_identity_); !logged) {
      return fail(FormatError::WalWriteError, "Critical error writing WAL: " + logged.error().display());
    }
  }
  drop_entry(entry_id);
  return {};
}

void SecureVaultFormat::drop_entry(const Uuid& entry_id) {
  index_.remove_entry(entry_id);
  entry_cache_.erase(entry_id);
  // The guard keeps the count from going below zero.
  if (header_.entry_count > 0) --header_.entry_count;
  header_.updated_at = DateTime::now();
}

}  // namespace vantoro::open_vault
