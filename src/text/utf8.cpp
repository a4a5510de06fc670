/*
 * Validates and repairs UTF-8. first_utf8_sequence decodes one sequence with the help of
 * sequence_width and valid_second_byte. find_utf8_failure alternates it with skip_ascii to find
 * the first bad sequence, and to_utf8_lossy repeats that search, replacing each bad part with
 * U+FFFD.
 */
#include "text/utf8.hpp"

#include <cstring>

namespace vantoro::text {
namespace {

// The index of the first non-ASCII byte at or after `start`, 32 bytes at a
// time, then eight: texts are mostly ASCII, and this keeps their validation
// at memory speed.
std::size_t skip_ascii(std::span<const std::uint8_t> bytes, std::size_t start) {
  constexpr std::uint64_t high_bits = 0x8080808080808080u;
  const auto word_at = [&bytes](std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    return word;
  };
  // Unaligned 8-byte loads go through memcpy; any byte with its high bit set makes the high_bits
  // test nonzero.
  while (bytes.size() - start >= 32) {
    const std::uint64_t any = word_at(start) | word_at(start + 8) | word_at(start + 16) | word_at(start + 24);
    if ((any & high_bits) != 0) break;
    start += 32;
  }
  while (bytes.size() - start >= 8 && (word_at(start) & high_bits) == 0) start += 8;
  while (start < bytes.size() && bytes[start] < 0x80) ++start;
  return start;
}

std::size_t sequence_width(std::uint8_t lead) {
  // Lead bytes 0x80–0xC1 (continuation bytes and overlong two-byte leads) and 0xF5–0xFF start
  // nothing, so they get width 0.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `second` may follow `lead` (rules out overlong forms, surrogates
// and code points past U+10FFFF).
bool valid_second_byte(std::uint8_t lead, std::uint8_t second) {
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  return second >= low && second <= high;
}

}  // namespace

Utf8Sequence first_utf8_sequence(std::span<const std::uint8_t> bytes) {
  const std::uint8_t lead = bytes.front();
  const std::size_t width = sequence_width(lead);
  if (width == 0) return {1, std::nullopt};
  // The mask keeps the lead's payload bits: 0x1F for width 2, 0x0F for width 3 and 0x07 for width
  // 4. For E2 82 AC this gives 0x02, then 0x02<<6|0x02 = 0x82, then 0x82<<6|0x2C = 0x20AC.
  char32_t code_point = width == 1 ? lead : lead & (0x7Fu >> width);
  for (std::size_t k = 1; k < width; ++k) {
    if (k >= bytes.size()) return {0, std::nullopt};
    const std::uint8_t next = bytes[k];
    const bool fits = k == 1 ? valid_second_byte(lead, next) : (next & 0xC0) == 0x80;
    // k bytes were accepted before the bad one, so the invalid part leaves it out and the next
    // scan starts at it.
    if (!fits) return {k, std::nullopt};
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  return {width, code_point};
}

std::optional<Utf8Failure> find_utf8_failure(std::span<const std::uint8_t> bytes) {
  for (std::size_t start = skip_ascii(bytes, 0); start < bytes.size(); start = skip_ascii(bytes, start)) {
    const Utf8Sequence sequence = first_utf8_sequence(bytes.subspan(start));
    if (!sequence.code_point) {
      if (sequence.length == 0) return Utf8Failure{start, std::nullopt};
      return Utf8Failure{start, sequence.length};
    }
    start += sequence.length;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) { return !find_utf8_failure(bytes); }

bool is_valid_utf8(std::string_view text) { return is_valid_utf8(as_bytes(text)); }

std::string to_utf8_lossy(std::string_view text) {
  std::string out;
  while (auto failure = find_utf8_failure(as_bytes(text))) {
    out.append(text.substr(0, failure->valid_up_to));
    out.append("\xEF\xBF\xBD");
    // With no invalid length the input ended mid-sequence, so the whole rest is dropped: "a\xC3"
    // becomes "a" plus one U+FFFD.
    text.remove_prefix(failure->valid_up_to + failure->invalid_length.value_or(text.size() - failure->valid_up_to));
  }
  out.append(text);
  return out;
}

}  // namespace vantoro::text
