#include "record_encoding/codec.hpp"

#include "text/utf8.hpp"

namespace vantoro::encoding {
namespace {

// "invalid utf-8 sequence of {} bytes from index {}" or "incomplete utf-8
// byte sequence from index {}".
std::string describe(const text::Utf8Failure& failure) {
  const auto index = std::to_string(failure.valid_up_to);
  if (!failure.invalid_length) return "incomplete utf-8 byte sequence from index " + index;
  return "invalid utf-8 sequence of " + std::to_string(*failure.invalid_length) + " bytes from index " + index;
}

}  // namespace

void read_variant_index(ByteReader& in, std::uint32_t count, std::uint32_t& index) {
  read(in, index);
  if (in.ok() && index >= count) {
    in.fail("invalid value: integer `" + std::to_string(index) + "`, expected variant index 0 <= i < " + std::to_string(count));
  }
}

bool read_option_tag(ByteReader& in) {
  auto tag = in.take_fixed(1);
  if (tag.empty()) return false;
  if (tag[0] > 1) {
    in.fail("tag for enum is not valid, found " + std::to_string(tag[0]), DecodeErrorKind::BadOptionTag);
    return false;
  }
  return tag[0] == 1;
}

std::string_view read_text_view(ByteReader& in) {
  std::uint64_t length = 0;
  read(in, length);
  auto bytes = in.take_sized(length);
  if (!in.ok()) return {};
  if (auto failure = text::find_utf8_failure(bytes)) {
    in.fail("string is not valid utf8: " + describe(*failure));
    return {};
  }
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace vantoro::encoding
