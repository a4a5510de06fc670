/*
 * Checks that Uuid::parse accepts the hyphenated, plain-hex, braced and URN text forms in either
 * letter case and rejects malformed text. It also checks that ids compare as sixteen unsigned
 * bytes from first to last, and that a default id is nil.
 */
#include "models/uuid.hpp"

#include <gtest/gtest.h>

namespace vantoro {
namespace {

constexpr const char* hyphenated = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(UuidTest, ReadsEveryStandardTextForm) {
  const char* forms[] = {
      "67e55044-10b1-426f-9247-bb680e5fe0c8",
      "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "67e5504410b1426f9247bb680e5fe0c8",
      "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
      "URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8",
  };
  for (const char* form : forms) {
    auto id = Uuid::parse(form);
    ASSERT_TRUE(id.has_value()) << form;
    // Every accepted form must print back as the same lowercase hyphenated text, so case, braces
    // and prefix are not kept.
    EXPECT_EQ(id->to_string(), hyphenated) << form;
  }
  // The first two hex digits become bytes[0] and the last two bytes[15], so the bytes keep the
  // order of the text.
  EXPECT_EQ(Uuid::parse(hyphenated)->bytes[0], 0x67);
  EXPECT_EQ(Uuid::parse(hyphenated)->bytes[15], 0xc8);
}

TEST(UuidTest, RejectsMalformedText) {
  // The last case shows that a URN prefix is accepted only before the hyphenated form.
  const char* bad[] = {
      "",
      "67e55044-10b1-426f-9247-bb680e5fe0c",     // one digit short
      "67e55044-10b1-426f-9247-bb680e5fe0c8a",   // one digit long
      "67e5504410b1-426f-9247-bb680e5fe0c8-",    // hyphen misplaced
      "67e55044-10b1-426f-9247-bb680e5fe0cg",    // not hex
      "{67e55044-10b1-426f-9247-bb680e5fe0c8",   // unclosed brace
      "urn:uuid:67e5504410b1426f9247bb680e5fe0c8",
  };
  for (const char* text : bad) EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
}

// The first differing byte decides, whatever the bytes after it, at every
// position and across the middle of the id.
TEST(UuidTest, OrdersByUnsignedBytes) {
  for (std::size_t at = 0; at < 16; ++at) {
    Uuid low, high;
    low.bytes.fill(0x11);
    high.bytes.fill(0x11);
    // 0x7f against 0x80 crosses the sign boundary of a signed char, so a signed comparison would
    // put them the wrong way round.
    low.bytes[at] = 0x7f;
    high.bytes[at] = 0x80;
    // The 0xff filler after `at` in low must not outweigh the smaller byte before it.
    for (std::size_t after = at + 1; after < 16; ++after) low.bytes[after] = 0xff;
    EXPECT_LT(low, high) << at;
    EXPECT_GT(high, low) << at;
    EXPECT_NE(low, high) << at;
    EXPECT_EQ(low, Uuid(low)) << at;
  }
  EXPECT_TRUE(Uuid{}.is_nil());
  Uuid one;
  one.bytes[15] = 1;
  EXPECT_FALSE(one.is_nil());
}

}  // namespace
}  // namespace vantoro
