/*
 * Checks SHA-256 via calculate_checksum against fixed message digests, and shows that feeding the
 * same bytes in pieces, through sha256_into's part list or repeated Sha256::update calls, matches
 * hashing them at once.
 */
#include "crypto/checksum.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.hpp"

namespace vantoro::crypto {
namespace {

using vantoro::testing::ascii;
using vantoro::testing::to_hex;

// FIPS 180-2, Appendix B (SHA-256 examples), plus the empty message.
TEST(Checksum, MatchesFipsVectors) {
  // A million bytes spans many 64-byte blocks in one call.
  const std::string million_a(1'000'000, 'a');
  const struct {
    std::string_view message;
    std::string_view digest;
  } cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million_a, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // Only the first 16 characters are printed, keeping the million-byte message out of the log.
    EXPECT_EQ(to_hex(calculate_checksum(ascii(c.message))), c.digest) << c.message.substr(0, 16);
  }
}

TEST(Checksum, PartsHashLikeTheirConcatenation) {
  Digest joined;
  sha256_into({ascii("ab"), ascii(""), ascii("c")}, joined);
  EXPECT_EQ(joined, calculate_checksum(ascii("abc")));

  // Given a piece at a time, across the 64-byte block boundaries too.
  const std::string message(1000, 'q');
  // 63, 64 and 65 put piece ends before, on and after a block boundary; substr clips the last
  // piece, as 1000 = 15*65 + 25.
  for (std::size_t piece : {1, 63, 64, 65, 999}) {
    Sha256 hash;
    for (std::size_t at = 0; at < message.size(); at += piece) {
      hash.update(ascii(std::string_view(message).substr(at, piece)));
    }
    Digest pieces;
    hash.finish_into(pieces);
    EXPECT_EQ(pieces, calculate_checksum(ascii(message))) << piece;
  }
}

}  // namespace
}  // namespace vantoro::crypto
