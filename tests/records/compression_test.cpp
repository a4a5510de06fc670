/*
 * Checks that CompressionManager returns a valid LZ4 frame's original bytes and reports each
 * malformed frame as one FormatError::DecompressionError with a fixed message.
 */
#include "records/compression.hpp"

#include <gtest/gtest.h>

#include "crypto/hex.hpp"
#include "records/lz4_strategy.hpp"

namespace vantoro::records {
namespace {

TEST(CompressionManager, PassesValidFramesThrough) {
  const std::vector<std::uint8_t> payload(300, 7);
  const auto output = CompressionManager().decompress(Lz4Strategy().compress(payload));
  ASSERT_TRUE(output);
  EXPECT_EQ(std::vector<std::uint8_t>(output->span().begin(), output->span().end()), payload);
}

TEST(CompressionManager, MapsEveryFailureToOneDecompressionError) {
  // An empty input, a frame with no block, and a block that ends right after a match.
  for (std::string_view frame : {"", "00000000", "08000000" "40" "61626364" "0400"}) {
    const auto output = CompressionManager().decompress(testing::from_hex(frame));
    ASSERT_FALSE(output) << frame;
    EXPECT_TRUE(output.error().is(FormatError::DecompressionError));
    EXPECT_EQ(output.error().cause_display(), "Decompression error: History journal error: LZ4 decompression failed");
  }
}

}  // namespace
}  // namespace vantoro::records
