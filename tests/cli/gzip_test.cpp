/*
 * Checks that gzip_compress and gzip_decompress round-trip random and repeated bytes at sizes from
 * empty to several MiB. It also checks that decompression refuses output over its byte limit,
 * truncated input, non-gzip input and a damaged checksum, each with its own message.
 */
#include "cli/gzip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "crypto/random.hpp"

namespace vantoro::cli {
namespace {

// Copies the compressed SecretBytes into a plain vector so the cases can cut and damage it.
std::vector<std::uint8_t> compressed(std::span<const std::uint8_t> bytes) {
  const crypto::SecretBytes out = gzip_compress(bytes);
  return {out.span().begin(), out.span().end()};
}

// Sizes around zlib's 1 MiB pieces, random (incompressible) and repeated.
TEST(Gzip, DecompressesWhatItCompresses) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, (std::size_t{1} << 20) + 7, std::size_t{3} << 20}) {
    std::vector<std::uint8_t> random(size), repeated(size, 'a');
    crypto::random_bytes(random);
    for (const auto& bytes : {random, repeated}) {
      const auto back = gzip_decompress(compressed(bytes), size);
      ASSERT_TRUE(back.has_value()) << size << ": " << back.error();
      EXPECT_TRUE(std::ranges::equal(back->span(), bytes)) << size;
    }
  }
}

TEST(Gzip, RefusesMoreThanTheLimitAndBrokenInput) {
  const std::vector<std::uint8_t> bytes(1000, 'x');
  const auto gz = compressed(bytes);
  // The limit is inclusive: 1000 bytes decompress under a limit of 1000 but not under 999.
  EXPECT_TRUE(gzip_decompress(gz, 1000).has_value());
  EXPECT_EQ(gzip_decompress(gz, 999).error(), "it holds more than 999 bytes");
  EXPECT_EQ(gzip_decompress(std::span(gz).first(gz.size() - 1), 1000).error(), "it ends early");
  EXPECT_EQ(gzip_decompress({}, 1000).error(), "it ends early");
  EXPECT_EQ(gzip_decompress(bytes, 1000).error(), "incorrect header check");
  auto damaged = gz;
  // A gzip stream ends in a 4-byte CRC-32 and then a 4-byte length, so size − 6 is the CRC's third
  // byte.
  damaged[damaged.size() - 6] ^= 1;  // the CRC
  EXPECT_EQ(gzip_decompress(damaged, 1000).error(), "incorrect data check");
}

}  // namespace
}  // namespace vantoro::cli
