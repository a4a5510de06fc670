/*
 * Turns a password into the keys of a KDBX 4 file. The password is hashed twice into a composite
 * key, and Argon2 or AES-KDF then transforms it under the header's parameters. KdbxKeys combines
 * the transformed key with the master seed into the payload's cipher key and a base key for
 * per-block HMACs, so transform_kdbx_key has to run first. File-supplied limits are checked before
 * any derivation work starts, and OpenSSL failures abort through require.
 */
#include "cli/kdbx_key.hpp"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <thread>

#include "cli/kdbx_format.hpp"
#include "crypto/argon2id.hpp"
#include "record_encoding/byte_reader.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

// OpenSSL fails here only when memory runs out: a key cannot be made up, so
// stop like the allocator would.
void require(bool ok) {
  if (!ok) std::abort();
}

// The parts are hashed as one concatenated input, so {a, b} gives SHA-512(a || b) with no
// separator. The context is freed only on the success path, because any failure aborts.
void sha512_into(std::initializer_list<std::span<const std::uint8_t>> parts, std::span<std::uint8_t, 64> out) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  require(context != nullptr && EVP_DigestInit_ex(context, EVP_sha512(), nullptr) == 1);
  for (auto part : parts) require(EVP_DigestUpdate(context, part.data(), part.size()) == 1);
  require(EVP_DigestFinal_ex(context, out.data(), nullptr) == 1);
  EVP_MD_CTX_free(context);
}

// With the password as the only key component, the composite key is SHA-256 of that one component
// hash. That is why there are two rounds of SHA-256 over the UTF-8 bytes.
crypto::Key composite_key(std::string_view password) {
  crypto::Key hashed;
  crypto::sha256_into({encoding::text_bytes(password)}, hashed.writable_bytes());
  crypto::Key composite;
  crypto::sha256_into({hashed.bytes()}, composite.writable_bytes());
  return composite;
}

// The shift truncates, so 100 MiB plus 5 bytes reports as 100.
std::uint64_t mebibytes(std::uint64_t bytes) { return bytes >> 20; }

std::expected<crypto::Key, Failure> argon2(const crypto::Key& composite, const KdbxKdf& kdf) {
  // Memory is bounded on its own first. Iterations are then checked against memory by dividing the
  // work budget instead of multiplying, so a huge declared pass count cannot overflow the product.
  // Memory under 8 KiB counts as 8 KiB, so declaring 1 KiB allows only as many passes as 8 KiB
  // would.
  if (kdf.memory_bytes > kdbx::max_argon2_memory) {
    return kdbx::error(
        text::fill_text("the KDBX key derivation asks for {} MiB of memory, more than the {} MiB allowed",
                        mebibytes(kdf.memory_bytes), mebibytes(kdbx::max_argon2_memory)));
  }
  // Argon2 works on at least 8 KiB, however little the file declares.
  if (kdf.iterations > kdbx::max_argon2_work / std::max<std::uint64_t>(kdf.memory_bytes, 8192)) {
    return kdbx::error(text::fill_text("the KDBX key derivation asks for {} passes over {} MiB, more work than allowed",
                                       kdf.iterations, mebibytes(kdf.memory_bytes)));
  }
  // Only the two versions libargon2 accepts, 0x10 and 0x13, pass; the message gives them in
  // decimal.
  if (kdf.version != ARGON2_VERSION_10 && kdf.version != ARGON2_VERSION_13) {
    return kdbx::error(text::fill_text("the KDBX key derivation names Argon2 version {}, not 16 or 19", kdf.version));
  }
  crypto::Key transformed;
  // Threads never exceed the lanes or the reported cores. hardware_concurrency may report 0, hence
  // the inner max. A lane count of 0 still gives one thread, and the lane count itself is left to
  // the derivation's own checks.
  const std::uint32_t threads = std::clamp(kdf.lanes, 1u, std::max(1u, std::thread::hardware_concurrency()));
  // Argon2id 1.3 as the vault's own key is derived, by the faster
  // implementation; libargon2 does the rest, and names what it refuses.
  if (kdf.kind == KdbxKdfKind::Argon2id && kdf.version == ARGON2_VERSION_13) {
    // Memory is passed as KiB, truncated: 64 MiB becomes 65536 KiB, and 1500 bytes becomes 1 KiB.
    const crypto::Argon2idCost cost{.memory_kib = static_cast<std::uint32_t>(kdf.memory_bytes / 1024),
                                    .passes = static_cast<std::uint32_t>(kdf.iterations),
                                    .lanes = kdf.lanes};
    // When the faster path declines, the libargon2 call below runs the same derivation and reports
    // why it was refused.
    if (crypto::argon2id(composite.bytes(), kdf.salt, cost, threads, transformed.writable_bytes())) return transformed;
  }
  // Zero-initialised so that every field not set below (secret, associated data, allocator
  // callbacks) stays empty.
  argon2_context context{};
  context.out = transformed.writable_bytes().data();
  context.outlen = static_cast<std::uint32_t>(transformed.bytes().size());
  // libargon2 only reads the password and salt (no clear-password flag set).
  context.pwd = const_cast<std::uint8_t*>(composite.bytes().data());
  context.pwdlen = static_cast<std::uint32_t>(composite.bytes().size());
  context.salt = const_cast<std::uint8_t*>(kdf.salt.data());
  context.saltlen = static_cast<std::uint32_t>(kdf.salt.size());
  context.t_cost = static_cast<std::uint32_t>(kdf.iterations);
  context.m_cost = static_cast<std::uint32_t>(kdf.memory_bytes / 1024);
  context.lanes = kdf.lanes;
  context.threads = threads;
  context.version = kdf.version;
  context.flags = ARGON2_DEFAULT_FLAGS;
  // Only the Argon2 kinds reach here, so anything other than Argon2d runs as Argon2id.
  const int status = argon2_ctx(&context, kdf.kind == KdbxKdfKind::Argon2d ? Argon2_d : Argon2_id);
  if (status == ARGON2_MEMORY_ALLOCATION_ERROR) {
    return kdbx::error(text::fill_text("not enough memory for the KDBX key derivation ({} MiB)",
                                       mebibytes(kdf.memory_bytes)));
  }
  if (status != ARGON2_OK) {
    return kdbx::error(text::fill_text("the KDBX key derivation's Argon2 parameters are invalid: {}",
                                       std::string(argon2_error_message(status))));
  }
  return transformed;
}

