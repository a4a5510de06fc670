/*
 * Exercises the password and passphrase generators and the wordlist loader from outside. Rule sets
 * go to generate_password, generate_passphrase or load_wordlist, and each result is checked for
 * length, character classes, entropy or error kind. The helpers without_similar and split build
 * expected character sets and break phrases back into words, so the checks do not depend on
 * generator internals. The WordlistTest fixture writes files under dir_ before load_wordlist reads
 * them. Most tests loop over case tables, so a new rule or limit is one more row.
 */
#include "cli/password_generator.hpp"

#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace vantoro::cli {
namespace {

// Spelled out here rather than taken from the generator, so these expected sets are not derived
// from the code under test; the symbol and look-alike sets do come from the header.
constexpr std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view digits = "0123456789";

// Keeps the characters of the set in their original order, dropping any found in
// similar_characters, which gives the expected class when exclude_similar is set; empty input
// gives an empty string.
std::string without_similar(std::string_view characters) {
  std::string kept;
  for (char c : characters) {
    if (similar_characters.find(c) == std::string_view::npos) kept += c;
  }
  return kept;
}

// Cuts at every occurrence of separator and always appends the remainder, so n separators give n+1
// parts: "a+b" gives {"a","b"}, "a++b" gives {"a","","b"} and "" gives {""}.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  for (auto at = text.find(separator); at != std::string_view::npos; at = text.find(separator)) {
    parts.emplace_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  parts.emplace_back(text);
  return parts;
}

// One row of the class test: the rules to pass in, and the member sets that every password must
// each touch at least once.
struct ClassCase {
  const char* name;
  PasswordRules rules;
  std::vector<std::string> classes;  // what each password must draw from
};

