#pragma once

// gzip (RFC 1952) over whole buffers in memory, for content that holds
// secrets: neither direction leaves an unwiped copy behind.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "crypto/secret.hpp"

namespace vantoro::cli {

// One gzip member holding `bytes`, at zlib's default level.
[[nodiscard]] crypto::SecretBytes gzip_compress(std::span<const std::uint8_t> bytes);

// The bytes of the gzip member `compressed` starts with, refused when there
// would be more than `max_size` of them; nothing that size is allocated
// before the data is known to hold it. Fails with why: not gzip, damaged,
// ending early, or too large.
[[nodiscard]] std::expected<crypto::SecretBytes, std::string> gzip_decompress(std::span<const std::uint8_t> compressed,
                                                                              std::uint64_t max_size);

}  // namespace vantoro::cli
