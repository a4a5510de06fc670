#include "record_encoding/byte_reader.hpp"

namespace vantoro::encoding {

void ByteReader::fail(std::string message, DecodeErrorKind kind) {
  if (!error_) {
    error_ = DecodeError{kind == DecodeErrorKind::EndOfInput, std::move(message), kind == DecodeErrorKind::BadOptionTag};
  }
}

std::span<const std::uint8_t> ByteReader::take_fixed(std::size_t n) {
  if (error_) return {};
  if (n > remaining()) {
    fail("io error: unexpected end of file", DecodeErrorKind::EndOfInput);
    return {};
  }
  auto bytes = input_.subspan(position_, n);
  position_ += n;
  return bytes;
}

std::span<const std::uint8_t> ByteReader::take_sized(std::uint64_t n) {
  if (error_) return {};
  if (n > remaining()) {
    fail("io error: ", DecodeErrorKind::EndOfInput);
    return {};
  }
  auto bytes = input_.subspan(position_, static_cast<std::size_t>(n));
  position_ += static_cast<std::size_t>(n);
  return bytes;
}

}  // namespace vantoro::encoding
