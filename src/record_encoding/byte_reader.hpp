#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "record_encoding/decode_error.hpp"

namespace vantoro::encoding {

// Bounds-checked cursor over encoded bytes. The first failure is kept and
// every later read fails too, so field visitors need not test after each
// field; the caller looks at ok()/error() once at the end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> input) : input_(input) {}

  [[nodiscard]] bool ok() const { return !error_; }
  [[nodiscard]] const DecodeError& error() const { return *error_; }
  [[nodiscard]] std::size_t position() const { return position_; }
  [[nodiscard]] std::size_t remaining() const { return input_.size() - position_; }

  // Records the first failure only.
  void fail(std::string message, DecodeErrorKind kind = DecodeErrorKind::Other);

  // The next `n` bytes of a fixed-width value, or empty after failing with
  // "io error: unexpected end of file". Inline: it runs once per field.
  [[nodiscard]] std::span<const std::uint8_t> take_fixed(std::size_t n) {
    if (!error_ && n <= remaining()) [[likely]] return advance(n);
    return fail_at_end("io error: unexpected end of file");
  }

  // The next `n` bytes of a length-prefixed text or byte string, or empty
  // after failing with "io error: " when fewer remain.
  [[nodiscard]] std::span<const std::uint8_t> take_sized(std::uint64_t n) {
    if (!error_ && n <= remaining()) [[likely]] return advance(static_cast<std::size_t>(n));
    return fail_at_end("io error: ");
  }

 private:
  std::span<const std::uint8_t> advance(std::size_t n) {
    const auto bytes = input_.subspan(position_, n);
    position_ += n;
    return bytes;
  }
  // Fails with `message` (end of input) unless failed already; empty.
  std::span<const std::uint8_t> fail_at_end(const char* message);

  std::span<const std::uint8_t> input_;
  std::size_t position_ = 0;
  std::optional<DecodeError> error_;
};

// Little-endian unsigned integers, the byte order of every stored integer.
template <std::unsigned_integral T>
[[nodiscard]] constexpr T load_le(std::span<const std::uint8_t, sizeof(T)> bytes) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
  return value;
}

template <std::unsigned_integral T>
[[nodiscard]] constexpr std::array<std::uint8_t, sizeof(T)> le_bytes(T value) {
  std::array<std::uint8_t, sizeof(T)> bytes{};
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

template <std::unsigned_integral T>
void append_le(std::vector<std::uint8_t>& out, T value) {
  const auto bytes = le_bytes(value);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The bytes of a text, as they are.
[[nodiscard]] inline std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace vantoro::encoding
