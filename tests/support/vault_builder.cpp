/*
 * Builds vault files byte by byte for tests without going through Vault. The constructor makes a
 * v4 header with a random file uuid and derives the master key from the password, and add queues
 * BuilderEntry items. build seals the header, each payload and the index, lays them out after the
 * preamble, and appends the default side tables for formats that have them; write saves the
 * result. Per-entry options let a test supply sealed bytes or plaintext, compress, seal under
 * another id, fix offsets or leave a payload out. Every failure throws std::runtime_error.
 */
#include "support/vault_builder.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "crypto/checksum.hpp"
#include "crypto/random.hpp"
#include "crypto/seal.hpp"
#include "format/preamble.hpp"
#include "record_encoding/byte_reader.hpp"
#include "record_encoding/codec.hpp"
#include "records/lz4_strategy.hpp"
#include "support/sealed_side_block.hpp"

namespace vantoro::testing {
namespace {

using encoding::Bytes;

template <class T>
T value_or_throw(Result<T> result) {
  if (!result) throw std::runtime_error("vault builder: " + result.error().display());
  // There is no void branch, so Result<void> goes through check instead.
  return std::move(*result);
}

void check(const Result<void>& result) {
  if (!result) throw std::runtime_error("vault builder: " + result.error().display());
}

void append_block(Bytes& out, const Bytes& blob) {
  // Each block is prefixed with its length as an 8-byte little-endian integer.
  encoding::append_le<std::uint64_t>(out, blob.size());
  out.insert(out.end(), blob.begin(), blob.end());
}

// The six side blocks, every table at its default, sealed in file order.
std::vector<Bytes> sealed_default_tables(const crypto::Key& key, const Uuid& id) {
  const format::SideTables tables = format::SideTables::defaults();
  std::vector<Bytes> blocks;
  // for_each_side_block visits the kinds in file order, and kind.table is a member pointer that
  // selects each kind's table in SideTables.
  format::for_each_side_block([&](const auto& kind) {
    blocks.push_back(value_or_throw(seal_side_block(kind, key, id, *(tables.*kind.table))));
  });
  return blocks;
}

format::IndexEntry row_for(const BuilderEntry& item, std::uint64_t offset, const Bytes& sealed) {
  const Entry& e = item.entry;
  format::IndexEntry row;
  row.entry_id = e.id;
  row.entry_type = e.entry_type;
  row.title = e.title;
  row.created_at = e.created_at;
  row.updated_at = e.updated_at;
  row.last_accessed = e.last_accessed;
  row.offset = offset;
  // The length is narrowed to 32 bits.
  row.length = static_cast<std::uint32_t>(sealed.size());
  // The checksum covers the sealed bytes, not the plaintext.
  row.checksum = crypto::calculate_checksum(sealed);
  row.compressed = item.compress;
  row.tags = e.tags;
  row.is_deleted = item.is_deleted;
  row.deleted_at = item.deleted_at;
  return row;
}

}  // namespace

Bytes legacy_payload(const Entry& entry) {
  return encoding::encode_record(static_cast<const EntryLegacy&>(entry));
}

Bytes text_payload(std::string_view text) { return Bytes(text.begin(), text.end()); }

VaultBuilder::VaultBuilder(std::string_view password)
    : header_(format::SecureHeader::new_v4(crypto::random_uuid())) {
  check(keys_.derive_master_key(encoding::text_bytes(password), header_.salt));
}

VaultBuilder& VaultBuilder::add(BuilderEntry entry) {
  entries_.push_back(std::move(entry));
  return *this;
}

Bytes VaultBuilder::seal_payload(const BuilderEntry& item) const {
  // Given sealed bytes are used as they are, with no encoding or sealing.
  if (item.sealed) return *item.sealed;
  Bytes plain = item.plaintext ? *item.plaintext : encoding::encode_record(item.entry);
  if (item.compress) {
    // Compression happens before sealing, and the frame's bytes replace the plaintext.
    auto frame = records::Lz4Strategy{}.compress(plain);
    plain.assign(frame.span().begin(), frame.span().end());
  }
  // sealed_under seals the payload under another id's key, so it does not match its own row.
  auto key = crypto::derive_entry_key(master_key(), item.sealed_under.value_or(item.entry.id));
  return value_or_throw(crypto::seal_blob(key, plain));
}

Bytes VaultBuilder::build() const {
  format::SecureHeader header = header_;
  // Only non-deleted entries count: one live and one trashed entry give 1.
  header.entry_count = static_cast<std::uint32_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e.is_deleted; }));
  const Bytes sealed_header = value_or_throw(format::encrypt_header(header, keys_));

  std::vector<Bytes> payloads;
  for (const auto& item : entries_) payloads.push_back(seal_payload(item));

  // The sealed index's size does not depend on the offsets (fixed-width), so
  // lay out with placeholder offsets first, then with the real ones.
  auto make_index = [&](std::uint64_t first_offset) {
    index::BTreeIndex index;
    std::uint64_t next = first_offset;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      // An explicit offset is used as it is; otherwise the payload goes after the furthest end so
      // far. With first_offset 1000 and sizes 50 and 70, the offsets are 1000 and 1050.
      const std::uint64_t offset = entries_[i].offset.value_or(next);
      check(index.add_entry(row_for(entries_[i], offset, payloads[i])));
      // The max keeps a small explicit offset from pulling later payloads back over earlier ones.
      next = std::max(next, offset + payloads[i].size());
    }
    return index;
  };
  // A placeholder offset gives the serialized size, and sealing adds min_blob_length bytes to it.
  const std::uint64_t sealed_index_size = make_index(1u << 30).serialize().size() + crypto::min_blob_length;
  // Payloads start where the index ends, computed from the header and the two sealed sizes.
  const std::uint64_t index_end = format::index_end(header, sealed_header.size(), sealed_index_size);
  const index::BTreeIndex index = make_index(index_end);
  auto index_key = crypto::derive_index_key(master_key(), header.file_uuid);
  const Bytes sealed_index = value_or_throw(crypto::seal_blob(index_key, index.serialize()));

  // The file starts with the preamble, followed by the length-prefixed header and index.
  Bytes file = value_or_throw(format::encode_preamble(header));
  append_block(file, sealed_header);
  append_block(file, sealed_index);
  std::uint64_t blocks_start = file.size();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // A row whose payload is left out points past the end of the file: the
    // side blocks follow the payloads that are really there.
    if (!entries_[i].write_payload) continue;
    // The row built for this entry's id gives where its payload goes.
    const auto& row = *index.find(entries_[i].entry.id);
    blocks_start = std::max(blocks_start, row.offset + row.length);
    // The file is grown with zeros up to the payload's end, so any gap before an explicit offset
    // stays zeroed.
    if (file.size() < row.offset + row.length) file.resize(row.offset + row.length);
    std::copy(payloads[i].begin(), payloads[i].end(), file.begin() + static_cast<std::ptrdiff_t>(row.offset));
  }
  file.resize(std::max<std::uint64_t>(file.size(), blocks_start));
  // Only formats with side blocks get them, starting at the end of the last payload written.
  if (format::has_side_blocks(header.format_version)) {
    file.resize(blocks_start);
    // The default tables are appended, each with its length prefix.
    for (const auto& blob : sealed_default_tables(master_key(), header.file_uuid)) append_block(file, blob);
  }
  return file;
}

void VaultBuilder::write(const std::filesystem::path& path) const {
  const Bytes bytes = build();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Checking the stream after the write also catches a file that could not be opened.
  if (!out) throw std::runtime_error("vault builder: cannot write " + path.string());
}

}  // namespace vantoro::testing
