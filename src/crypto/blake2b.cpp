/*
 * Computes BLAKE2b digests of up to max_digest_size bytes over input fed in pieces, and
 * blake2b_long, which chains such digests to fill longer outputs. A Blake2b object starts from
 * initial_state mixed with its parameters. update() buffers input a block at a time, and finish()
 * compresses the last, zero-padded block, copies the digest out and wipes the state, so an object
 * serves one message. State, buffers and temporaries are wiped with explicit_bzero once used.
 */
#include "crypto/blake2b.hpp"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantoro::crypto {
namespace {

constexpr std::array<std::uint64_t, 8> initial_state = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// One row per round, naming the message words each mix takes; the twelve rounds reuse the first
// two rows' order for the last two.
constexpr std::uint8_t message_order[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

void mix(std::uint64_t* v, int a, int b, int c, int d, std::uint64_t x, std::uint64_t y) {
  v[a] = v[a] + v[b] + x;
  v[d] = std::rotr(v[d] ^ v[a], 32);
  v[c] = v[c] + v[d];
  v[b] = std::rotr(v[b] ^ v[c], 24);
  v[a] = v[a] + v[b] + y;
  v[d] = std::rotr(v[d] ^ v[a], 16);
  v[c] = v[c] + v[d];
  v[b] = std::rotr(v[b] ^ v[c], 63);
}

}  // namespace

Blake2b::Blake2b(std::size_t digest_size) : state_(initial_state), digest_size_(digest_size) {
  // The first state word takes the parameter block: the digest size, at most max_digest_size, in
  // its low byte, with no key, and the fanout and depth of plain sequential hashing.
  state_[0] ^= 0x01010000 ^ digest_size;
}

Blake2b::~Blake2b() {
  ::explicit_bzero(state_.data(), sizeof state_);
  ::explicit_bzero(buffer_.data(), buffer_.size());
}

Blake2b& Blake2b::update(std::span<const std::uint8_t> bytes) {
  // A full buffer is compressed only once more bytes follow: the last
  // block is compressed apart, by finish().
  while (!bytes.empty()) {
    if (buffered_ == buffer_.size()) {
      // The counter includes this block before compress() folds it in. Fed 200 bytes, the first
      // 128 are compressed with a count of 128 once byte 129 arrives, and finish() adds the other
      // 72 for 200.
      compressed_ += buffer_.size();
      compress(buffer_.data(), false);
      buffered_ = 0;
    }
    const std::size_t take = std::min(bytes.size(), buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, bytes.data(), take);
    buffered_ += take;
    bytes = bytes.subspan(take);
  }
  return *this;
}

Blake2b& Blake2b::update_u32(std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return update(bytes);
}

void Blake2b::finish(std::span<std::uint8_t> digest) {
  compressed_ += buffered_;
  // Empty input still compresses one all-zero block, with a count of 0.
  std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end(), 0);
  compress(buffer_.data(), true);
  std::memcpy(digest.data(), state_.data(), std::min(digest.size(), digest_size_));
  ::explicit_bzero(state_.data(), sizeof state_);
  ::explicit_bzero(buffer_.data(), buffer_.size());
}

void Blake2b::compress(const std::uint8_t* block, bool last) {
  std::uint64_t m[16], v[16];
  std::memcpy(m, block, sizeof m);  // little-endian words
  std::copy(state_.begin(), state_.end(), v);
  std::copy(initial_state.begin(), initial_state.end(), v + 8);
  v[12] ^= compressed_;
  // The last-block flag, set only by finish().
  if (last) v[14] = ~v[14];
  for (const auto& s : message_order) {
    mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
    mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
    mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
    mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
    mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
    mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
    mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
    mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
  for (std::size_t i = 0; i < 8; ++i) state_[i] ^= v[i] ^ v[i + 8];
  ::explicit_bzero(m, sizeof m);
  ::explicit_bzero(v, sizeof v);
}

void blake2b_long(std::span<std::uint8_t> out, std::span<const std::span<const std::uint8_t>> parts) {
  constexpr std::size_t full = Blake2b::max_digest_size, half = full / 2;
  std::array<std::uint8_t, full> chained;
  {
    Blake2b first(std::min(out.size(), full));
    // The output length, as 4 little-endian bytes, is hashed before the parts.
    first.update_u32(static_cast<std::uint32_t>(out.size()));
    for (const auto& part : parts) first.update(part);
    first.finish(chained);
  }
  if (out.size() <= full) {
    std::memcpy(out.data(), chained.data(), out.size());
    ::explicit_bzero(chained.data(), chained.size());
    return;
  }
  // Each digest but the last gives its first half.
  std::size_t written = 0;
  // For 1024 bytes, thirty digests give 32 bytes each (written reaches 960), and the last, a full
  // 64-byte digest, fills the remaining 64 whole. For 72 bytes, one half is written and a 40-byte
  // digest ends it.
  while (out.size() - written > full) {
    std::memcpy(out.data() + written, chained.data(), half);
    written += half;
    const std::size_t next = std::min(out.size() - written, full);
    // Hashes the previous digest in place: update() copies chained into the buffer before finish()
    // overwrites it.
    Blake2b(next).update(chained).finish(chained);
  }
  std::memcpy(out.data() + written, chained.data(), out.size() - written);
  ::explicit_bzero(chained.data(), chained.size());
}

}  // namespace vantoro::crypto
