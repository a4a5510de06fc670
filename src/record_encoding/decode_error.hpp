#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace vantoro::encoding {

// What went wrong in a decode, for callers that treat some failures apart
// (the legacy-entry fallback, the enum-layout texts). Set where the message
// is written; callers test it, never the text.
enum class DecodeErrorKind : std::uint8_t {
  Other,
  EndOfInput,    // the input ran out inside a value
  BadOptionTag,  // an optional value's tag byte was neither 0 nor 1
};

// A failed decode: the decoder's fixed message and its kind, held as two
// flags so that an error compares and aggregates as it always has.
struct DecodeError {
  bool end_of_input = false;
  std::string message;
  bool bad_option_tag = false;

  [[nodiscard]] DecodeErrorKind kind() const {
    if (end_of_input) return DecodeErrorKind::EndOfInput;
    return bad_option_tag ? DecodeErrorKind::BadOptionTag : DecodeErrorKind::Other;
  }
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

}  // namespace vantoro::encoding
