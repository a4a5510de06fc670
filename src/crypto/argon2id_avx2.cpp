#include "crypto/argon2id_avx2.hpp"

#include <immintrin.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "crypto/blake2b.hpp"
#include "crypto/key_traces.hpp"

namespace vantoro::crypto {
namespace {

constexpr std::uint32_t version = 0x13;
constexpr std::uint32_t argon2id_type = 2;
constexpr std::uint32_t slices = 4;
constexpr std::size_t block_words = 128;
constexpr std::size_t block_bytes = block_words * 8;
constexpr std::uint32_t addresses_per_block = block_words;

struct alignas(64) Block {
  std::uint64_t words[block_words];
};

// ---- the compression function, on 256-bit vectors --------------------------

#define VECTOR_CODE __attribute__((target("avx2")))

VECTOR_CODE inline __m256i blamka(__m256i x, __m256i y) {
  const __m256i product = _mm256_mul_epu32(x, y);  // low halves, multiplied
  return _mm256_add_epi64(_mm256_add_epi64(x, y), _mm256_add_epi64(product, product));
}

VECTOR_CODE inline __m256i rotate_right_32(__m256i x) { return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)); }

VECTOR_CODE inline __m256i rotate_right_24(__m256i x) {
  const __m256i order = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3, 4, 5, 6, 7, 0, 1, 2,
                                         11, 12, 13, 14, 15, 8, 9, 10);
  return _mm256_shuffle_epi8(x, order);
}

VECTOR_CODE inline __m256i rotate_right_16(__m256i x) {
  const __m256i order = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2, 3, 4, 5, 6, 7, 0, 1,
                                         10, 11, 12, 13, 14, 15, 8, 9);
  return _mm256_shuffle_epi8(x, order);
}

VECTOR_CODE inline __m256i rotate_right_63(__m256i x) {
  return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

// Four BlaMka quarter-rounds side by side: one per vector lane.
VECTOR_CODE inline void quarter_rounds(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  a = blamka(a, b);
  d = rotate_right_32(_mm256_xor_si256(d, a));
  c = blamka(c, d);
  b = rotate_right_24(_mm256_xor_si256(b, c));
  a = blamka(a, b);
  d = rotate_right_16(_mm256_xor_si256(d, a));
  c = blamka(c, d);
  b = rotate_right_63(_mm256_xor_si256(b, c));
}

// The permutation of sixteen words v0..v15 held as a = v0..v3, b = v4..v7,
// c = v8..v11, d = v12..v15: the columns, then the diagonals.
VECTOR_CODE inline void permute(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  quarter_rounds(a, b, c, d);
  b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 2, 1));
  c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
  d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(2, 1, 0, 3));
  quarter_rounds(a, b, c, d);
  b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
  c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
  d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
}

// Two words from `at` and two from 16 words further.
VECTOR_CODE inline __m256i load_pairs(const std::uint64_t* at) {
  const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(at + 16));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

VECTOR_CODE inline void store_pairs(std::uint64_t* at, __m256i value) {
  _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(value));
  _mm_store_si128(reinterpret_cast<__m128i*>(at + 16), _mm256_extracti128_si256(value, 1));
}

// Four words from `at`.
VECTOR_CODE inline __m256i load_run(const std::uint64_t* at) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
}

VECTOR_CODE inline void store_run(std::uint64_t* at, __m256i value) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), value);
}

// The permutation of the sixteen words loaded from at, at + step,
// at + 2 step and at + 3 step, stored back where they came from.
template <__m256i (*load)(const std::uint64_t*), void (*store)(std::uint64_t*, __m256i)>
VECTOR_CODE inline void permute_words(std::uint64_t* at, std::size_t step) {
  __m256i a = load(at), b = load(at + step), c = load(at + 2 * step), d = load(at + 3 * step);
  permute(a, b, c, d);
  store(at, a);
  store(at + step, b);
  store(at + 2 * step, c);
  store(at + 3 * step, d);
}

// next = G(previous, reference), XORed into what `next` held when
// `accumulate` (the passes after the first). `next` may be `reference`.
VECTOR_CODE void fill_block(const Block& previous, const Block& reference, Block& next, bool accumulate) {
  Block r, kept;
  for (std::size_t i = 0; i < block_words; i += 4) {
    const __m256i x = _mm256_xor_si256(load_run(previous.words + i), load_run(reference.words + i));
    store_run(r.words + i, x);
    store_run(kept.words + i, accumulate ? _mm256_xor_si256(x, load_run(next.words + i)) : x);
  }
  // Rows (words 16i .. 16i+15), then columns (word pairs 2i, 2i+1 of
  // every row).
  for (std::size_t i = 0; i < 8; ++i) permute_words<load_run, store_run>(r.words + 16 * i, 4);
  for (std::size_t i = 0; i < 8; ++i) permute_words<load_pairs, store_pairs>(r.words + 2 * i, 32);
  for (std::size_t i = 0; i < block_words; i += 4) {
    store_run(next.words + i, _mm256_xor_si256(load_run(r.words + i), load_run(kept.words + i)));
  }
}

