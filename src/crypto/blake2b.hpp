#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vantoro::crypto {

// BLAKE2b without a key, with a digest of 1 to 64 bytes; a digest length
// other than 64 gives a different hash, not a cut one. The state is wiped
// when the hash is finished or destroyed: it may be fed secrets.
class Blake2b {
 public:
  static constexpr std::size_t max_digest_size = 64;

  explicit Blake2b(std::size_t digest_size);
  Blake2b(const Blake2b&) = delete;
  Blake2b& operator=(const Blake2b&) = delete;
  ~Blake2b();

  Blake2b& update(std::span<const std::uint8_t> bytes);
  Blake2b& update_u32(std::uint32_t value);  // little-endian
  // Writes the digest (`digest` holds exactly the digest size).
  void finish(std::span<std::uint8_t> digest);

 private:
  void compress(const std::uint8_t* block, bool last);

  std::array<std::uint64_t, 8> state_;
  std::array<std::uint8_t, 128> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t compressed_ = 0;  // bytes; vault inputs stay far below 2^64
  std::size_t digest_size_;
};

// The variable-length hash built on BLAKE2b that Argon2 uses (H'): the
// digest of the output length followed by `parts`, lengthened by chaining
// 64-byte digests when `out` is longer than 64 bytes.
void blake2b_long(std::span<std::uint8_t> out, std::span<const std::span<const std::uint8_t>> parts);

}  // namespace vantoro::crypto
