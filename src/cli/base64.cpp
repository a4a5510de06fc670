/*
 * Converts between raw bytes and padded base64 with OpenSSL's block encoder and decoder, sizing
 * each buffer from the input length and trimming it afterwards.
 */
#include "cli/base64.hpp"

#include <openssl/evp.h>

namespace vantoro::cli {

std::string base64_of(std::string_view bytes) {
  // Each 3 input bytes, rounded up, become 4 characters; for example, 5 bytes give 8.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::optional<std::string> bytes_of_base64(std::string_view text) {
  // The decoder needs whole 4-character groups, so other lengths are refused.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(3 * (text.size() / 4), '\0');
  const int written =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  // A negative count means the text held a character outside base64.
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as bytes.
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  // For example, "QQ==" counts 3 bytes, and minus 2 padding gives 1.
  out.resize(static_cast<std::size_t>(written) - padding);
  return out;
}

}  // namespace vantoro::cli
