#include "crypto/checksum.hpp"

#include <openssl/evp.h>

#include <cstdlib>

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

}  // namespace vantoro::crypto