// ---- the memory matrix ------------------------------------------------------

struct Position {
  std::uint32_t pass;
  std::uint32_t lane;
  std::uint32_t slice;
};

class Matrix {
 public:
  Matrix(const Argon2idCost& cost)
      : passes_(cost.passes),
        lanes_(cost.lanes),
        segment_length_(std::max(cost.memory_kib, 2 * slices * cost.lanes) / (cost.lanes * slices)),
        lane_length_(segment_length_ * slices),
        size_(std::size_t{lane_length_} * lanes_ * block_bytes),
        blocks_(reinterpret_cast<Block*>(map_matrix(size_))) {}
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
  ~Matrix() {
    if (blocks_ == nullptr) return;
    ::explicit_bzero(blocks_, size_);
    unmap_matrix(reinterpret_cast<std::uint8_t*>(blocks_), size_);
  }

  [[nodiscard]] bool mapped() const { return blocks_ != nullptr; }
  [[nodiscard]] std::uint32_t lanes() const { return lanes_; }
  [[nodiscard]] std::uint32_t passes() const { return passes_; }
  [[nodiscard]] Block& at(std::uint32_t lane, std::uint32_t column) {
    return blocks_[std::size_t{lane} * lane_length_ + column];
  }
  [[nodiscard]] std::uint32_t last_column() const { return lane_length_ - 1; }

  VECTOR_CODE void fill_segment(const Position& position);

 private:
  [[nodiscard]] std::uint32_t reference_column(const Position& position, std::uint32_t index,
                                               std::uint32_t pseudo_random, bool same_lane) const;

  std::uint32_t passes_, lanes_, segment_length_, lane_length_;
  std::size_t size_;
  Block* blocks_;
};

// Which earlier block of the reference lane block `index` of a segment
// takes: a non-uniform pick from the blocks already final for it.
std::uint32_t Matrix::reference_column(const Position& position, std::uint32_t index, std::uint32_t pseudo_random,
                                       bool same_lane) const {
  // The blocks final before this segment (the first slice of the first
  // pass only references its own lane), then those of this segment before
  // the previous block when the lane is the same.
  const std::uint32_t done = position.pass == 0 ? position.slice * segment_length_ : lane_length_ - segment_length_;
  const std::uint32_t area = same_lane ? done + index - 1 : done - (index == 0 ? 1 : 0);
  std::uint64_t relative = pseudo_random;
  relative = relative * relative >> 32;
  relative = area - 1 - (std::uint64_t{area} * relative >> 32);
  const std::uint32_t start =
      position.pass == 0 || position.slice == slices - 1 ? 0 : (position.slice + 1) * segment_length_;
  return static_cast<std::uint32_t>((start + relative) % lane_length_);
}

VECTOR_CODE void Matrix::fill_segment(const Position& position) {
  // The first pass's first half takes its references from a counter
  // (independent of the password's data), the rest from the block before.
  const bool independent = position.pass == 0 && position.slice < slices / 2;
  Block counter{}, addresses{};
  const Block zero{};
  const auto next_addresses = [&] {
    ++counter.words[6];
    fill_block(zero, counter, addresses, false);
    fill_block(zero, addresses, addresses, false);
  };
  if (independent) {
    counter.words[0] = position.pass;
    counter.words[1] = position.lane;
    counter.words[2] = position.slice;
    counter.words[3] = std::uint64_t{lane_length_} * lanes_;
    counter.words[4] = passes_;
    counter.words[5] = argon2id_type;
  }
  const std::uint32_t first = position.pass == 0 && position.slice == 0 ? 2 : 0;
  if (independent && first != 0) next_addresses();
  for (std::uint32_t index = first; index < segment_length_; ++index) {
    const std::uint32_t column = position.slice * segment_length_ + index;
    const Block& previous = at(position.lane, column == 0 ? last_column() : column - 1);
    std::uint64_t pseudo_random;
    if (independent) {
      if (index % addresses_per_block == 0) next_addresses();
      pseudo_random = addresses.words[index % addresses_per_block];
    } else {
      pseudo_random = previous.words[0];
    }
    const std::uint32_t reference_lane = position.pass == 0 && position.slice == 0
                                             ? position.lane
                                             : static_cast<std::uint32_t>((pseudo_random >> 32) % lanes_);
    const std::uint32_t reference = reference_column(position, index, static_cast<std::uint32_t>(pseudo_random),
                                                     reference_lane == position.lane);
    fill_block(previous, at(reference_lane, reference), at(position.lane, column), position.pass != 0);
  }
}

