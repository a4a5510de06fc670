#include "record_encoding/byte_reader.hpp"

namespace vantoro::encoding {

void ByteReader::fail(std::string message, DecodeErrorKind kind) {
  if (!error_) {
    error_ = DecodeError{kind == DecodeErrorKind::EndOfInput, std::move(message), kind == DecodeErrorKind::BadOptionTag};
  }
}

std::span<const std::uint8_t> ByteReader::fail_at_end(const char* message) {
  if (!error_) fail(message, DecodeErrorKind::EndOfInput);
  return {};
}

}  // namespace vantoro::encoding
