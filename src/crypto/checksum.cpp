#include "crypto/checksum.hpp"

#include <openssl/evp.h>

#include <cstdlib>

#if defined(__x86_64__)
#include "crypto/sha256_pair_x86.hpp"
#endif

namespace vantoro::crypto {

namespace {

// The digest, looked up once: looking it up on every call (as naming it by
// EVP_sha256() does) costs more than hashing a subkey's input.
const EVP_MD* sha256() {
  static const EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return digest;
}

// Hashing fails only when memory runs out; a key or checksum cannot be made
// up, so stop like the allocator would.
void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  require(context_ != nullptr && sha256() != nullptr && EVP_DigestInit_ex(context_, sha256(), nullptr) == 1);
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
  require(EVP_DigestUpdate(context_, bytes.data(), bytes.size()) == 1);
}

void Sha256::finish_into(std::span<std::uint8_t, 32> out) {
  require(EVP_DigestFinal_ex(context_, out.data(), nullptr) == 1);
}

void sha256_into(std::initializer_list<std::span<const std::uint8_t>> parts, std::span<std::uint8_t, 32> out) {
  Sha256 hash;
  for (auto part : parts) hash.update(part);
  hash.finish_into(out);
}

Digest calculate_checksum(std::span<const std::uint8_t> bytes) {
  Digest digest;
  sha256_into({bytes}, digest);
  return digest;
}

void calculate_checksums(std::span<const std::span<const std::uint8_t>> inputs, std::span<Digest> out) {
  std::size_t i = 0;
#if defined(__x86_64__)
  static const bool pairs = sha256_pair_available();
  if (pairs) {
    for (; i + 1 < inputs.size(); i += 2) sha256_pair(inputs[i], inputs[i + 1], out[i], out[i + 1]);
  }
#endif
  for (; i < inputs.size(); ++i) out[i] = calculate_checksum(inputs[i]);
}

}  // namespace vantoro::crypto
