#pragma once

// The clear outer header of a KDBX 4 file (kdbx_format.hpp): its version,
// cipher, compression, master seed, encryption IV and key derivation. The
// public custom data and fields this reader does not know are skipped.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "cli/failure.hpp"
#include "cli/kdbx_key.hpp"
#include "crypto/secret.hpp"

namespace vantoro::cli {

enum class KdbxCipher { ChaCha20, Aes256 };

struct KdbxHeader {
  std::uint16_t minor_version = 0;
  KdbxCipher cipher = KdbxCipher::ChaCha20;
  bool compressed = true;
  crypto::Bytes master_seed;    // 32 bytes
  crypto::Bytes encryption_iv;  // 16 bytes for AES-256, 12 for ChaCha20
  KdbxKdf kdf;
};

struct KdbxHeaderRead {
  KdbxHeader header;
  std::size_t size = 0;  // the header's bytes, up to its hash
};

// Whether `file` opens with the KDBX signatures (any version).
[[nodiscard]] bool looks_like_kdbx(std::span<const std::uint8_t> file);

// Reads the header at the start of `file`, without checking its hashes.
// Fails naming the fault: not KDBX, another major version (3.1 and older
// named as unsupported), a truncated header, an unknown cipher,
// compression or key derivation, a missing or malformed field.
[[nodiscard]] std::expected<KdbxHeaderRead, Failure> read_kdbx_header(std::span<const std::uint8_t> file);

// The header's bytes, up to its hash, as read_kdbx_header reads them.
[[nodiscard]] crypto::Bytes write_kdbx_header(const KdbxHeader& header);

}  // namespace vantoro::cli
