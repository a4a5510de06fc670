/*
 * Tests parse_json and append_json together: which kind each number becomes, compact writing with
 * byte-ordered keys, refusal of anything but exactly one value, the max_json_depth nesting bound,
 * and the encoder's own UTF-8 check.
 */
#include "native_messaging/json_value.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantoro::native_messaging {
namespace {

using Kind = JsonValue::value_t;
using ::testing::HasSubstr;

// A parse failure becomes "error: " plus its text. A write failure fails the test instead.
std::string reencoded(std::string_view text) {
  const auto value = parse_json(text);
  if (!value) return "error: " + value.error().text;
  std::string out;
  EXPECT_TRUE(append_json(out, *value));
  return out;
}

// Integers that fit uint64 stay unsigned, and negative ones that fit int64 stay integers. One past
// either range, such as 2^64 = 18446744073709551616, becomes a double. "-0" is a double so that
// its sign survives, and doubles are always written with a fraction or an exponent, so "1e2"
// becomes "100.0".
TEST(JsonValue, NumbersKeepIntegersExactAndOtherwiseBecomeDoubles) {
  const struct {
    std::string_view text;
    Kind kind;
    std::string_view written;
  } cases[] = {
      {"0", Kind::number_unsigned, "0"},
      {"18446744073709551615", Kind::number_unsigned, "18446744073709551615"},
      {"-9223372036854775808", Kind::number_integer, "-9223372036854775808"},
      {"18446744073709551616", Kind::number_float, "1.8446744073709552e+19"},
      {"-9223372036854775809", Kind::number_float, "-9.223372036854776e+18"},
      {"-0", Kind::number_float, "-0.0"},
      {"1.0", Kind::number_float, "1.0"},
      {"1e2", Kind::number_float, "100.0"},
  };
  for (const auto& c : cases) {
    const auto value = parse_json(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->type(), c.kind) << c.text;
    EXPECT_EQ(reencoded(c.text), c.written);
  }
}

TEST(JsonValue, WritesCompactlyWithKeysInByteOrderAndLastDuplicateWinning) {
  EXPECT_EQ(reencoded(R"( {"b": 1, "a": {"d": [1, 2], "c": null}, "a2": true} )"),
            R"({"a":{"c":null,"d":[1,2]},"a2":true,"b":1})");
  EXPECT_EQ(reencoded(R"({"k": 1, "j": 0, "k": 2})"), R"({"j":0,"k":2})");
  EXPECT_EQ(reencoded("{\"z\":1,\"\xC3\xA9\":2,\"Z\":3}"), "{\"Z\":3,\"z\":1,\"\xC3\xA9\":2}");
  EXPECT_EQ(reencoded(R"(["a\/b\u00e9\n"])"), "[\"a/b\xC3\xA9\\n\"]");
}

// Empty input fails at column 1, and whitespace alone at end of input. A value followed by text
// fails where the extra text begins, column 5. 1e400 is beyond a double, and 0xFF cannot start
// UTF-8.
TEST(JsonValue, RefusesAnythingButExactlyOneValue) {
  const struct {
    std::string_view text;
    std::string_view detail;
  } cases[] = {
      {"", "line 1, column 1"},
      {"  ", "unexpected end of input"},
      {"[1] x", "line 1, column 5"},
      {"{\"a\":}", "unexpected '}'"},
      {"1e400", "number overflow"},
      {"\"\xFF\"", "invalid string"},
  };
  for (const auto& c : cases) {
    const auto value = parse_json(c.text);
    ASSERT_FALSE(value) << c.text;
    EXPECT_THAT(value.error().text, HasSubstr(c.detail)) << c.text;
  }
}

TEST(JsonValue, NestingIsBoundedSoThatWritingCannotExhaustTheStack) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Exactly max_json_depth levels are accepted, and one more is refused.
  EXPECT_EQ(reencoded(nested(max_json_depth)), nested(max_json_depth));
  EXPECT_EQ(reencoded(nested(max_json_depth + 1)), "error: nesting deeper than 128 levels");
  std::string siblings = "[";  // appended step by step: GCC 12 -O3 misreads "[" + string as overlapping
  // Two siblings each reach the full depth, so the bound counts depth, not the total number of
  // arrays.
  siblings.append(nested(max_json_depth - 1)).append(",").append(nested(max_json_depth - 1)).append("]");
  EXPECT_EQ(reencoded(siblings), siblings);
  // A megabyte of '[' fails on depth rather than at end of input, so parsing stops once the bound
  // is passed.
  EXPECT_EQ(reencoded(std::string(1048576, '[')), "error: nesting deeper than 128 levels");
}

TEST(JsonValue, EncoderRefusesTextThatIsNotUtf8) {
  std::string out;
  // The string is built directly, not parsed, so the check shown is the encoder's.
  const auto written = append_json(out, JsonValue("\xFF"));
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error().text, HasSubstr("invalid UTF-8 byte"));
}

}  // namespace
}  // namespace vantoro::native_messaging
