#pragma once

// The clear outer header of a KDBX file (kdbx_format.hpp): its version,
// cipher, compression, master seed, encryption IV and key derivation, and in
// KDBX 3 the protected-value stream and the payload's start bytes. The
// comment, the public custom data and fields this reader does not know are
// skipped.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "cli/failure.hpp"
#include "cli/kdbx_key.hpp"
#include "cli/protected_stream.hpp"
#include "crypto/secret.hpp"

namespace vantoro::cli {

enum class KdbxCipher { ChaCha20, Aes256 };

struct KdbxHeader {
  std::uint16_t major_version = 4;  // 3 or 4
  std::uint16_t minor_version = 0;
  KdbxCipher cipher = KdbxCipher::ChaCha20;
  bool compressed = true;
  crypto::Bytes master_seed;    // 32 bytes
  crypto::Bytes encryption_iv;  // 16 bytes for AES-256, 12 for ChaCha20
  KdbxKdf kdf;  // KDBX 3: AES-KDF, its key the transform seed
  // KDBX 3 only (KDBX 4 keeps the stream in its inner header): the stream
  // masking protected values, and the payload's first bytes, which only the
  // right key decrypts to.
  InnerStreamCipher stream_cipher = InnerStreamCipher::Salsa20;
  crypto::Bytes stream_key;
  crypto::Bytes stream_start_bytes;  // 32 bytes
};

struct KdbxHeaderRead {
  KdbxHeader header;
  std::size_t size = 0;  // the header's bytes, up to its hash (KDBX 4) or payload (KDBX 3)
};

// Whether `file` opens with the KDBX signatures (any version).
[[nodiscard]] bool looks_like_kdbx(std::span<const std::uint8_t> file);

// Reads the header at the start of `file`, KDBX 3 or 4, without checking
// its hashes. Fails naming the fault: not KDBX, another major version (2.x
// named as unsupported), a truncated header, an unknown cipher, compression,
// key derivation or stream cipher, a missing or malformed field.
[[nodiscard]] std::expected<KdbxHeaderRead, Failure> read_kdbx_header(std::span<const std::uint8_t> file);

// The stream cipher a 4-byte id names (KDBX 3's header, KDBX 4's inner
// header); refused unless Salsa20 or ChaCha20.
[[nodiscard]] std::expected<InnerStreamCipher, Failure> read_inner_stream_cipher(std::span<const std::uint8_t> id);

// The bytes of a KDBX 4 header, up to its hash, as read_kdbx_header reads
// them.
[[nodiscard]] crypto::Bytes write_kdbx_header(const KdbxHeader& header);

}  // namespace vantoro::cli
