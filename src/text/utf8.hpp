#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantoro::text {

// Well-formed UTF-8 throughout: shortest forms only, no UTF-16 surrogates,
// nothing above U+10FFFF.

// What starts `bytes` (not empty): a well-formed sequence of `length` bytes
// holding `code_point`; or, without a code point, an ill-formed one whose
// invalid part is `length` bytes (0 when the input ends inside a sequence
// that could still be completed).
struct Utf8Sequence {
  std::size_t length = 0;
  std::optional<char32_t> code_point;
};

[[nodiscard]] Utf8Sequence first_utf8_sequence(std::span<const std::uint8_t> bytes);

// Where validation first fails: the length of the valid prefix, and the
// length of the invalid sequence there (absent when the input ends inside a
// sequence that could still be completed).
struct Utf8Failure {
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> invalid_length;
};

[[nodiscard]] std::optional<Utf8Failure> find_utf8_failure(std::span<const std::uint8_t> bytes);

[[nodiscard]] bool is_valid_utf8(std::span<const std::uint8_t> bytes);
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string to_utf8_lossy(std::string_view text);

// The bytes of a text, for the functions above.
[[nodiscard]] inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace vantoro::text