// AES-256-ECB of the composite key's two halves, `rounds` times, then SHA-256.
std::expected<crypto::Key, Failure> aes_kdf(crypto::Key composite, const KdbxKdf& kdf) {
  // The salt serves as the AES-256 key, so anything but 32 bytes is refused before the cipher is
  // set up.
  if (kdf.salt.size() != 32) {
    return kdbx::error(text::fill_text("the KDBX AES-KDF key (S) is {} bytes long, not 32", kdf.salt.size()));
  }
  if (kdf.iterations > kdbx::max_aes_kdf_rounds) {
    return kdbx::error(text::fill_text("the KDBX key derivation asks for {} AES-KDF rounds, more than the {} allowed",
                                       kdf.iterations, kdbx::max_aes_kdf_rounds));
  }
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // Padding is off, so each update over the 32-byte composite encrypts exactly its two 16-byte
  // halves as independent ECB blocks and emits no trailing block.
  require(context != nullptr &&
          EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr, kdf.salt.data(), nullptr) == 1 &&
          EVP_CIPHER_CTX_set_padding(context, 0) == 1);
  // composite is taken by value, so encrypting it in place never alters the caller's key. With
  // zero rounds the result is just SHA-256 of the composite.
  const auto block = composite.writable_bytes();
  int written = 0;
  for (std::uint64_t round = 0; round < kdf.iterations; ++round) {
    require(EVP_EncryptUpdate(context, block.data(), &written, block.data(), static_cast<int>(block.size())) == 1);
  }
  EVP_CIPHER_CTX_free(context);
  crypto::Key transformed;
  crypto::sha256_into({composite.bytes()}, transformed.writable_bytes());
  return transformed;
}

}  // namespace

// Every kind other than AesKdf is an Argon2 variant and goes to argon2.
std::expected<crypto::Key, Failure> transform_kdbx_key(std::string_view password, const KdbxKdf& kdf) {
  const crypto::Key composite = composite_key(password);
  return kdf.kind == KdbxKdfKind::AesKdf ? aes_kdf(composite, kdf) : argon2(composite, kdf);
}

// The base key gets its 64 bytes up front so the fixed-extent first<64>() view fits the SHA-512
// output. The trailing 0x01 keeps its input distinct from the cipher key's.
KdbxKeys::KdbxKeys(std::span<const std::uint8_t> master_seed, const crypto::Key& transformed_key)
    : hmac_base_key_(64) {
  static constexpr std::array<std::uint8_t, 1> hmac_suffix = {1};
  crypto::sha256_into({master_seed, transformed_key.bytes()}, cipher_key_.writable_bytes());
  sha512_into({master_seed, transformed_key.bytes(), hmac_suffix}, hmac_base_key_.span().first<64>());
}

// Each block's key is SHA-512 of the index as 8 little-endian bytes followed by the base key, so
// every index gets its own key. That key is wiped as soon as the MAC context has taken it.
crypto::Digest KdbxKeys::hmac(std::uint64_t index, std::initializer_list<std::span<const std::uint8_t>> parts) const {
  // Fetched once for the process and kept. If the fetch fails, context stays null and require
  // aborts.
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  std::array<std::uint8_t, 64> key;
  sha512_into({encoding::le_bytes(index), hmac_base_key_.span()}, key);
  // A writable array, because OSSL_PARAM_construct_utf8_string takes a non-const char pointer.
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                               OSSL_PARAM_construct_end()};
  EVP_MAC_CTX* context = mac == nullptr ? nullptr : EVP_MAC_CTX_new(mac);
  require(context != nullptr && EVP_MAC_init(context, key.data(), key.size(), params) == 1);
  crypto::wipe(key);
  for (auto part : parts) require(EVP_MAC_update(context, part.data(), part.size()) == 1);
  crypto::Digest out;
  std::size_t length = 0;
  require(EVP_MAC_final(context, out.data(), &length, out.size()) == 1);
  EVP_MAC_CTX_free(context);
  return out;
}

}  // namespace vantoro::cli
