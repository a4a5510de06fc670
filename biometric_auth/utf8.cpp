/*
 * Validates UTF-8 by walking the bytes one sequence at a time. The lead byte fixes the length and
 * payload bits, and the continuation bytes are folded in. The decoded value is then rejected when
 * it is overlong, a surrogate or above U+10FFFF. Empty input is valid.
 */
#include "biometric_auth/utf8.hpp"

namespace vantoro::biometric_auth {
namespace {

struct SequenceStart {
  std::size_t length;  // 0 when the byte cannot start a sequence
  std::uint32_t bits;
  std::uint32_t smallest;
};

SequenceStart sequence_start(std::uint8_t lead) {
  if (lead < 0x80) return {1, lead, 0};
  if ((lead & 0xE0) == 0xC0) return {2, lead & 0x1Fu, 0x80};
  if ((lead & 0xF0) == 0xE0) return {3, lead & 0x0Fu, 0x800};
  if ((lead & 0xF8) == 0xF0) return {4, lead & 0x07u, 0x10000};
  return {0, 0, 0};
}

// The length of the well-formed sequence at the front of `bytes`, or 0.
std::size_t valid_sequence_length(std::span<const std::uint8_t> bytes) {
  const SequenceStart start = sequence_start(bytes.front());
  // A sequence cut short by the end of the input fails here.
  if (start.length == 0 || start.length > bytes.size()) return 0;
  std::uint32_t code_point = start.bits;
  for (const std::uint8_t continuation : bytes.subspan(1, start.length - 1)) {
    if ((continuation & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (continuation & 0x3Fu);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  // For C0 80: length 2 and bits 0, so the code point is 0, below smallest 0x80, and this overlong
  // form is rejected.
  const bool valid = code_point >= start.smallest && code_point <= 0x10FFFF && !surrogate;
  return valid ? start.length : 0;
}

}  // namespace

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t length = valid_sequence_length(bytes);
    if (length == 0) return false;
    bytes = bytes.subspan(length);
  }
  return true;
}

}  // namespace vantoro::biometric_auth
