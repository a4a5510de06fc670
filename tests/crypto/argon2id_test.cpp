/*
 * Checks the hashing behind key derivation. Blake2b is compared with fixed digests. argon2id is
 * compared with libargon2's argon2id_hash_raw over a spread of costs, tag sizes and thread counts.
 * The comparison runs only when argon2id_implementation reports Avx2, as the skip message
 * explains. The bounds test runs in every case and requires that refused inputs yield a specific
 * CryptoError and leave the output buffer untouched.
 */
#include "crypto/argon2id.hpp"

#include <argon2.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "crypto/blake2b.hpp"
#include "hex.hpp"

namespace vantoro::crypto {
namespace {

using vantoro::testing::ascii;
using vantoro::testing::to_hex;

// BLAKE2b test vectors: RFC 7693 appendix A ("abc", 64 bytes) and the
// empty message at 64 and 32 bytes.
TEST(Blake2bTest, MatchesPublishedVectors) {
  // Each row gives the message, the digest length used for both the constructor and the output
  // buffer, and the expected hex.
  const struct {
    std::string_view message;
    std::size_t size;
    std::string_view digest;
  } cases[] = {
      {"abc", 64,
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
      {"", 64,
       "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"},
      {"", 32, "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> digest(c.size);
    // update and finish are chained on a temporary, so each row hashes from a fresh state.
    Blake2b(c.size).update(ascii(c.message)).finish(digest);
    EXPECT_EQ(to_hex(digest), c.digest) << c.message << "/" << c.size;
  }
}

// Our vectorised derivation against libargon2 on costs that reach every
// path: one segment of two blocks, memory that is not a multiple of four
// lanes, segments longer than one block of addresses, several passes,
// more lanes than threads, and the vault's own cost.
TEST(Argon2idTest, GivesLibargon2sTagForEveryCost) {
  if (argon2id_implementation() != Argon2idImplementation::Avx2) {
    GTEST_SKIP() << "no 256-bit vectors on this processor: argon2id() runs libargon2 itself";
  }
  std::vector<std::uint8_t> salt(32);
  // Salt bytes are i*37+1 truncated to 8 bits (1, 38, 75, ...), a fixed pattern given to both
  // implementations.
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i * 37 + 1);
  const struct {
    Argon2idCost cost;
    std::size_t tag_size;
  } cases[] = {
      {{8, 1, 1}, 32},     {{32, 3, 4}, 32},    {{100, 2, 3}, 32},  {{2100, 2, 4}, 32},
      {{1024, 1, 1}, 64},  {{512, 4, 2}, 100},  {{3000, 3, 5}, 32}, {{65536, 3, 4}, 32},
  };
  for (const auto& [cost, tag_size] : cases) {
    const std::string name = std::to_string(cost.memory_kib) + "/" + std::to_string(cost.passes) + "/" +
                             std::to_string(cost.lanes) + "/" + std::to_string(tag_size);
    std::vector<std::uint8_t> expected(tag_size), ours(tag_size), one_thread(tag_size);
    // The case name is part of the password, so each row hashes a different password.
    const std::string password_text = "correct horse " + name;
    const auto password = ascii(password_text);
    // libargon2 takes passes, memory in KiB and lanes in that order and writes a raw tag of
    // expected.size() bytes.
    ASSERT_EQ(argon2id_hash_raw(cost.passes, cost.memory_kib, cost.lanes, password.data(), password.size(),
                                salt.data(), salt.size(), expected.data(), expected.size()),
              ARGON2_OK);
    // The 2 and 1 are thread counts; both must match the reference, including rows with more lanes
    // than threads.
    ASSERT_TRUE(argon2id(password, salt, cost, 2, ours)) << name;
    ASSERT_TRUE(argon2id(password, salt, cost, 1, one_thread)) << name;
    EXPECT_EQ(to_hex(ours), to_hex(expected)) << name;
    EXPECT_EQ(to_hex(one_thread), to_hex(expected)) << name;
  }
}

// RFC 9106's bounds, each side of every limit, whichever implementation
// runs; a refused input leaves the tag as it was.
TEST(Argon2idTest, RefusesInputsOutsideTheRfcBounds) {
  const struct {
    Argon2idCost cost;
    std::size_t salt_size, tag_size;
    // Empty means the call must succeed; otherwise the named error is expected.
    std::optional<CryptoError> refused;
  } cases[] = {
      {{8, 1, 1}, 8, 4, std::nullopt},
      {{8, 1, 0}, 32, 32, CryptoError::InvalidKdfParams},
      {{8, 0, 1}, 32, 32, CryptoError::InvalidKdfParams},
      {{31, 1, 4}, 32, 32, CryptoError::InvalidKdfParams},
      {{32, 1, 4}, 32, 32, std::nullopt},
      {{7, 1, 1}, 32, 32, CryptoError::InvalidKdfParams},
      {{0xFFFFFFFF, 1, 0x1000000}, 32, 32, CryptoError::InvalidKdfParams},
      {{8, 1, 1}, 7, 32, CryptoError::InvalidSalt},
      {{8, 1, 1}, 32, 3, CryptoError::KeyDerivationFailed},
  };
  // {31, 1, 4} is refused while {32, 1, 4} passes, and {7, 1, 1} is refused, showing memory must
  // be at least 8 KiB per lane; salts under 8 bytes and tags under 4 bytes get their own errors.
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.cost.memory_kib) + "/" + std::to_string(c.cost.passes) + "/" +
                             std::to_string(c.cost.lanes) + " salt " + std::to_string(c.salt_size) + " tag " +
                             std::to_string(c.tag_size);
    const std::vector<std::uint8_t> salt(c.salt_size, 0x5A);
    // Filled with 0xEE so that any write into the tag by a refused call shows up in the last
    // check.
    std::vector<std::uint8_t> tag(c.tag_size, 0xEE);
    const auto derived = argon2id(ascii("password"), salt, c.cost, 2, tag);
    if (!c.refused) {
      EXPECT_TRUE(derived) << name;
      continue;
    }
    ASSERT_FALSE(derived) << name;
    EXPECT_TRUE(derived.error().is(*c.refused)) << name << ": " << derived.error().display();
    EXPECT_EQ(tag, std::vector<std::uint8_t>(c.tag_size, 0xEE)) << name;
  }
}

}  // namespace
}  // namespace vantoro::crypto
