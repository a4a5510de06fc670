#include "crypto/seal.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <climits>
#include <memory>

#include "crypto/random.hpp"

namespace vantoro::crypto {

namespace {

// NIST SP 800-38D: at most 2^39 - 256 bits of plaintext under one nonce.
constexpr std::uint64_t max_plaintext_length = (std::uint64_t{1} << 36) - 32;

constexpr std::string_view nonce_length_text = "Invalid AES-GCM nonce (12 bytes required)";

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// The cipher, looked up once: looking it up on every call (as naming it by
// EVP_aes_256_gcm() does) costs as much as opening a small record.
const EVP_CIPHER* aes_256_gcm() {
  static const EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return cipher;
}

// A fresh AES-256-GCM context keyed for one call: the key schedule is never
// kept between calls. Empty when OpenSSL fails (out of memory).
CipherCtx gcm_context(bool encrypt, const Key& key, std::span<const std::uint8_t, nonce_length> nonce) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || aes_256_gcm() == nullptr ||
      EVP_CipherInit_ex(ctx.get(), aes_256_gcm(), nullptr, key.bytes().data(), nonce.data(), encrypt ? 1 : 0) != 1) {
    return nullptr;
  }
  return ctx;
}

// EVP_CipherUpdate over `in` into `out` (same length), in int-sized pieces.
bool cipher_update(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> in, std::uint8_t* out) {
  while (!in.empty()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(in.size(), INT_MAX / 2));
    int written = 0;
    if (EVP_CipherUpdate(ctx, out, &written, in.data(), chunk) != 1 || written != chunk) return false;
    in = in.subspan(static_cast<std::size_t>(chunk));
    out += chunk;
  }
  return true;
}

bool cipher_final(EVP_CIPHER_CTX* ctx) {
  std::uint8_t none[16];  // GCM is a stream mode: Final writes nothing
  int written = 0;
  return EVP_CipherFinal_ex(ctx, none, &written) == 1 && written == 0;
}

// Ends a sealing and writes its tag (16 bytes) to `tag`.
bool gcm_tag(EVP_CIPHER_CTX* ctx, std::uint8_t* tag) {
  return cipher_final(ctx) && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int{tag_length}, tag) == 1;
}

// Writes ciphertext || tag (plaintext length + 16 bytes) to `out`.
bool gcm_seal(std::span<const std::uint8_t> plaintext, const Key& key, const Nonce& nonce, std::uint8_t* out) {
  if (plaintext.size() > max_plaintext_length) return false;
  auto ctx = gcm_context(true, key, nonce);
  return ctx && cipher_update(ctx.get(), plaintext, out) && gcm_tag(ctx.get(), out + plaintext.size());
}

// Decrypts ciphertext || tag into `out` (the ciphertext's length; it may
// be where the ciphertext is) and checks the tag, which Final compares in
// constant time.
bool gcm_open(const Key& key, std::span<const std::uint8_t, nonce_length> nonce,
              std::span<const std::uint8_t> ciphertext_and_tag, std::uint8_t* out) {
  const auto ciphertext = ciphertext_and_tag.first(ciphertext_and_tag.size() - tag_length);
  // OpenSSL takes the expected tag through a non-const pointer but only reads it.
  auto* tag = const_cast<std::uint8_t*>(ciphertext_and_tag.last(tag_length).data());
  auto ctx = gcm_context(false, key, nonce);
  return ctx && cipher_update(ctx.get(), ciphertext, out) &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int{tag_length}, tag) == 1 && cipher_final(ctx.get());
}

std::unexpected<AppError> aead_failure(CryptoError kind) { return fail(kind, std::string(aead_failure_text)); }

}  // namespace

// Nonces are 96 random bits drawn fresh for every seal and never derived from
// a counter or from the data. Every seal uses its own draw, so with a
// per-thread DRBG seeded from the OS two seals under one key repeat a nonce
// only by chance (about 2^-96 per pair), far below any realistic number of
// records ever sealed under one subkey.
Nonce fresh_nonce() { return random_array<nonce_length>(); }

