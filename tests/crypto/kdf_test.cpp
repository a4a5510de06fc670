/*
 * Tests derive_key, which turns a passphrase, a 32-byte salt and KdfParams into a Key or an error.
 * The tests check that it matches fixed Argon2id tags, refuses bad salts and parameters with fixed
 * messages, is deterministic and sensitive to single bits, accepts an empty passphrase, and gives
 * the same key whatever thread count runs the lanes. The KdfParams triples read as memory in KiB,
 * passes and lanes, as the case comments show.
 */
#include "crypto/kdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.hpp"

namespace vantoro::crypto {
namespace {

using vantoro::testing::ascii;
using vantoro::testing::to_hex;

// Exactly 32 ASCII bytes, the only salt length the second test shows being accepted; 31 and 33 are
// refused.
constexpr std::string_view salt_text = "0123456789abcdef0123456789abcdef";  // 32 bytes

// Outputs of the reference `argon2` command-line tool (libargon2 20171227),
// Argon2id, version 0x13, 32-byte tag:
//   echo -n PASSWORD | argon2 0123456789abcdef0123456789abcdef -id -t T -k M -p P -l 32 -r
TEST(DeriveKey, MatchesReferenceToolVectors) {
  // Each case pairs a passphrase and its {memory KiB, passes, lanes} with the hex tag the tool
  // printed. The third passphrase holds non-ASCII UTF-8 bytes, which the tool received as the same
  // bytes.
  const struct {
    std::string_view passphrase;
    KdfParams params;
    std::string_view key;
  } cases[] = {
      {"password", {32, 3, 4}, "b6cbaad8b8a004304a9e0ab68df571959ded07a15dec2dea44c1986aaed88255"},
      {"correct horse battery staple", {64, 2, 2}, "f04e7888e161ada37c44c86809463d8d16d5db6170203ea13206088bc743cb16"},
      {"p\xc3\xa4ssw\xc3\xb6rd", {8, 1, 1}, "0e422cac5b537196a86706f77cf182463d519e12da99800f163759bdafc4bd17"},
  };
  for (const auto& c : cases) {
    auto key = derive_key(ascii(c.passphrase), ascii(salt_text), c.params);
    // ASSERT ends the test at the first failed derivation, so the next line never dereferences an
    // error result.
    ASSERT_TRUE(key) << key.error().display();
    // Streaming the passphrase names the failing case, since the loop has no index.
    EXPECT_EQ(to_hex(key->bytes()), c.key) << c.passphrase;
  }
}

// The salt length is checked first, then the parameters, before any Argon2 work.
TEST(DeriveKey, RefusesBadSaltAndParametersInOrder) {
  // Zero-filled salts; only their lengths matter to these checks.
  const std::vector<std::uint8_t> salt31(31), salt32(32), salt33(33);
  // Bad parameters paired with a 31-byte salt show that the salt check wins: the reported error is
  // the salt length.
  const KdfParams bad_params{32, 3, 0};
  const struct {
    std::span<const std::uint8_t> salt;
    KdfParams params;
    std::string_view display;
  } cases[] = {
      {salt31, bad_params, "Crypto error: Invalid salt length: 31 bytes"},
      {salt33, {}, "Crypto error: Invalid salt length: 33 bytes"},
      {{}, {}, "Crypto error: Invalid salt length: 0 bytes"},
      {salt32, {32, 3, 0}, "Crypto error: Invalid KDF parameters"},               // no lanes
      {salt32, {1u << 30, 3, 1u << 24}, "Crypto error: Invalid KDF parameters"},  // 2^24 lanes
      {salt32, {32, 0, 4}, "Crypto error: Invalid KDF parameters"},               // no passes
      {salt32, {7, 1, 1}, "Crypto error: Invalid KDF parameters"},                // under 8 KiB
      {salt32, {31, 3, 4}, "Crypto error: Invalid KDF parameters"},               // under 8 KiB per lane
  };
  for (const auto& c : cases) {
    auto key = derive_key(ascii("pw"), c.salt, c.params);
    // The expected message is streamed so that a wrongly accepted case names itself.
    ASSERT_FALSE(key) << c.display;
    EXPECT_EQ(key.error().display(), c.display);
  }
  // Boundary case: 32 KiB over 4 lanes is 8 KiB per lane and is accepted, while 31 KiB over 4
  // lanes is refused above.
  EXPECT_TRUE(derive_key(ascii("pw"), salt32, {32, 3, 4}));  // exactly 8 KiB per lane
}

TEST(DeriveKey, IsDeterministicAndSensitiveToEveryInputBit) {
  // The cheapest accepted costs: 8 KiB, 1 pass, 1 lane.
  const KdfParams cheap{8, 1, 1};
  std::vector<std::uint8_t> passphrase{'p', 'w'};
  // A mutable copy of the salt, so single bits can be flipped below.
  std::vector<std::uint8_t> salt(ascii(salt_text).begin(), ascii(salt_text).end());
  const Key base = derive_key(passphrase, salt, cheap).value();
  EXPECT_EQ(derive_key(passphrase, salt, cheap).value(), base);

  // Flipping the low bit of the second byte turns 'w' (0x77) into 'v' (0x76). The second XOR
  // restores it, so the salt flip is tested alone.
  passphrase[1] ^= 0x01;
  EXPECT_NE(derive_key(passphrase, salt, cheap).value(), base);
  passphrase[1] ^= 0x01;
  // Flips the top bit of the last salt byte.
  salt[31] ^= 0x80;
  EXPECT_NE(derive_key(passphrase, salt, cheap).value(), base);
}

TEST(DeriveKey, AcceptsAnEmptyPassphrase) {
  // An empty passphrase still yields a key that differs from a default-constructed Key.
  auto key = derive_key({}, ascii(salt_text), {8, 1, 1});
  ASSERT_TRUE(key);
  EXPECT_NE(*key, Key());
}

// For each salt and cost, the default call must equal the call with 1 as the fourth argument.
TEST(DeriveKey, LanesOnThreadsGiveTheOneThreadKey) {
  std::vector<std::uint8_t> other_salt(32);
  // A second salt whose byte i is 0xA5 XOR 7i, kept to 8 bits; for example, byte 1 is 0xA2 and
  // byte 2 is 0xAB.
  for (std::size_t i = 0; i < other_salt.size(); ++i) other_salt[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 7));
  const std::span<const std::uint8_t> salts[] = {ascii(salt_text), other_salt};
  // Lane counts of 1 to 8 with memory sizes from 32 KiB up to the 65536 KiB production size; for
  // example, 96 KiB over 3 lanes is 32 KiB per lane.
  const KdfParams costs[] = {{32, 1, 4}, {96, 2, 3}, {1024, 3, 4}, {2048, 1, 8}, {65536, 3, 4}};
  for (const auto& salt : salts) {
    for (const auto& params : costs) {
      // Labels any failure with memory/passes/lanes.
      SCOPED_TRACE(std::to_string(params.memory_cost) + "/" + std::to_string(params.time_cost) + "/" +
                   std::to_string(params.parallelism));
      auto key = derive_key(ascii("correct horse"), salt, params);
      ASSERT_TRUE(key) << key.error().display();
      auto one_thread = derive_key(ascii("correct horse"), salt, params, 1);
      ASSERT_TRUE(one_thread) << one_thread.error().display();
      EXPECT_EQ(*key, *one_thread);
    }
  }
}

}  // namespace
}  // namespace vantoro::crypto