// Many draws: every password holds each class and nothing else, and every
// admissible character turns up (a biased or off-by-one draw would miss one).
TEST(GeneratePassword, DrawsEachClassAndOnlyAdmissibleCharacters) {
  // Three rows set the length to the number of enabled classes (4, 2 and 1), the tightest case,
  // where each class must take exactly one place.
  const ClassCase cases[] = {
      {"all classes", {.length = 20}, {std::string(upper), std::string(lower), std::string(digits),
                                       std::string(password_symbols)}},
      {"without look-alikes", {.length = 4, .exclude_similar = true},
       {without_similar(upper), without_similar(lower), without_similar(digits), without_similar(password_symbols)}},
      {"upper and digits", {.length = 2, .lower = false, .symbols = false}, {std::string(upper), std::string(digits)}},
      {"symbols only", {.length = 1, .upper = false, .lower = false, .digits = false},
       {std::string(password_symbols)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string admissible;
    // admissible is the union of the classes; it is only used with find_first_not_of and to build
    // a set, so order does not matter.
    for (const auto& members : c.classes) admissible += members;
    std::set<char> seen;
    // The draw count scales inversely with length so that each case sees about 4000 characters:
    // 4000/20+1 = 201 passwords at length 20 and 4000/1+1 = 4001 at length 1, enough for every
    // admissible character to turn up.
    for (int draw = 0; draw < 4000 / static_cast<int>(c.rules.length) + 1; ++draw) {
      auto password = generate_password(c.rules);
      ASSERT_TRUE(password) << password.error().display();
      const auto text = password->text.view();
      ASSERT_EQ(text.size(), c.rules.length);
      // Every class must appear within each single password, not just somewhere across the run.
      for (const auto& members : c.classes) ASSERT_NE(text.find_first_of(members), std::string_view::npos) << text;
      ASSERT_EQ(text.find_first_not_of(admissible), std::string_view::npos) << text;
      seen.insert(text.begin(), text.end());
    }
    // Compared as sets, so order and frequency are ignored and only coverage of every admissible
    // character counts.
    EXPECT_EQ(seen, std::set<char>(admissible.begin(), admissible.end()));
  }
}

// Rows pin the boundaries. With no class enabled, the rules are refused. A length below the number
// of enabled classes is refused: 0 with one class, 3 with four. One place per class is accepted: 4
// with four classes, 1 with one. max_password_length is accepted, and one more is refused.
TEST(GeneratePassword, RefusesRulesThatCannotBeMet) {
  struct Case {
    PasswordRules rules;
    bool accepted;
  };
  // none keeps the default length, so its refusal comes only from having no class enabled.
  const PasswordRules none{.upper = false, .lower = false, .digits = false, .symbols = false};
  const Case cases[] = {
      {none, false},
      {{.length = 0}, false},
      {{.length = 0, .upper = false, .digits = false, .symbols = false}, false},
      {{.length = 3}, false},
      {{.length = 4}, true},
      {{.length = 1, .upper = false, .digits = false, .symbols = false}, true},
      {{.length = max_password_length}, true},
      {{.length = max_password_length + 1}, false},
  };
  for (const auto& c : cases) {
    auto password = generate_password(c.rules);
    EXPECT_EQ(password.has_value(), c.accepted) << "length " << c.rules.length;
    if (!password) {
      // Every refusal must be InvalidInput and must carry a non-empty message.
      EXPECT_TRUE(password.error().is(ServiceError::InvalidInput)) << password.error().debug();
      EXPECT_FALSE(password.error().text().empty());
    }
  }
}

// Counted by hand: with n classes in n characters each class takes one place
// (n! orders); upper and digits in 2: 36^2 - 26^2 - 10^2. The 20-character
// value was counted with exact integers.
TEST(GeneratePassword, EntropyIsLog2OfTheAdmissibleStrings) {
  struct Case {
    PasswordRules rules;
    double bits;
  };
  // Expected bits are log2 of the number of admissible strings. At length 4 with all classes, one
  // character of each class fills the four places in 4! = 24 orders, giving 24*26*26*10*32;
  // exclude_similar cuts the counts to 24, 24, 8 and 31. At length 3 without symbols there are 3!
  // = 6 orders of 26*26*10. At the maximum length the expected value is length*log2(94), with 94 =
  // 26+26+10+32.
  const Case cases[] = {
      {{.length = 4, .upper = false, .digits = false, .symbols = false}, 4 * std::log2(26.0)},
      {{.length = 2, .lower = false, .symbols = false}, std::log2(520.0)},
      {{.length = 3, .symbols = false}, std::log2(6.0 * 26 * 26 * 10)},
      {{.length = 4}, std::log2(24.0 * 26 * 26 * 10 * 32)},
      {{.length = 4, .exclude_similar = true}, std::log2(24.0 * 24 * 24 * 8 * 31)},
      {{.length = 20}, 130.92586701086623},
      {{.length = max_password_length}, max_password_length * std::log2(94.0)},
  };
  for (const auto& c : cases) {
    auto password = generate_password(c.rules);
    ASSERT_TRUE(password);
    // A 1e-9 tolerance means the exact count is required: length*log2(pool) would give 4*log2(94),
    // about 26.2 bits, where the table expects log2(5191680), about 22.3.
    EXPECT_NEAR(password->entropy_bits, c.bits, 1e-9) << "length " << c.rules.length;
  }
}

// Passes the text's characters to the fixture's write under the given name and returns what write
// returns, which is the path later handed to load_wordlist.
class WordlistTest : public testing::TempDirTest {
 protected:
  std::filesystem::path write_text(const std::string& name, std::string_view text) {
    return write({text.begin(), text.end()}, name);
  }
};

TEST_F(WordlistTest, GivenFileKeepsDistinctTrimmedLines) {
  // The input mixes padding spaces, a tab, a CRLF ending, a blank line and a repeated word. The
  // expected result shows trimming at both ends, blanks dropped, duplicates removed in first-seen
  // order, and the inner space of "cherry pie" kept.
  const auto file = write_text("words.txt", "  apple \n\nbanana\napple\n\tcherry pie\r\n");
  auto words = load_wordlist(file);
  ASSERT_TRUE(words) << words.error().display();
  EXPECT_EQ(*words, (std::vector<std::string>{"apple", "banana", "cherry pie"}));

  // Five words drawn from three and joined by "+"; the expected entropy of 5*log2(3) counts each
  // draw independently, so words repeat.
  auto phrase = generate_passphrase(*words, 5, "+");
  ASSERT_TRUE(phrase);
  const auto drawn = split(phrase->text.view(), "+");
  ASSERT_EQ(drawn.size(), 5U);
  for (const auto& word : drawn) EXPECT_TRUE(std::ranges::find(*words, word) != words->end()) << word;
  EXPECT_NEAR(phrase->entropy_bits, 5 * std::log2(3.0), 1e-9);
}

TEST_F(WordlistTest, GivenFileMustExistAndHoldTwoWords) {
  auto missing = load_wordlist(dir_ / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(StorageError::FileNotFound));

  // " same " trims to "same", so two lines collapse to one distinct word, which the loader refuses
  // as too few.
  auto one_word = load_wordlist(write_text("one.txt", "same\n same \n\n"));
  ASSERT_FALSE(one_word);
  EXPECT_TRUE(one_word.error().is(ServiceError::InvalidInput));
}

TEST_F(WordlistTest, SystemListIsTheFirstPresentOneWithPlainLowercaseWords) {
  // Only the first existing path is read, so british is never used. The expected result keeps only
  // plain lowercase words: "Zebra" (capital), "apple's" (apostrophe), the word holding two
  // non-ASCII bytes and "x1" (digit) are dropped, and the second apple collapses into the first.
  write_text("american", "Zebra\napple\napple's\ncaf\xc3\xa9\nbanana\napple\nx1\n");
  write_text("british", "colour\nflavour\n");
  const std::string missing = (dir_ / "missing").string();
  const std::string american = (dir_ / "american").string();
  const std::string british = (dir_ / "british").string();
  const std::string_view paths[] = {missing, american, british};

  // std::nullopt means no user file, so the search goes through paths instead.
  auto words = load_wordlist(std::nullopt, paths);
  ASSERT_TRUE(words) << words.error().display();
  EXPECT_EQ(*words, (std::vector<std::string>{"apple", "banana"}));
}

TEST_F(WordlistTest, NoSystemListSaysHowToGetOne) {
  const std::string missing = (dir_ / "missing").string();
  const std::string_view paths[] = {missing};
  auto words = load_wordlist(std::nullopt, paths);
  ASSERT_FALSE(words);
  EXPECT_TRUE(words.error().is(StorageError::FileNotFound));
  // The message must mention both "--wordlist" and "wamerican"; these are checked as substrings
  // only.
  EXPECT_NE(words.error().text().find("--wordlist"), std::string::npos) << words.error().text();
  EXPECT_NE(words.error().text().find("wamerican"), std::string::npos) << words.error().text();
}

TEST(GeneratePassphrase, DefaultsAndLimits) {
  const std::vector<std::string> words = {"alpha", "beta", "gamma"};
  auto phrase = generate_passphrase(words);
  ASSERT_TRUE(phrase);
  // The defaults give six words joined by "-".
  EXPECT_EQ(split(phrase->text.view(), "-").size(), 6U);

  struct Case {
    std::size_t count;
    std::size_t word_count;
    bool accepted;
  };
  // Word lists of three and two words are accepted, and lists of one or zero words are refused.
  // Counts of 1 through max_passphrase_words are accepted, while 0 and max_passphrase_words+1 are
  // refused.
  const Case cases[] = {
      {0, 3, false}, {1, 3, true}, {max_passphrase_words, 3, true}, {max_passphrase_words + 1, 3, false},
      {6, 2, true},  {6, 1, false}, {6, 0, false},
  };
  for (const auto& c : cases) {
    // std::span(words).first(n) takes the first n of the three words, so smaller lists are tested
    // without building new vectors.
    auto result = generate_passphrase(std::span(words).first(c.word_count), c.count);
    EXPECT_EQ(result.has_value(), c.accepted) << c.count << " of " << c.word_count;
    if (result) {
      // Counting "-" splits works because none of alpha, beta or gamma holds a hyphen.
      EXPECT_EQ(split(result->text.view(), "-").size(), c.count);
    } else {
      EXPECT_TRUE(result.error().is(ServiceError::InvalidInput));
    }
  }
}

}  // namespace
}  // namespace vantoro::cli
