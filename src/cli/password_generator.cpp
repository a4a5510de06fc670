#include "cli/password_generator.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

#include "crypto/random.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli {

namespace {

constexpr std::string_view upper_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view lower_letters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view decimal_digits = "0123456789";

// A uniform value in [0, bound): a draw past the last whole multiple of
// `bound` is drawn again, so no value is favoured.
std::size_t random_below(std::size_t bound) {
  assert(bound > 0);
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t limit = max - max % bound;
  for (;;) {
    auto bytes = crypto::random_array<sizeof(std::uint64_t)>();
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data(), bytes.size());
    crypto::wipe(bytes);
    if (value < limit) return static_cast<std::size_t>(value % bound);
  }
}

// ---- passwords ----------------------------------------------------------------

// The characters of each enabled class; the classes never share one.
std::vector<std::string> enabled_classes(const PasswordRules& rules) {
  std::vector<std::string> classes;
  const auto add = [&](bool enabled, std::string_view characters) {
    if (!enabled) return;
    std::string kept;
    for (char c : characters) {
      if (!rules.exclude_similar || similar_characters.find(c) == std::string_view::npos) kept += c;
    }
    classes.push_back(std::move(kept));
  };
  add(rules.upper, upper_letters);
  add(rules.lower, lower_letters);
  add(rules.digits, decimal_digits);
  add(rules.symbols, password_symbols);
  return classes;
}

Result<void> check_rules(const PasswordRules& rules, std::size_t class_count) {
  if (class_count == 0) return fail(ServiceError::InvalidInput, "enable at least one character class");
  if (rules.length == 0) return fail(ServiceError::InvalidInput, "password length must be at least 1");
  if (rules.length < class_count) {
    return fail(ServiceError::InvalidInput,
                text::fill_text("password length {} cannot hold one character of each of the {} classes",
                                rules.length, class_count));
  }
  if (rules.length > max_password_length) {
    return fail(ServiceError::InvalidInput, text::fill_text("password length must be at most {}", max_password_length));
  }
  return {};
}

bool holds_every_class(std::string_view password, std::span<const std::string> classes) {
  return std::ranges::all_of(classes, [&](const std::string& members) {
    return password.find_first_of(members) != std::string_view::npos;
  });
}

// log2 of the number of strings of `length` over all the classes' characters
// that hold each class: by inclusion-exclusion over the classes left out,
// each term a share of alphabet^length so nothing overflows.
double password_entropy_bits(std::span<const std::string> classes, std::size_t length) {
  std::size_t alphabet = 0;
  for (const auto& members : classes) alphabet += members.size();
  long double share_holding_all = 0;
  for (std::size_t left_out = 0; left_out < (std::size_t{1} << classes.size()); ++left_out) {
    std::size_t remaining = alphabet;
    long double sign = 1;
    for (std::size_t i = 0; i < classes.size(); ++i) {
      if ((left_out >> i) & 1) {
        remaining -= classes[i].size();
        sign = -sign;
      }
    }
    share_holding_all += sign * std::pow(static_cast<long double>(remaining) / alphabet, length);
  }
  return static_cast<double>(length * std::log2(static_cast<long double>(alphabet)) + std::log2(share_holding_all));
}

// ---- word lists ----------------------------------------------------------------

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_plain_lowercase(std::string_view word) {
  return !word.empty() && std::ranges::all_of(word, [](char c) { return c >= 'a' && c <= 'z'; });
}

// The non-blank lines of a file, trimmed; nothing when it cannot be read.
std::optional<std::vector<std::string>> read_words(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::vector<std::string> words;
  std::string line;
  while (std::getline(in, line)) {
    if (const auto word = trim(line); !word.empty()) words.emplace_back(word);
  }
  if (in.bad()) return std::nullopt;
  return words;
}

Result<std::vector<std::string>> distinct_words(std::vector<std::string> words, const std::filesystem::path& path) {
  std::ranges::sort(words);
  const auto duplicates = std::ranges::unique(words);
  words.erase(duplicates.begin(), duplicates.end());
  if (words.size() < 2) {
    return fail(ServiceError::InvalidInput, "word list " + debug_quoted(path.string()) +
                                                " has fewer than 2 distinct usable words");
  }
  return words;
}

Result<std::vector<std::string>> load_given_wordlist(const std::filesystem::path& file) {
  auto words = read_words(file);
  if (!words) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return fail(StorageError::FileNotFound, file.string());
    return fail(StorageError::ReadError, "cannot read word list " + debug_quoted(file.string()));
  }
  return distinct_words(std::move(*words), file);
}

// System lists hold names, possessives and accented forms too; only plain
// lowercase words are kept, so a passphrase is easy to type.
Result<std::vector<std::string>> load_system_wordlist(std::span<const std::string_view> system_paths) {
  std::string tried;
  for (const auto path : system_paths) {
    auto words = read_words(path);
    if (!words) {
      tried += (tried.empty() ? "" : ", ") + std::string(path);
      continue;
    }
    std::erase_if(*words, [](const std::string& word) { return !is_plain_lowercase(word); });
    return distinct_words(std::move(*words), path);
  }
  return fail(StorageError::FileNotFound, "no word list (looked for " + tried +
                                              "): pass --wordlist FILE or install one (Debian: wamerican)");
}

}  // namespace

Result<GeneratedSecret> generate_password(const PasswordRules& rules) {
  const auto classes = enabled_classes(rules);
  if (auto checked = check_rules(rules, classes.size()); !checked) return std::unexpected(checked.error());
  std::string alphabet;
  for (const auto& members : classes) alphabet += members;

  // Whole strings are drawn until one holds every class: that keeps the
  // result uniform over the admissible strings, which placing one character
  // of each class first would not. A redraw overwrites the same buffer.
  std::string password(rules.length, '\0');
  do {
    for (char& c : password) c = alphabet[random_below(alphabet.size())];
  } while (!holds_every_class(password, classes));
  return GeneratedSecret{crypto::SecretString(std::move(password)), password_entropy_bits(classes, rules.length)};
}

Result<std::vector<std::string>> load_wordlist(const std::optional<std::filesystem::path>& file,
                                               std::span<const std::string_view> system_paths) {
  return file ? load_given_wordlist(*file) : load_system_wordlist(system_paths);
}

Result<GeneratedSecret> generate_passphrase(std::span<const std::string> words, std::size_t count,
                                            std::string_view separator) {
  if (count == 0 || count > max_passphrase_words) {
    return fail(ServiceError::InvalidInput,
                text::fill_text("passphrase word count must be from 1 to {}, not {}", max_passphrase_words, count));
  }
  if (words.size() < 2) return fail(ServiceError::InvalidInput, "a passphrase needs a word list of at least 2 words");

  // Reserved for the longest outcome, so the text is never moved and no
  // unwiped copy is left behind.
  const auto longest = std::ranges::max(words, {}, &std::string::size).size();
  std::string phrase;
  phrase.reserve(count * longest + (count - 1) * separator.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) phrase += separator;
    phrase += words[random_below(words.size())];
  }
  const auto entropy = static_cast<double>(count) * std::log2(static_cast<double>(words.size()));
  return GeneratedSecret{crypto::SecretString(std::move(phrase)), entropy};
}

}  // namespace vantoro::cli