Result<Bytes> encrypt_aes256_gcm(std::span<const std::uint8_t> plaintext, const Key& key, const Nonce& nonce) {
  Bytes out(plaintext.size() + tag_length);
  if (!gcm_seal(plaintext, key, nonce, out.data())) return aead_failure(CryptoError::EncryptionError);
  return out;
}

Result<SecretBytes> decrypt_aes256_gcm(std::span<const std::uint8_t> ciphertext_and_tag, const Key& key,
                                       std::span<const std::uint8_t> nonce) {
  if (nonce.size() != nonce_length) return fail(CryptoError::DecryptionError, std::string(nonce_length_text));
  if (ciphertext_and_tag.size() < tag_length) return aead_failure(CryptoError::DecryptionError);

  SecretBytes plaintext(ciphertext_and_tag.size() - tag_length);
  // On a mismatch the decrypted bytes are wiped with `plaintext` and never
  // returned.
  if (!gcm_open(key, nonce.first<nonce_length>(), ciphertext_and_tag, plaintext.data())) {
    return aead_failure(CryptoError::DecryptionError);
  }
  return plaintext;
}

Result<Bytes> seal_blob(const Key& key, std::span<const std::uint8_t> plaintext) {
  const Nonce nonce = fresh_nonce();
  Bytes blob(nonce_length + plaintext.size() + tag_length);
  std::copy(nonce.begin(), nonce.end(), blob.begin());
  if (!gcm_seal(plaintext, key, nonce, blob.data() + nonce_length)) return aead_failure(CryptoError::EncryptionError);
  return blob;
}

void BlobSealer::ContextFree::operator()(evp_cipher_ctx_st* context) const { EVP_CIPHER_CTX_free(context); }

Result<BlobSealer> BlobSealer::start(const Key& key) {
  const Nonce nonce = fresh_nonce();
  auto context = gcm_context(true, key, nonce);
  if (!context) return aead_failure(CryptoError::EncryptionError);
  return BlobSealer(context.release(), nonce);
}

Result<void> BlobSealer::seal(std::span<std::uint8_t> piece) {
  sealed_ += piece.size();
  if (sealed_ > max_plaintext_length || !cipher_update(context_.get(), piece, piece.data())) {
    return aead_failure(CryptoError::EncryptionError);
  }
  return {};
}

Result<std::array<std::uint8_t, tag_length>> BlobSealer::finish() {
  std::array<std::uint8_t, tag_length> tag{};
  if (!gcm_tag(context_.get(), tag.data())) return aead_failure(CryptoError::EncryptionError);
  return tag;
}

Result<void> check_blob_length(std::span<const std::uint8_t> blob, std::string_view too_short_text) {
  if (blob.size() < nonce_length) return fail(FormatError::DeserializationError, std::string(too_short_text));
  return {};
}

Result<SecretBytes> open_blob(const Key& key, std::span<const std::uint8_t> blob) {
  const auto nonce = blob.first(std::min(blob.size(), nonce_length));
  return decrypt_aes256_gcm(blob.subspan(nonce.size()), key, nonce);
}

Result<SecretBytes> open_blob(const Key& key, Bytes&& blob) {
  SecretBytes opened(std::move(blob));
  auto plaintext = open_blob_in_place(key, opened.span());
  if (!plaintext) return std::unexpected(std::move(plaintext.error()));
  std::memmove(opened.data(), plaintext->data(), plaintext->size());
  opened.shrink(plaintext->size());
  return opened;
}

Result<std::span<std::uint8_t>> open_blob_in_place(const Key& key, std::span<std::uint8_t> blob) {
  if (blob.size() < nonce_length + tag_length) {
    return std::unexpected(std::move(open_blob(key, std::span<const std::uint8_t>(blob)).error()));
  }
  const auto nonce = std::span<const std::uint8_t>(blob).first<nonce_length>();
  const auto sealed = blob.subspan(nonce_length);
  if (!gcm_open(key, nonce, sealed, sealed.data())) {
    wipe(sealed);
    return aead_failure(CryptoError::DecryptionError);
  }
  return sealed.first(sealed.size() - tag_length);
}

}  // namespace vantoro::crypto
