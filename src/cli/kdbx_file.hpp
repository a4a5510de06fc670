#pragma once

// The KDBX 4 database file of the KeePass family (4.0 and 4.1): a clear
// outer header with its SHA-256 and HMAC-SHA-256, a key derived from the
// password (Argon2d, Argon2id or AES-KDF), then HMAC-checked blocks of
// AES-256-CBC or ChaCha20 ciphertext over gzip-compressed content: the
// inner header (the protected-value stream's cipher and key, the
// attachments) and the KeePass XML document. Only a password is supported:
// a key file or a hardware key cannot be given.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "cli/failure.hpp"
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

enum class KdbxCipher { ChaCha20, Aes256 };

// Whether `file` opens with the KDBX signatures (any version).
[[nodiscard]] bool looks_like_kdbx(std::span<const std::uint8_t> file);

// Opens a KDBX 4 file with its password. Fails (ExitStatus::Failure) naming
// what is wrong: another version (KDBX 3.1 and older named as such), a
// truncated or damaged header, a wrong password (the header's HMAC), a
// damaged block (its HMAC), gzip or sizes beyond the file; declared sizes
// are bounded before anything is allocated.
[[nodiscard]] std::expected<KdbxContent, Failure> read_kdbx(std::span<const std::uint8_t> file,
                                                            std::string_view password);

// A KDBX 4 file of `content` under `password`: Argon2id at 64 MiB, 3
// passes, 4 lanes, a fresh salt and seeds, `cipher`, gzip.
[[nodiscard]] crypto::Bytes write_kdbx(const KdbxContent& content, std::string_view password, KdbxCipher cipher);

}  // namespace vantoro::cli
