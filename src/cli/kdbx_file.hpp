#pragma once

// The KDBX 4 database file of the KeePass family (4.0 and 4.1): a clear
// outer header with its SHA-256 and HMAC-SHA-256, a key derived from the
// password (Argon2d, Argon2id or AES-KDF), then HMAC-checked blocks of
// AES-256-CBC or ChaCha20 ciphertext over gzip-compressed content: the
// inner header (the protected-value stream's cipher and key, the
// attachments) and the KeePass XML document. KDBX 3 files are read too,
// into the same content. Only a password is supported: a key file or a
// hardware key cannot be given.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "cli/failure.hpp"
#include "cli/kdbx_header.hpp"
#include "cli/kdbx_key.hpp"
#include "cli/protected_stream.hpp"
#include "crypto/secret.hpp"

namespace vantoro::cli {

// One attachment of the inner header, referenced from the XML by its
// position (<Value Ref="N"/>).
struct KdbxBinary {
  crypto::SecretBytes data;
  bool protect = false;
};

struct KdbxContent {
  InnerStreamCipher stream_cipher = InnerStreamCipher::ChaCha20;
  crypto::SecretBytes stream_key;  // 64 random bytes for ChaCha20
  std::vector<KdbxBinary> binaries;
  crypto::SecretString xml;  // protected values still masked by the stream
};

// Opens a KDBX 4 file, or a KDBX 3 one (kdbx3_file.hpp), with its password.
// Fails (ExitStatus::Failure) naming what is wrong: another version (2.x and
// older named as such), a truncated or damaged header (its SHA-256), a wrong
// password (the header's HMAC), a damaged block (its HMAC), the cipher's
// padding, gzip, the inner header, sizes beyond the file. Declared sizes and the key derivation's
// cost are bounded before anything is allocated or derived
// (kdbx_format.hpp); the content is refused past 1 GiB, or past 64 times
// its compressed size once beyond 64 MiB.
[[nodiscard]] std::expected<KdbxContent, Failure> read_kdbx(std::span<const std::uint8_t> file,
                                                            std::string_view password);

// A KDBX 4.1 file of `content` under `password`: Argon2id at `cost` (64 MiB,
// 3 passes, 4 lanes unless a test asks for less), a fresh salt, master seed
// and IV, `cipher`, gzip. `content.stream_key` is the key its XML's
// protected values were masked with. Fails only when the key derivation
// finds too little memory.
[[nodiscard]] std::expected<crypto::Bytes, Failure> write_kdbx(const KdbxContent& content, std::string_view password,
                                                               KdbxCipher cipher, const KdbxArgon2Cost& cost = {});

}  // namespace vantoro::cli
