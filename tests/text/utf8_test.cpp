#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace vantoro::testing {
namespace {

using text::Utf8Failure;

// One table for the one validator: where it first fails, and what the lossy
// conversion makes of the same text.
TEST(Utf8, FindsTheFirstFailureAndReplacesEachInvalidSequence) {
  const struct {
    std::string_view name;
    std::string_view text;
    std::optional<Utf8Failure> failure;
    std::string_view lossy;
  } cases[] = {
      {"empty", "", std::nullopt, ""},
      {"ascii and multi-byte", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80" "b", Utf8Failure{1, 1}, "a\xEF\xBF\xBD" "b"},
      {"overlong two bytes", "\xC0\xAF", Utf8Failure{0, 1}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong three bytes", "\xE0\x80\xAF", Utf8Failure{0, 1}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", Utf8Failure{0, 1}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", Utf8Failure{0, 1}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"bad third byte", "x\xE2\x82" "A", Utf8Failure{1, 2}, "x\xEF\xBF\xBD" "A"},
      {"cut inside a sequence", "ab\xF0\x9F\x98", Utf8Failure{2, std::nullopt}, "ab\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failure = text::find_utf8_failure(text::as_bytes(c.text));
    ASSERT_EQ(failure.has_value(), c.failure.has_value());
    if (failure) {
      EXPECT_EQ(failure->valid_up_to, c.failure->valid_up_to);
      EXPECT_EQ(failure->invalid_length, c.failure->invalid_length);
    }
    EXPECT_EQ(text::is_valid_utf8(c.text), !c.failure);
    EXPECT_EQ(text::to_utf8_lossy(c.text), c.lossy);
  }
}

// ASCII is skipped four words, then a word, at a time: a fault just before,
// on and after each word and block boundary, after multi-byte text, must
// still be found where it is.
TEST(Utf8, FindsFaultsAroundTheAsciiWords) {
  for (std::size_t at = 0; at < 70; ++at) {
    for (const std::string_view prefix : {"", "\xC3\xA9"}) {
      std::string text(prefix);
      text.append(at, 'a');
      text += "\xFF";
      text.append(9, 'b');
      SCOPED_TRACE(text);
      const auto failure = text::find_utf8_failure(text::as_bytes(text));
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->valid_up_to, prefix.size() + at);
      EXPECT_EQ(failure->invalid_length, 1u);
      EXPECT_TRUE(text::is_valid_utf8(std::string_view(text).substr(0, prefix.size() + at)));
    }
  }
}

TEST(Utf8, FirstSequenceGivesTheCodePoint) {
  EXPECT_EQ(text::first_utf8_sequence(text::as_bytes("\xF0\x9F\x98\x80!")).code_point, U'\U0001F600');
  EXPECT_EQ(text::first_utf8_sequence(text::as_bytes("\xF0\x9F\x98\x80!")).length, 4u);
  EXPECT_EQ(text::first_utf8_sequence(text::as_bytes("\xC3\xA9")).code_point, U'\u00E9');
}

TEST(Utf8, AcceptsWellFormedAndRejectsEverythingElse) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},                // U+00E9
      {"\xE2\x82\xAC", true},            // U+20AC
      {"\xF0\x9F\x94\x91", true},        // U+1F511
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF
      {"\x80", false},                   // stray continuation
      {"\xC3", false},                   // cut short
      {"\xE2\x82", false},
      {"\xC3(", false},                  // continuation missing
      {"\xC0\xAF", false},               // overlong
      {"\xE0\x80\xAF", false},
      {"\xF0\x80\x80\xAF", false},
      {"\xED\xA0\x80", false},           // surrogate U+D800
      {"\xF4\x90\x80\x80", false},       // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},   // five-byte form
      {"\xFF", false},
  };
  for (const auto& [input, valid] : cases) {
    EXPECT_EQ(text::is_valid_utf8(input), valid) << ::testing::PrintToString(input);
    EXPECT_EQ(text::is_valid_utf8(text::as_bytes(input)), valid) << ::testing::PrintToString(input);
  }
}

}  // namespace
}  // namespace vantoro::testing
