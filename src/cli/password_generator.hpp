#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.hpp"
#include "error/app_error.hpp"

namespace vantoro::cli {

// Random passwords and passphrases from crypto::random_bytes. Every choice is
// uniform (rejection sampling, never a biased modulo), and a password is
// uniform over all strings that hold each required class, so entropy_bits is
// exactly the entropy of what is drawn.

// The symbol class: all 32 printable ASCII punctuation characters (no space).
inline constexpr std::string_view password_symbols = R"(!"#$%&'()*+,-./:;<=>?@[\]^_`{|}~)";
// Left out of every class by exclude_similar: characters easily read as one
// another (I l 1 |, O 0 o).
inline constexpr std::string_view similar_characters = "Il1|O0o";
inline constexpr std::size_t max_password_length = 1024;

// Which characters a password is made of; each enabled class appears at
// least once.
struct PasswordRules {
  std::size_t length = 20;
  bool upper = true, lower = true, digits = true, symbols = true;
  bool exclude_similar = false;
};

struct GeneratedSecret {
  crypto::SecretString text;
  // log2 of the number of results the request could have drawn, each equally
  // likely.
  double entropy_bits = 0;
};

// Fails with ServiceError::InvalidInput when no class is enabled, or the
// length is 0, shorter than the number of enabled classes or above
// max_password_length.
[[nodiscard]] Result<GeneratedSecret> generate_password(const PasswordRules& rules);

// Where a word list is looked for when none is given, in order.
inline constexpr std::array<std::string_view, 3> system_wordlist_paths = {
    "/usr/share/dict/words", "/usr/share/dict/american-english", "/usr/share/dict/british-english"};

// The distinct words of a word list, sorted. A given `file` has one word per
// line (surrounding whitespace and blank lines dropped); otherwise the first
// readable file of `system_paths` is used, keeping only its plain lowercase
// ASCII words (no names, no possessives). A list of fewer than 2 words is
// ServiceError::InvalidInput; an unreadable given file is
// StorageError::FileNotFound or ReadError; no system list at all is
// StorageError::FileNotFound, whose text says to pass --wordlist or install one.
[[nodiscard]] Result<std::vector<std::string>> load_wordlist(
    const std::optional<std::filesystem::path>& file,
    std::span<const std::string_view> system_paths = system_wordlist_paths);

inline constexpr std::size_t max_passphrase_words = 64;

// `count` words drawn independently from `words` (distinct, as load_wordlist
// gives them) joined by `separator`. Fails with ServiceError::InvalidInput
// when `count` is not 1 to max_passphrase_words or `words` has fewer than 2.
[[nodiscard]] Result<GeneratedSecret> generate_passphrase(std::span<const std::string> words, std::size_t count = 6,
                                                          std::string_view separator = "-");

}  // namespace vantoro::cli
