/*
 * Encrypts or decrypts a KDBX payload with the header's cipher under the cipher key. It also
 * gunzips the decrypted content, under a size limit that grows with the compressed size.
 */
#include "cli/kdbx_payload.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "cli/gzip.hpp"
#include "cli/kdbx_format.hpp"

namespace vantoro::cli {
namespace {

// The decompressed content's limit: far beyond what XML and attachments
// compress to, short of what a small crafted file could make us allocate.
std::uint64_t content_limit(std::size_t compressed_size) {
  // The limit is the ratio times the compressed size, kept between the floor and the maximum. For
  // example, 100 KiB compressed allows 64 MiB and 10 MiB allows 640 MiB, while 20 MiB would allow
  // 1280 MiB and is capped at 1 GiB.
  const std::uint64_t by_ratio = std::max(kdbx::content_ratio_floor, kdbx::max_content_ratio * compressed_size);
  return std::min(kdbx::max_content_size, by_ratio);
}

}  // namespace

std::optional<crypto::SecretBytes> apply_kdbx_cipher(const KdbxHeader& header, const crypto::Key& key,
                                                     std::span<const std::uint8_t> input, CipherDirection direction) {
  std::array<std::uint8_t, 16> iv{};
  const bool aes = header.cipher == KdbxCipher::Aes256;
  // AES takes the IV as all 16 bytes. OpenSSL's ChaCha20 IV is a 4-byte block counter followed by
  // the 12-byte nonce, so the header's IV goes after four zero bytes.
  std::ranges::copy(header.encryption_iv, aes ? iv.begin() : iv.begin() + 4);  // ChaCha20: counter 0, then nonce
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // Padding is switched off only for DecryptStart, where the input stops mid-payload and its last
  // block holds no padding.
  if (context == nullptr ||
      EVP_CipherInit_ex(context, aes ? EVP_aes_256_cbc() : EVP_chacha20(), nullptr, key.bytes().data(), iv.data(),
                        direction == CipherDirection::Encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, direction == CipherDirection::DecryptStart ? 0 : 1) != 1) {
    std::abort();  // only when memory runs out
  }
  // The 16 spare bytes hold the extra PKCS#7 block that encrypting adds; decrypting never outputs
  // more than it reads.
  crypto::SecretBytes out(input.size() + 16);
  std::size_t produced = 0;
  bool ok = true;
  // The input is fed in pieces of written_block_size, so each int length handed to OpenSSL is a
  // piece's, not the whole input's. A failed piece ends the loop.
  for (std::size_t offset = 0; ok && offset < input.size(); offset += kdbx::written_block_size) {
    const auto piece = input.subspan(offset, std::min(kdbx::written_block_size, input.size() - offset));
    int written = 0;
    ok = EVP_CipherUpdate(context, out.data() + produced, &written, piece.data(), static_cast<int>(piece.size())) == 1;
    produced += static_cast<std::size_t>(written);
  }
  int written = 0;
  // CBC decryption checks the padding here, so bad padding, or a partial block left with padding
  // off, yields nothing.
  ok = ok && EVP_CipherFinal_ex(context, out.data() + produced, &written) == 1;
  EVP_CIPHER_CTX_free(context);
  if (!ok) return std::nullopt;
  // Trimmed to what was actually produced: ciphertext plus padding when encrypting, or the
  // plaintext without its padding when decrypting.
  out.shrink(produced + static_cast<std::size_t>(written));
  return out;
}

std::expected<crypto::SecretBytes, Failure> decompress_kdbx_content(std::span<const std::uint8_t> compressed) {
  auto content = gzip_decompress(compressed, content_limit(compressed.size()));
  if (!content) return kdbx::error("the KDBX content is not valid gzip: " + content.error());
  return std::move(*content);
}

}  // namespace vantoro::cli
