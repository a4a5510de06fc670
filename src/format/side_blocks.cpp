/*
 * Fills every side table with its kind's default, and opens a sealed side block where it lies
 * after checking its length.
 */
#include "format/side_blocks.hpp"

namespace vantoro::format {

SideTables SideTables::defaults() {
  SideTables tables;
  // Each kind's member pointer picks the optional it fills, so every table ends present.
  for_each_side_block([&](const auto& kind) { tables.*kind.table = kind.make_default(); });
  return tables;
}

Result<std::span<std::uint8_t>> open_side_block_plaintext(const crypto::Key& key, std::span<std::uint8_t> block,
                                                          std::string_view too_short_text) {
  if (auto checked = crypto::check_blob_length(block, too_short_text); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return crypto::open_blob_in_place(key, block);
}

}  // namespace vantoro::format
