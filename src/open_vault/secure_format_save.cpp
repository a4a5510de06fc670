// Saving a vault, as its steps: gather every payload, re-lay the entries,
// seal every region afresh, check everything that can fail, and only then
// write the new file and put it in place of the old one. Memory changes only
// once the new vault is in place.

#include <algorithm>
#include <unordered_set>

#include "crypto/seal.hpp"
#include "format/preamble.hpp"
#include "format/vault_layout.hpp"
#include "open_vault/relayout.hpp"
#include "open_vault/secure_format.hpp"
#include "os/heap.hpp"
#include "os/vault_lock.hpp"
#include "os/vault_names.hpp"
#include "os/vault_replacement.hpp"
#include "parallel/parallel_for.hpp"
#include "record_encoding/byte_reader.hpp"
#include "text/text_fill.hpp"

namespace vantoro::open_vault {
namespace {

// Everything a save writes, checked, in file order. The vault's index,
// re-laid, describes it and is sealed as it is written, once it has the
// records' checksums; so are the side tables, which are never held sealed
// or encoded whole.
struct VaultImage {
  crypto::Bytes preamble;
  crypto::Bytes sealed_header;
  index::BTreeIndex* index = nullptr;
  std::optional<crypto::Key> index_key;
  std::uint64_t sealed_index_size = 0;
  std::uint64_t index_end = 0;
  std::vector<const format::IndexEntry*> rows;  // into the vault's index, offset order
  std::vector<const os::SealedRecord*> row_payloads;  // of each row; null when missing
  Payloads payloads;
  const format::SideTables* tables = nullptr;  // format 4 and later
  std::vector<crypto::Key> block_keys;          // each side block's subkey, in file order
};

// Records in the header the length each side block will have once sealed,
// since the header is sealed before them; an absent table keeps or clears
// its recorded length as its kind says.
void record_side_block_sizes(const format::SideTables& tables, format::SecureHeader& header) {
  format::for_each_side_block([&](const auto& kind) {
    if (!kind.header_size) return;
    std::uint64_t& size = header.*kind.header_size;
    const auto& table = tables.*kind.table;
    if (table) size = sealed_size_of(*table);
    else if (!kind.absent_keeps_size) size = 0;
  });
}

// Checks the rows, in offset order, against the index end and their
// payloads.
Result<void> check_rows(const VaultImage& image) {
  for (const format::IndexEntry* row : image.rows) {
    if (row->offset < image.index_end) {
      return fail(FormatError::DeserializationError,
                  text::fill_text("Entry {} offset {} overlaps index (index ends at {})", row->entry_id.to_string(),
                            row->offset, image.index_end));
    }
  }
  for (std::size_t i = 0; i < image.rows.size(); ++i) {
    if (image.row_payloads[i] == nullptr) {
      return fail(StorageError::WriteError,
                  text::fill_text("Missing ciphertext for entry {} after truncate (cache not preloaded)",
                            image.rows[i]->entry_id.to_string()));
    }
  }
  return {};
}

// The preamble as the header gives it, under the one version any reader of
// this format takes back: a header of another version would otherwise make
// the saved file unopenable.
Result<crypto::Bytes> preamble_for(format::SecureHeader header) {
  header.format_version = format::vault_format_version;
  return encode_preamble(header);
}

// A length-prefixed region: u64 length, then the bytes.
Result<void> write_region(os::ImageWriter& out, std::span<const std::uint8_t> bytes) {
  if (auto length = out.write_u64(bytes.size()); !length) return length;
  return out.write(bytes);
}

// A sealed region (the index, a side block): `value` encoded and sealed a
// slice at a time straight into the image, so that it is never held whole,
// encoded or sealed. Its length is written first: the encoding's size is
// known ahead.
template <class T>
Result<void> write_sealed_region(os::ImageWriter& out, const T& value, const crypto::Key& key,
                                 std::uint64_t sealed_size) {
  constexpr std::size_t slice = std::size_t{1} << 16;
  auto sealer = crypto::BlobSealer::start(key);
  if (!sealer) return std::unexpected(sealer.error());
  if (auto length = out.write_u64(sealed_size); !length) return length;
  if (auto nonce = out.write(sealer->nonce()); !nonce) return nonce;
  Result<void> written;
  std::uint64_t encoded = 0;
  const encoding::ByteWriter::Drain seal_and_write = [&](encoding::Bytes& piece) {
    encoded += piece.size();
    if (written) written = sealer->seal(piece);
    if (written) written = out.write(piece);
    else crypto::wipe(piece);  // perhaps never sealed: leave no plaintext behind
  };
  encoding::Bytes piece;
  piece.reserve(2 * slice);
  encoding::ByteWriter writer(piece, seal_and_write, slice);
  encoding::write(writer, value);
  seal_and_write(piece);
  if (!written) return written;
  if (encoded + crypto::min_blob_length != sealed_size) {
    return fail(FormatError::SerializationError, "encoding changed size while it was written");
  }
  auto tag = sealer->finish();
  if (!tag) return std::unexpected(tag.error());
  return out.write(*tag);
}

// The records, from the index end on: those that lie back to back (all of
// them, after a re-layout) go out in vectored writes of up to a thousand
// records each.
Result<void> write_records(os::ImageWriter& out, const VaultImage& image) {
  if (auto moved = out.move_to(image.index_end); !moved) return moved;
  constexpr std::size_t run_records = 1024;
  std::vector<std::span<const std::uint8_t>> run;
  run.reserve(run_records);
  std::uint64_t run_start = 0, run_end = 0;
  for (std::size_t i = 0; i < image.rows.size(); ++i) {
    const format::IndexEntry* row = image.rows[i];
    if (!run.empty() && (row->offset != run_end || run.size() == run_records)) {
      if (auto written = out.write_at(run_start, run); !written) return written;
      run.clear();
    }
    if (run.empty()) run_start = run_end = row->offset;
    run.emplace_back(*image.row_payloads[i]);
    run_end += run.back().size();
  }
  if (run.empty()) return {};
  return out.write_at(run_start, run);
}

// Writes the records while the other cores checksum them, then gives the
// index the checksums.
Result<void> write_records_and_checksum(os::ImageWriter& out, VaultImage& image) {
  constexpr std::size_t chunk = 256;
  const std::size_t rows = image.rows.size();
  std::vector<format::Digest> checksums(rows);
  auto checksumming = parallel::run_aside((rows + chunk - 1) / chunk, [&](std::size_t task) {
    const std::size_t first = task * chunk;
    const std::size_t count = std::min(chunk, rows - first);
    payload_checksums(std::span(image.rows).subspan(first, count), std::span(image.row_payloads).subspan(first, count),
                      std::span(checksums).subspan(first, count));
  });
  auto written = write_records(out, image);
  checksumming.join();
  if (!written) return written;
  image.index->set_checksums(image.rows, checksums);
  return {};
}

// The side blocks in file order; an absent table is a zero length and no
// bytes.
Result<void> write_side_blocks(os::ImageWriter& out, const VaultImage& image) {
  if (!image.tables) return {};
  Result<void> written;
  std::size_t next = 0;
  format::for_each_side_block([&](const auto& kind) {
    const crypto::Key& key = image.block_keys[next++];
    if (!written) return;
    const auto& table = image.tables->*kind.table;
    written = table ? write_sealed_region(out, *table, key, sealed_size_of(*table)) : out.write_u64(0);
  });
  return written;
}

// The records first, then the preamble, header and index before them, then
// the side blocks after them.
Result<void> write_image(os::ImageWriter& out, VaultImage& image) {
  if (auto written = write_records_and_checksum(out, image); !written) return written;
  const std::uint64_t records_end = out.position();
  if (auto moved = out.move_to(0); !moved) return moved;
  if (auto written = out.write(image.preamble); !written) return written;
  if (auto written = write_region(out, image.sealed_header); !written) return written;
  if (auto written = write_sealed_region(out, *image.index, *image.index_key, image.sealed_index_size); !written) {
    return written;
  }
  if (auto moved = out.move_to(records_end); !moved) return moved;
  return write_side_blocks(out, image);
}

// Prunes the journal of entries no longer in the index. Only the journal's
// own entries are asked about, so only they are looked up.
void tidy_journal(const index::BTreeIndex& index, format::SideTables& tables) {
  if (!tables.journal) return;
  std::unordered_set<Uuid> live_ids;
  for (const auto& [entry_id, versions] : tables.journal->versions_by_entry) {
    if (index.contains(entry_id)) live_ids.insert(entry_id);
  }
  tables.journal->cleanup_deleted_entries(live_ids);
}

// Takes the side blocks' subkeys (format 4 and later, recording the blocks'
// sizes in `header`), then seals the header.
Result<void> seal_header_and_blocks(VaultImage& image, const format::SideTables& tables, format::SecureHeader& header,
                                    const crypto::KeyManager& keys) {
  auto master = keys.master_key();
  if (!master) return std::unexpected(master.error());
  if (format::has_side_blocks(header.format_version)) {
    record_side_block_sizes(tables, header);
    image.tables = &tables;
    format::for_each_side_block(
        [&](const auto& kind) { image.block_keys.push_back(kind.subkey(master->get(), header.file_uuid)); });
  }
  auto sealed_header = encrypt_header(header, keys);
  if (!sealed_header) return std::unexpected(sealed_header.error());
  image.sealed_header = std::move(*sealed_header);
  return {};
}

// Packs the rows from the index end, which the sealed header and the sealed
// index size fix, and takes the rows in their new order with their payloads
// and the key the index is sealed with as it is written. `replaced` gets the
// layout the index had.
Result<void> relayout_index(VaultImage& image, SecureVaultFormat& vault, const format::SecureHeader& header,
                            std::optional<index::BTreeIndex::Layout>& replaced) {
  index::BTreeIndex& index = vault.index();
  auto key = vault.keys().derive_index_key(header.file_uuid);
  if (!key) return std::unexpected(key.error());
  image.index = &index;
  image.index_key.emplace(std::move(*key));
  image.sealed_index_size = sealed_size_of(index);
  image.index_end = index_end(header, image.sealed_header.size(), image.sealed_index_size);
  auto packed = packed_layout(index, image.payloads, image.index_end);
  auto moved = index.move_rows(std::move(packed.places));
  if (!moved) return std::unexpected(moved.error());
  replaced = std::move(*moved);
  // Packed back to back from the index end, the rows lie in offset order;
  // only empty records can share an offset, and their order writes nothing.
  image.rows = std::move(packed.rows);
  image.row_payloads = std::move(packed.payloads);
  return {};
}

// The last checks: the rows to write and the preamble.
Result<void> check_image(VaultImage& image, const format::SecureHeader& header) {
  if (auto checked = check_rows(image); !checked) return checked;
  auto preamble = preamble_for(header);
  if (!preamble) return std::unexpected(preamble.error());
  image.preamble = std::move(*preamble);
  return {};
}

// Everything up to the write, which changes nothing in memory but the header
// and the index layout (both restored by the caller on failure: `replaced`
// gets the layout the index had) and the journal's pruning.
Result<VaultImage> build_image(SecureVaultFormat& vault, std::optional<index::BTreeIndex::Layout>& replaced) {
  if (auto reconciled = vault.reconcile_recovery_metadata_from_preamble(); !reconciled) {
    return std::unexpected(reconciled.error());
  }
  format::SecureHeader& header = vault.header();
  if (format::has_side_blocks(header.format_version)) tidy_journal(vault.index(), vault.tables());
  VaultImage image;
  image.payloads = gather_payloads(vault);
  if (auto sealed = seal_header_and_blocks(image, vault.tables(), header, vault.keys()); !sealed) {
    return std::unexpected(sealed.error());
  }
  if (auto laid_out = relayout_index(image, vault, header, replaced); !laid_out) {
    return std::unexpected(laid_out.error());
  }
  if (auto checked = check_image(image, header); !checked) return std::unexpected(checked.error());
  return image;
}

}  // namespace

Result<void> SecureVaultFormat::save_vault_impl(const os::SaveSteps& steps) {
  auto saved = replace_file_with_memory(steps);
  // The save read every Document and replaced the layout, megabytes of a
  // large vault in small pieces now freed: hand them back to the system
  // rather than keep them for the life of the vault.
  os::return_free_heap();
  return saved;
}

Result<void> SecureVaultFormat::replace_file_with_memory(const os::SaveSteps& steps, os::InPlace in_place) {
  // Held from the first read of the old file to the last rename.
  auto lock = os::VaultLock::acquire(path_);
  if (!lock) return std::unexpected(lock.error());
  if (file_identity_) {
    if (auto unchanged = check_unchanged(path_, *file_identity_); !unchanged) return unchanged;
  }
  os::remove_stale_save_temps(os::resolve_vault_target(path_));
  const format::SecureHeader before = header_;
  std::optional<index::BTreeIndex::Layout> layout_before;
  auto image = build_image(*this, layout_before);
  auto saved = image ? replace_vault(
                           path_, steps, [&](os::ImageWriter& out) { return write_image(out, *image); }, in_place)
                     : Result<std::optional<os::PosixFile>>(std::unexpected(image.error()));
  if (!saved) {
    header_ = before;
    if (layout_before) index_.restore_layout(std::move(*layout_before));
    return std::unexpected(saved.error());
  }
  // The file now holds the new layout, whatever the folder sync gives.
  // Documents go with the image: they are read from the file at every use.
  entry_cache_.merge(image->payloads.read);
  // Taken under the lock: no other save can have come between. A file that
  // cannot be looked at matches no identity, so the next save refuses.
  file_identity_ = os::identity_of(path_).value_or(os::FileIdentity{});
  // Until the rename is durable the log stays: it only replays what is saved.
  if (auto synced = sync_vault_folder(path_, steps); !synced) return synced;
  if (wal_service_) (void)wal_service_->clear_wal();
  // Closed once the folder is synced, so that its sync does not wait for the
  // blocks the close frees.
  if (*saved) closing_replaced_ = close_aside(std::move(**saved));
  return {};
}

Result<void> SecureVaultFormat::create_vault(const std::filesystem::path& path, std::string_view passphrase,
                                             const os::SaveSteps& steps) {
  // Checked before the key is derived, which takes a second; placing the
  // file refuses a name taken since.
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    return fail(StorageError::CreateError, os::io_error_text(EEXIST));
  }
  if (auto derived = keys_.derive_master_key(encoding::text_bytes(passphrase), header_.salt); !derived) return derived;
  auto lock = os::VaultLock::acquire(path);
  if (!lock) return std::unexpected(lock.error());
  path_ = path;
  std::optional<index::BTreeIndex::Layout> layout;
  auto image = build_image(*this, layout);
  if (!image) return std::unexpected(image.error());
  auto placed = place_new_vault(path_, steps, [&](os::ImageWriter& out) { return write_image(out, *image); });
  if (!placed) return placed;
  file_identity_ = os::identity_of(path_).value_or(os::FileIdentity{});
  wal_service_.emplace(path_);
  initialize_reuse_index();
  return sync_vault_folder(path_, steps);
}

}  // namespace vantoro::open_vault
