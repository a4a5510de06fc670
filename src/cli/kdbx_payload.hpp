#pragma once

// The encrypted payload of a KDBX file, either version: the header's cipher
// under the cipher key, and gzip when the header says so.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "cli/failure.hpp"
#include "cli/kdbx_header.hpp"
#include "crypto/secret.hpp"

namespace vantoro::cli {

enum class CipherDirection {
  Encrypt,
  Decrypt,
  // Whole cipher blocks from the start of a ciphertext, their padding left
  // unchecked: the start of the payload before the rest is decrypted.
  DecryptStart,
};

// AES-256-CBC with PKCS#7 padding, or ChaCha20 from block 0 with the IV as
// its 96-bit nonce, over `input`. Nothing when the padding is wrong, which
// only decrypting all of it can find.
[[nodiscard]] std::optional<crypto::SecretBytes> apply_kdbx_cipher(const KdbxHeader& header, const crypto::Key& key,
                                                                   std::span<const std::uint8_t> input,
                                                                   CipherDirection direction);

// The gzip-compressed content `compressed` holds, refused past 1 GiB, or
// past 64 times its compressed size once beyond 64 MiB.
[[nodiscard]] std::expected<crypto::SecretBytes, Failure> decompress_kdbx_content(
    std::span<const std::uint8_t> compressed);

}  // namespace vantoro::cli
