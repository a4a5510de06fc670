/*
 * Tests DateTime's RFC 3339 text in both directions. The cases cover how to_rfc3339 picks its
 * fraction digits and year form, that rfc3339_size predicts that text's length, and which
 * spellings parse_rfc3339 accepts. They also check that each malformed input is reported with one
 * of the reader's four error texts.
 */
#include "models/date_time.hpp"

#include <gtest/gtest.h>

namespace vantoro {
namespace {

constexpr std::int64_t march_5_2024_140709 = 1'709'647'629;  // 2024-03-05T14:07:09Z
constexpr std::int64_t year_0 = -62'167'219'200;              // 0000-01-01T00:00:00Z

// The fraction takes 3, 6 or 9 digits, whichever is the fewest that show the nanoseconds exactly,
// and is left out at zero: 1,000 nanoseconds gives .000001. Years beyond 9999 get a plus sign and
// years before 0 a minus sign.
TEST(DateTimeTest, WritesUtcWithThreeSixOrNineFractionDigits) {
  struct Case {
    DateTime value;
    const char* text;
  };
  const Case cases[] = {
      {{march_5_2024_140709, 120'000'000}, "2024-03-05T14:07:09.120Z"},
      {{march_5_2024_140709, 1'000}, "2024-03-05T14:07:09.000001Z"},
      {{march_5_2024_140709, 1}, "2024-03-05T14:07:09.000000001Z"},
      {{march_5_2024_140709, 0}, "2024-03-05T14:07:09Z"},
      {{march_5_2024_140709, 123'456'789}, "2024-03-05T14:07:09.123456789Z"},
      {{-1, 999'000'000}, "1969-12-31T23:59:59.999Z"},
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{253'402'300'799, 0}, "9999-12-31T23:59:59Z"},
      {{253'402'300'800, 0}, "+10000-01-01T00:00:00Z"},
      {{year_0, 0}, "0000-01-01T00:00:00Z"},
      {{year_0 - 365 * 86'400, 0}, "-0001-01-01T00:00:00Z"},
      {{march_5_2024_140709 + 35'570, 1'500'000'000}, "2024-03-05T23:59:60.500Z"},  // leap second
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.to_rfc3339(), c.text);
    // The size is computed without formatting, so it must match the text's length for every case.
    EXPECT_EQ(c.value.rfc3339_size(), std::string_view(c.text).size()) << c.text;
    auto back = DateTime::parse_rfc3339(c.text);
    ASSERT_TRUE(back.has_value()) << c.text << ": " << back.error();
    // Parsing each written text gives back the same value, leap second included.
    EXPECT_EQ(*back, c.value) << c.text;
  }
}

// The reader accepts a space or lowercase t as separator, a lowercase z, and UTC written in any
// case after whitespace. Offsets are subtracted to reach UTC: +02:00 gives t - 7,200. Short
// fractions are scaled up, so .5 becomes 500,000,000, and digits past the ninth are dropped, not
// rounded.
TEST(DateTimeTest, ReadsSeparatorsOffsetsAndFractions) {
  struct Case {
    const char* text;
    std::int64_t seconds;
    std::uint32_t nanos;
  };
  const std::int64_t t = march_5_2024_140709;
  const Case cases[] = {
      {"2024-03-05 14:07:09+02:00", t - 2 * 3600, 0},
      {"2024-03-05t14:07:09z", t, 0},
      {"2024-03-05T14:07:09-05:30", t + 5 * 3600 + 30 * 60, 0},
      {"2024-03-05T14:07:09+23:59", t - 23 * 3600 - 59 * 60, 0},
      {"2024-03-05T14:07:09 \tUtC", t, 0},
      {"2024-03-05T14:07:09Z \n", t, 0},
      {"2024-03-05T14:07:09.5Z", t, 500'000'000},
      {"2024-03-05T14:07:09.12Z", t, 120'000'000},
      {"2024-03-05T14:07:09.123456789Z", t, 123'456'789},
      {"2024-03-05T14:07:09.1234567890Z", t, 123'456'789},
      {"2024-03-05T14:07:09.123456789999Z", t, 123'456'789},
      {"2024-02-29T00:00:00Z", t - 5 * 86'400 - 14 * 3600 - 7 * 60 - 9, 0},
  };
  for (const auto& c : cases) {
    auto parsed = DateTime::parse_rfc3339(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, (DateTime{c.seconds, c.nanos})) << c.text;
  }
}

// The four error texts: input that stops early, bad characters or layout, out-of-range fields or
// offsets, and anything left after the zone. The case "2024-02-30…Zx" reports trailing input, not
// range, so trailing text is checked before the day of the month.
TEST(DateTimeTest, RejectsMalformedTextWithTheReadersTexts) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "premature end of input"},
      {"2024-03-05", "premature end of input"},
      {"2024-03-05T14:07:09", "premature end of input"},
      {"2024-03-05T14:07:09.", "premature end of input"},
      {"2024-03-05T14:07:09+02", "premature end of input"},
      {"2024-03-05T14:07:09UT", "premature end of input"},
      {"2024-03-0xT14:07:09Z", "input contains invalid characters"},
      {"2024-3-05T14:07:09Z", "input contains invalid characters"},
      {"2024-03-05X14:07:09Z", "input contains invalid characters"},
      {"2024-03-05T14:07:09.Z", "input contains invalid characters"},
      {"2024-03-05T14:07:09+0200", "input contains invalid characters"},
      {"2024-03-05T14:07:09UTX", "input contains invalid characters"},
      {"2024-03-05T14:07:09Q", "input contains invalid characters"},
      {"2024-13-05T14:07:09Z", "input is out of range"},
      {"2024-02-30T14:07:09Z", "input is out of range"},
      {"2023-02-29T14:07:09Z", "input is out of range"},
      {"2024-03-05T24:00:00Z", "input is out of range"},
      {"2024-03-05T14:60:00Z", "input is out of range"},
      {"2024-03-05T14:07:61Z", "input is out of range"},
      {"2024-03-05T14:07:09+24:00", "input is out of range"},
      {"2024-03-05T14:07:09-24:00", "input is out of range"},
      {"2024-03-05T14:07:09+02:60", "input is out of range"},
      {"+1234567890123-01-01T00:00:00Z", "input is out of range"},
      {"2024-03-05T14:07:09Z x", "trailing input"},
      {"2024-02-30T14:07:09Zx", "trailing input"},
  };
  for (const auto& c : cases) {
    auto parsed = DateTime::parse_rfc3339(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

// Nine fraction digits keep every nanosecond, so the current time round-trips exactly.
TEST(DateTimeTest, NowRoundTripsThroughText) {
  const DateTime now = DateTime::now();
  EXPECT_GT(now.seconds, 1'700'000'000);
  EXPECT_LT(now.nanos, 1'000'000'000u);
  EXPECT_EQ(DateTime::parse_rfc3339(now.to_rfc3339()), now);
}

// Both ends of int64 seconds must format, parse back and size correctly, without the year
// arithmetic overflowing.
TEST(DateTimeTest, ExtremeInstantsRoundTrip) {
  for (const DateTime value : {DateTime{INT64_MAX, 999'999'999}, DateTime{INT64_MIN, 0}}) {
    EXPECT_EQ(DateTime::parse_rfc3339(value.to_rfc3339()), value) << value.to_rfc3339();
    EXPECT_EQ(value.rfc3339_size(), value.to_rfc3339().size());
  }
}

}  // namespace
}  // namespace vantoro
