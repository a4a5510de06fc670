#pragma once

// The keys of a KDBX 4 file. The password's composite key,
// SHA-256(SHA-256(password)), is transformed by the header's key derivation
// (Argon2d, Argon2id or AES-KDF); with the header's master seed the
// transformed key gives the cipher key, SHA-256(seed || transformed), and
// the HMAC base key, SHA-512(seed || transformed || 0x01), from which each
// block's HMAC key is SHA-512(index || base), the header's at index 2^64-1.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string_view>

#include "cli/failure.hpp"
#include "crypto/checksum.hpp"
#include "crypto/secret.hpp"

namespace vantoro::cli {

enum class KdbxKdfKind { Argon2d, Argon2id, AesKdf };

// A key derivation with its parameters, as the header's variant dictionary
// names them.
struct KdbxKdf {
  KdbxKdfKind kind = KdbxKdfKind::Argon2id;
  crypto::Bytes salt;             // S: Argon2's salt, or AES-KDF's AES-256 key
  std::uint64_t memory_bytes = 0;  // M (Argon2)
  std::uint64_t iterations = 0;   // I (Argon2), or R: AES-KDF's rounds
  std::uint32_t lanes = 0;        // P (Argon2)
  std::uint32_t version = 0x13;   // V (Argon2): 0x10 or 0x13
};

// The Argon2id cost write_kdbx derives its key with: the default is the one
// files are written with, lighter ones are for tests.
struct KdbxArgon2Cost {
  std::uint64_t memory_bytes = std::uint64_t{64} << 20;
  std::uint64_t iterations = 3;
  std::uint32_t lanes = 4;
};

// The transformed key of `password` (UTF-8) under `kdf`. Parameters beyond
// the reader's limits (kdbx_format.hpp) or outside the derivation's range
// are refused before any work, naming the parameter.
[[nodiscard]] std::expected<crypto::Key, Failure> transform_kdbx_key(std::string_view password, const KdbxKdf& kdf);

// The keys a file's master seed and transformed key give. Holds them until
// destroyed, then wipes them.
class KdbxKeys {
 public:
  KdbxKeys(std::span<const std::uint8_t> master_seed, const crypto::Key& transformed_key);

  [[nodiscard]] const crypto::Key& cipher_key() const { return cipher_key_; }
  // HMAC-SHA-256 of the concatenated `parts` under the key of block `index`
  // (kdbx::header_hmac_index for the header).
  [[nodiscard]] crypto::Digest hmac(std::uint64_t index,
                                    std::initializer_list<std::span<const std::uint8_t>> parts) const;

 private:
  crypto::Key cipher_key_;
  crypto::SecretBytes hmac_base_key_;
};

}  // namespace vantoro::cli
