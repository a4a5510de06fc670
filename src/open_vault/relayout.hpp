#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "crypto/seal.hpp"
#include "open_vault/secure_format.hpp"
#include "record_encoding/codec.hpp"

namespace vantoro::open_vault {

// Every payload a re-layout and a save work from: those in the entry cache
// and those read from the vault file for the occasion, Documents apart.
struct Payloads {
  const records::EntryCache* cached = nullptr;
  records::EntryCache read;
  records::EntryCache documents;

  // The payload of `id`, or null when it is neither cached nor read.
  [[nodiscard]] const os::SealedRecord* find(const Uuid& id) const;
};

// Reads from the file of `vault` every payload that its entry cache lacks,
// Documents included, where its row says it is stored. One that cannot be
// read, or that neither has its row's checksum nor opens under its entry's
// key, is left out: its row keeps its length, and the save reports it.
[[nodiscard]] Payloads gather_payloads(const SecureVaultFormat& vault);

// The length of `value` (the index, a side table) sealed as one region: its
// encoding plus the blob overhead. Every field of the index that a
// re-layout changes has a fixed width, so the index's length does not
// depend on the layout.
template <class T>
[[nodiscard]] std::uint64_t sealed_size_of(const T& value) {
  return encoding::size_of(value) + crypto::min_blob_length;
}

// A re-layout of every row: its new place, the row and its payload (null
// when it has none), in the order of the new offsets.
struct PackedLayout {
  std::vector<index::RowPlace> places;
  std::vector<const format::IndexEntry*> rows;
  std::vector<const os::SealedRecord*> payloads;
};

// New places for the rows of `index`, in (created_at, id) order, packed back
// to back from `start`, each with the length of its payload; Document rows
// and rows without a payload keep their own. Checksums stay the rows' own:
// payload_checksum gives the new ones.
[[nodiscard]] PackedLayout packed_layout(const index::BTreeIndex& index, const Payloads& payloads, std::uint64_t start);

// The checksum a re-laid row records: its payload's, or its own for a
// Document row or a row without a payload.
[[nodiscard]] format::Digest payload_checksum(const format::IndexEntry& row, const os::SealedRecord* payload);

// payload_checksum of each of `rows` with the payload at the same place in
// `payloads`, into `out` (all as long); the payloads are hashed two at a
// time where the processor can.
void payload_checksums(std::span<const format::IndexEntry* const> rows, std::span<const os::SealedRecord* const> payloads,
                       std::span<format::Digest> out);

}  // namespace vantoro::open_vault
