#include "crypto/sha256_pair_x86.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#define SHA_CODE __attribute__((target("sha,sse4.1")))

namespace vantoro::crypto {
namespace {

constexpr std::size_t block_size = 64;

alignas(16) constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The eight state words as the round instruction wants them: A, B, E, F in
// one register and C, D, G, H in the other.
struct State {
  __m128i abef;
  __m128i cdgh;
};

SHA_CODE State initial_state() {
  // H0..H7 of FIPS 180-4, in the order each register holds them.
  return {_mm_set_epi32(0x6a09e667, 0xbb67ae85, 0x510e527f, 0x9b05688c),
          _mm_set_epi32(0x3c6ef372, 0xa54ff53a, 0x1f83d9ab, 0x5be0cd19)};
}

// Reverses the bytes of each 32-bit word: SHA-256 words are big-endian.
SHA_CODE __m128i big_endian_words(__m128i words) {
  return _mm_shuffle_epi8(words, _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL));
}

// Compresses `blocks` 64-byte blocks of each of the N messages into its
// state, the N messages' rounds interleaved.
template <int N>
SHA_CODE void compress(std::array<State, N>& states, std::array<const std::uint8_t*, N> data, std::size_t blocks) {
  for (std::size_t b = 0; b < blocks; ++b) {
    std::array<State, N> start = states;
    // The last four groups of four schedule words, per message.
    __m128i words[N][4];
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
      const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(&round_constants[4 * group]));
#pragma GCC unroll 4
      for (int m = 0; m < N; ++m) {
        __m128i (&w)[4] = words[m];
        if (group < 4) {
          const auto* in = reinterpret_cast<const __m128i*>(data[m] + b * block_size) + group;
          w[group] = big_endian_words(_mm_loadu_si128(in));
        } else {
          const __m128i older = _mm_sha256msg1_epu32(w[group & 3], w[(group + 1) & 3]);
          const __m128i shifted = _mm_alignr_epi8(w[(group + 3) & 3], w[(group + 2) & 3], 4);
          w[group & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(older, shifted), w[(group + 3) & 3]);
        }
        const __m128i wk = _mm_add_epi32(w[group & 3], k);
        states[m].cdgh = _mm_sha256rnds2_epu32(states[m].cdgh, states[m].abef, wk);
        states[m].abef = _mm_sha256rnds2_epu32(states[m].abef, states[m].cdgh, _mm_shuffle_epi32(wk, 0x0E));
      }
    }
    for (int m = 0; m < N; ++m) {
      states[m].abef = _mm_add_epi32(states[m].abef, start[m].abef);
      states[m].cdgh = _mm_add_epi32(states[m].cdgh, start[m].cdgh);
    }
  }
}

// Compresses what is left of `message` after its first `done` blocks, pads
// it, and writes the digest.
SHA_CODE void finish(State state, std::span<const std::uint8_t> message, std::size_t done, Digest& digest) {
  std::array<State, 1> one{state};
  const std::size_t full = message.size() / block_size;
  compress<1>(one, {message.data() + done * block_size}, full - done);

  // The tail, the 0x80 mark and the bit length, in one block or two.
  std::array<std::uint8_t, 2 * block_size> last{};
  const std::size_t tail = message.size() % block_size;
  if (tail > 0) std::memcpy(last.data(), message.data() + full * block_size, tail);
  last[tail] = 0x80;
  const std::size_t last_blocks = tail < block_size - 8 ? 1 : 2;
  const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
  for (std::size_t i = 0; i < 8; ++i) last[last_blocks * block_size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  compress<1>(one, {last.data()}, last_blocks);

  // Back to A..H, each word big-endian.
  const __m128i feba = _mm_shuffle_epi32(one[0].abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(one[0].cdgh, 0xB1);
  const __m128i abcd = big_endian_words(_mm_blend_epi16(feba, dchg, 0xF0));
  const __m128i efgh = big_endian_words(_mm_alignr_epi8(dchg, feba, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digest.data()), abcd);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digest.data() + 16), efgh);
}

}  // namespace

bool sha256_pair_available() { return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1"); }

SHA_CODE void sha256_pair(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, Digest& digest_a,
                          Digest& digest_b) {
  std::array<State, 2> states{initial_state(), initial_state()};
  const std::size_t common = std::min(a.size(), b.size()) / block_size;
  compress<2>(states, {a.data(), b.data()}, common);
  finish(states[0], a, common, digest_a);
  finish(states[1], b, common, digest_b);
}

}  // namespace vantoro::crypto
