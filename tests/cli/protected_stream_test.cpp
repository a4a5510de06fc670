#include "cli/protected_stream.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace vantoro::cli {
namespace {

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) text += {digits[byte >> 4], digits[byte & 15]};
  return text;
}

// Key streams of the stream key 00 01 .. 3f, as an independent
// implementation computes them; taken in uneven pieces so that the position
// carries across calls and blocks.
TEST(ProtectedStream, KeyStreamsMatchKnownAnswers) {
  struct Case {
    InnerStreamCipher cipher;
    std::string expected;
  };
  const Case cases[] = {
      {InnerStreamCipher::Salsa20,
       "0f49b2bd1392f303c02eef124cd0fda0d1855645eb16470cb5aadc7698fb7bede27ee7b99216b0be573bb128a66cdcb16e916294edd"
       "a057d95ce8a3623c453673debecbc923f"},
      {InnerStreamCipher::ChaCha20,
       "8ce8bc610ac05ff2e3dd88b49a1404c2844f148037027476b83d58f5609adf65f8fa87d8b5f5287f6cfdbdb69adea2f942e4acf5a9a"
       "d9e860623477a73a24c4e3a3218fc0306"},
  };
  std::vector<std::uint8_t> key(64);
  std::iota(key.begin(), key.end(), 0);
  for (const Case& c : cases) {
    ProtectedStream stream(c.cipher, key);
    std::vector<std::uint8_t> bytes(70);
    std::span<std::uint8_t> all(bytes);
    stream.apply(all.first(5));
    stream.apply(all.subspan(5, 0));
    stream.apply(all.subspan(5, 60));
    stream.apply(all.subspan(65));
    EXPECT_EQ(hex(bytes), c.expected) << static_cast<int>(c.cipher);
  }
}

}  // namespace
}  // namespace vantoro::cli
