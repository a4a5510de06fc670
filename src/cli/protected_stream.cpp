/*
 * Produces the key stream for protected values in one of two ciphers, chosen at construction.
 * Salsa20 is implemented here over a 16-word state, and ChaCha20 is delegated to an OpenSSL cipher
 * context. Both keep their position between apply calls, so successive values continue one stream
 * instead of each restarting it. Key material derived from the stream key is wiped once it has
 * been loaded.
 */
#include "cli/protected_stream.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

#include "crypto/secret.hpp"

namespace vantoro::cli {
namespace {

// Salsa20/20 with a 64-bit nonce and block counter, which OpenSSL lacks.
class Salsa20 {
 public:
  // Key words fill positions 1–4 and 11–14 and the nonce fills 6–7. Words 8–9 are the 64-bit block
  // counter, which starts at zero.
  Salsa20(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 8> nonce) {
    state_ = {0x61707865, 0, 0, 0, 0, 0x3320646e, 0, 0, 0, 0, 0x79622d32, 0, 0, 0, 0, 0x6b206574};
    for (int i = 0; i < 4; ++i) {
      state_[1 + i] = load(key.subspan(4 * i).first<4>());
      state_[11 + i] = load(key.subspan(16 + 4 * i).first<4>());
    }
    state_[6] = load(nonce.first<4>());
    state_[7] = load(nonce.subspan<4>());
  }
  Salsa20(const Salsa20&) = delete;
  Salsa20& operator=(const Salsa20&) = delete;
  ~Salsa20() {
    crypto::wipe({reinterpret_cast<std::uint8_t*>(state_.data()), sizeof state_});
    crypto::wipe(block_);
  }

  // The position carries across calls. For example, a 100-byte call uses all of block 0 and 36
  // bytes of block 1, and the next call starts at byte 36 of block 1.
  void apply(std::span<std::uint8_t> bytes) {
    for (std::uint8_t& byte : bytes) {
      if (used_ == block_.size()) next_block();
      byte ^= block_[used_++];
    }
  }

 private:
  static std::uint32_t load(std::span<const std::uint8_t, 4> b) {
    // Little-endian. b[3] is widened before the shift because a promoted int shifted left by 24
    // could overflow into its sign bit.
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }

  static void quarter_round(std::array<std::uint32_t, 16>& x, int a, int b, int c, int d) {
    x[b] ^= std::rotl(x[a] + x[d], 7);
    x[c] ^= std::rotl(x[b] + x[a], 9);
    x[d] ^= std::rotl(x[c] + x[b], 13);
    x[a] ^= std::rotl(x[d] + x[c], 18);
  }

  void next_block() {
    std::array<std::uint32_t, 16> x = state_;
    // Ten double rounds, each a column pass then a row pass, make twenty rounds.
    for (int round = 0; round < 10; ++round) {
      quarter_round(x, 0, 4, 8, 12), quarter_round(x, 5, 9, 13, 1);
      quarter_round(x, 10, 14, 2, 6), quarter_round(x, 15, 3, 7, 11);
      quarter_round(x, 0, 1, 2, 3), quarter_round(x, 5, 6, 7, 4);
      quarter_round(x, 10, 11, 8, 9), quarter_round(x, 15, 12, 13, 14);
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
      // The input state is added back to the mixed words before they are written out
      // little-endian.
      const std::uint32_t word = x[i] + state_[i];
      for (int k = 0; k < 4; ++k) block_[4 * i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    crypto::wipe({reinterpret_cast<std::uint8_t*>(x.data()), sizeof x});
    // Advances the 64-bit counter, carrying into the high word when the low one wraps to zero.
    if (++state_[8] == 0) ++state_[9];
    used_ = 0;
  }

  std::array<std::uint32_t, 16> state_{};
  std::array<std::uint8_t, 64> block_{};
  // The block starts marked as used up, so the first apply generates block 0 before taking any
  // byte.
  std::size_t used_ = block_.size();
};

constexpr std::array<std::uint8_t, 8> salsa20_nonce = {0xE8, 0x30, 0x09, 0x4B, 0x97, 0x20, 0x5D, 0x2A};

}  // namespace

struct ProtectedStream::State {
  std::unique_ptr<Salsa20> salsa20;
  EVP_CIPHER_CTX* chacha20 = nullptr;

  ~State() { EVP_CIPHER_CTX_free(chacha20); }
};

ProtectedStream::ProtectedStream(InnerStreamCipher cipher, std::span<const std::uint8_t> key)
    : state_(std::make_unique<State>()) {
  // Any cipher value other than Salsa20 takes the ChaCha20 path below.
  if (cipher == InnerStreamCipher::Salsa20) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> hash{};
    SHA256(key.data(), key.size(), hash.data());
    // The 32-byte SHA-256 digest is the whole key, and the nonce is the fixed constant.
    state_->salsa20 = std::make_unique<Salsa20>(hash, salsa20_nonce);
    crypto::wipe(hash);
    return;
  }
  // OpenSSL's ChaCha20 IV is the 32-bit block counter, then the 96-bit nonce.
  std::array<std::uint8_t, SHA512_DIGEST_LENGTH> hash{};
  SHA512(key.data(), key.size(), hash.data());
  std::array<std::uint8_t, 16> iv{};
  // Digest bytes 0–31 become the key through hash.data(), and bytes 32–43 become the nonce. The
  // first four IV bytes, the counter, stay zero.
  std::copy_n(hash.begin() + 32, 12, iv.begin() + 4);
  state_->chacha20 = EVP_CIPHER_CTX_new();
  const bool ready = state_->chacha20 != nullptr &&
                     EVP_EncryptInit_ex(state_->chacha20, EVP_chacha20(), nullptr, hash.data(), iv.data()) == 1;
  crypto::wipe(hash);
  // The digest is wiped before the abort check, so it is cleared on both outcomes.
  if (!ready) std::abort();  // a cipher of the library itself: only a broken build lacks it
}

ProtectedStream::~ProtectedStream() = default;

void ProtectedStream::apply(std::span<std::uint8_t> bytes) {
  // Exactly one of the two ciphers is set, and the Salsa20 pointer decides which.
  if (state_->salsa20) {
    state_->salsa20->apply(bytes);
    return;
  }
  int written = 0;
  // An empty span skips the library call. The update runs in place over the same buffer.
  if (!bytes.empty() && EVP_EncryptUpdate(state_->chacha20, bytes.data(), &written, bytes.data(),
                                          static_cast<int>(bytes.size())) != 1) {
    std::abort();
  }
}

}  // namespace vantoro::cli
