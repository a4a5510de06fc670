/*
 * Builds one IndexEntry with every field set, for the index tests; ids, texts and digest bytes
 * derive from the seed. The date fields cover three, nine and no fraction digits and years outside
 * 0 to 9999, so a row's encoded RFC 3339 texts vary in length.
 */
#pragma once

#include <cstdint>
#include <string>

#include "index/btree_index.hpp"
#include "support/ids.hpp"

namespace vantoro::testing {

// A row with every field set, the carried ones included, so encoding tests
// see each field; ids, times and texts derive from `seed`.
inline format::IndexEntry sample_row(std::uint8_t seed, std::uint64_t offset, std::uint32_t length) {
  format::IndexEntry row;
  const std::string tag = std::to_string(seed);
  row.entry_id = id(seed);
  row.entry_type = EntryType::NationalID;
  row.title = "Row " + tag;
  // The three digests are filled with seed + 1, + 2 and + 3, so no two of them share bytes.
  row.carried_4.fill(static_cast<std::uint8_t>(seed + 1));
  row.carried_5 = format::Digest{};
  row.carried_5->fill(static_cast<std::uint8_t>(seed + 2));
  // 120,000,000 nanoseconds prints with three fraction digits.
  row.created_at = DateTime{1'700'000'000 + seed, 120'000'000};
  // A single nanosecond needs all nine fraction digits.
  row.updated_at = DateTime{1'700'000'100 + seed, 1};
  row.last_accessed = DateTime{1'700'000'200, 0};
  row.offset = offset;
  row.length = length;
  row.checksum.fill(static_cast<std::uint8_t>(seed + 3));
  row.compressed = true;
  row.compression_ratio = 0.25f;
  row.carried_14 = "https://" + tag + ".example";
  row.carried_15 = "user-" + tag;
  row.carried_16 = "icon-" + tag;
  // The empty text is kept as present, not absent.
  row.carried_17 = "";
  // The second tag starts with a two-byte UTF-8 letter, so its byte length differs from its
  // character count.
  row.tags = {"orbit", "é-" + tag};
  // The uint8_t cast wraps for seeds above 155, so the head version id then starts with a smaller
  // byte.
  row.head_version_id = id(static_cast<std::uint8_t>(seed + 100));
  row.version_count = 3;
  row.deleted_at = DateTime{-62'135'596'800, 5'000};  // year 1, microseconds
  row.carried_23 = true;
  row.carried_24 = 29;
  row.carried_25 = "#9aeb3a";
  row.carried_26 = true;
  row.carried_27 = "VELVET";
  row.carried_28 = "v3.18";
  row.carried_29 = true;
  row.carried_31 = DateTime{253'402'300'800, 0};  // year 10000
  return row;
}

}  // namespace vantoro::testing