// Runs lane(l) for every lane, on up to `threads` threads; the calling
// thread takes part, and fewer threads do the same work if some cannot
// start. The other threads wipe their key traces before they end: their
// stacks stay mapped for the next threads to start.
void for_each_lane(std::uint32_t lanes, std::uint32_t threads, const std::function<void(std::uint32_t)>& lane) {
  std::atomic<std::uint32_t> next{0};
  const auto work = [&] {
    for (std::uint32_t l = next++; l < lanes; l = next++) lane(l);
  };
  std::vector<std::jthread> helpers;
  try {
    for (std::uint32_t t = 1; t < std::min(threads, lanes); ++t) {
      helpers.emplace_back([&] {
        work();
        wipe_key_traces();
      });
    }
  } catch (const std::system_error&) {
  }
  work();
}

// The first two blocks of every lane, from the hash of the inputs.
void fill_first_blocks(Matrix& matrix, std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                       const Argon2idCost& cost, std::size_t tag_size) {
  std::array<std::uint8_t, Blake2b::max_digest_size> seed;
  Blake2b(seed.size())
      .update_u32(cost.lanes)
      .update_u32(static_cast<std::uint32_t>(tag_size))
      .update_u32(cost.memory_kib)
      .update_u32(cost.passes)
      .update_u32(version)
      .update_u32(argon2id_type)
      .update_u32(static_cast<std::uint32_t>(password.size()))
      .update(password)
      .update_u32(static_cast<std::uint32_t>(salt.size()))
      .update(salt)
      .update_u32(0)   // no secret
      .update_u32(0)   // no associated data
      .finish(seed);
  for (std::uint32_t lane = 0; lane < matrix.lanes(); ++lane) {
    for (std::uint32_t column = 0; column < 2; ++column) {
      const std::uint8_t where[8] = {static_cast<std::uint8_t>(column), 0, 0, 0,
                                     static_cast<std::uint8_t>(lane), static_cast<std::uint8_t>(lane >> 8),
                                     static_cast<std::uint8_t>(lane >> 16), static_cast<std::uint8_t>(lane >> 24)};
      const std::span<const std::uint8_t> parts[] = {seed, where};
      blake2b_long({reinterpret_cast<std::uint8_t*>(matrix.at(lane, column).words), block_bytes}, parts);
    }
  }
  ::explicit_bzero(seed.data(), seed.size());
}

// The tag: the hash of the last blocks of all lanes, XORed.
void write_tag(Matrix& matrix, std::span<std::uint8_t> tag) {
  Block last = matrix.at(0, matrix.last_column());
  for (std::uint32_t lane = 1; lane < matrix.lanes(); ++lane) {
    const Block& other = matrix.at(lane, matrix.last_column());
    for (std::size_t i = 0; i < block_words; ++i) last.words[i] ^= other.words[i];
  }
  const std::span<const std::uint8_t> parts[] = {{reinterpret_cast<const std::uint8_t*>(last.words), block_bytes}};
  blake2b_long(tag, parts);
  ::explicit_bzero(&last, sizeof last);
}

}  // namespace

bool argon2id_avx2_supported() { return __builtin_cpu_supports("avx2"); }

Result<void> argon2id_avx2(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                           const Argon2idCost& cost, std::uint32_t threads, std::span<std::uint8_t> tag) {
  Matrix matrix(cost);
  if (!matrix.mapped()) return fail(CryptoError::KeyDerivationFailed);

  fill_first_blocks(matrix, password, salt, cost, tag.size());
  for (std::uint32_t pass = 0; pass < matrix.passes(); ++pass) {
    for (std::uint32_t slice = 0; slice < slices; ++slice) {
      // The lanes of a slice only read blocks final before it began.
      for_each_lane(matrix.lanes(), threads, [&](std::uint32_t lane) { matrix.fill_segment({pass, lane, slice}); });
    }
  }
  write_tag(matrix, tag);
  return {};
}

}  // namespace vantoro::crypto
