#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "crypto/secret.hpp"
#include "error/app_error.hpp"

struct evp_cipher_ctx_st;

namespace vantoro::crypto {

// A sealed blob: 12-byte nonce || AES-256-GCM ciphertext || 16-byte tag, no
// associated data, so a blob is always plaintext length + 28 bytes.
inline constexpr std::size_t nonce_length = 12;
inline constexpr std::size_t tag_length = 16;
inline constexpr std::size_t min_blob_length = nonce_length + tag_length;

using Nonce = std::array<std::uint8_t, nonce_length>;

// 12 fresh bytes from the secure random source; the only source of nonces.
[[nodiscard]] Nonce fresh_nonce();

// Ciphertext || tag (plaintext length + 16 bytes); the caller puts the nonce
// in front. Fails only beyond the GCM size limit: CryptoError::EncryptionError.
[[nodiscard]] Result<Bytes> encrypt_aes256_gcm(std::span<const std::uint8_t> plaintext, const Key& key,
                                               const Nonce& nonce);

// The plaintext of `ciphertext_and_tag` (a blob without its first 12 bytes).
//   nonce not 12 bytes -> CryptoError::DecryptionError("Invalid AES-GCM nonce (12 bytes required)")
//   shorter than a tag, or the tag does not verify (changed bytes, wrong key)
//                      -> CryptoError::DecryptionError(aead_failure_text); no plaintext is released
[[nodiscard]] Result<SecretBytes> decrypt_aes256_gcm(std::span<const std::uint8_t> ciphertext_and_tag,
                                                     const Key& key, std::span<const std::uint8_t> nonce);

// The detail text of a failed authenticated encryption or decryption.
inline constexpr std::string_view aead_failure_text = "authenticated encryption failed";

// fresh_nonce, encrypt_aes256_gcm, then nonce || result.
[[nodiscard]] Result<Bytes> seal_blob(const Key& key, std::span<const std::uint8_t> plaintext);

// Seals one blob whose plaintext comes in pieces, so that a large record is
// never held whole: nonce(), then each piece encrypted where it lies, then
// finish()'s tag make the blob seal_blob gives for the pieces put together.
class BlobSealer {
 public:
  // A fresh nonce and a context keyed for this blob only.
  [[nodiscard]] static Result<BlobSealer> start(const Key& key);

  [[nodiscard]] const Nonce& nonce() const { return nonce_; }
  // Encrypts the next piece in place (CryptoError::EncryptionError past the
  // GCM size limit).
  [[nodiscard]] Result<void> seal(std::span<std::uint8_t> piece);
  // The tag, once every piece is sealed.
  [[nodiscard]] Result<std::array<std::uint8_t, tag_length>> finish();

 private:
  struct ContextFree {
    void operator()(evp_cipher_ctx_st* context) const;
  };
  BlobSealer(evp_cipher_ctx_st* context, const Nonce& nonce) : context_(context), nonce_(nonce) {}

  std::unique_ptr<evp_cipher_ctx_st, ContextFree> context_;
  Nonce nonce_;
  std::uint64_t sealed_ = 0;
};

// The first check of every opening site, before any key is derived: a blob under 12
// bytes fails with FormatError::DeserializationError(too_short_text), e.g.
// "Journal block too short".
[[nodiscard]] Result<void> check_blob_length(std::span<const std::uint8_t> blob, std::string_view too_short_text);

// The opening itself, once the key is derived: decrypt_aes256_gcm(blob[12..], key, blob[0..12]).
// A blob under 12 bytes gives decrypt_aes256_gcm's nonce error, so callers
// run check_blob_length first.
[[nodiscard]] Result<SecretBytes> open_blob(const Key& key, std::span<const std::uint8_t> blob);
// The same, opened where it lies: the blob's buffer becomes the plaintext's,
// so a large blob never needs a second buffer its size. Wiped when it does
// not open.
[[nodiscard]] Result<SecretBytes> open_blob(const Key& key, Bytes&& blob);
// The same in a buffer the caller keeps: the plaintext is the part of `blob`
// returned, for the caller to wipe. Wiped when it does not open.
[[nodiscard]] Result<std::span<std::uint8_t>> open_blob_in_place(const Key& key, std::span<std::uint8_t> blob);

}  // namespace vantoro::crypto
