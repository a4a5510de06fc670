#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "error/app_error.hpp"

namespace vantoro::crypto {

// Argon2id, version 0x13, without a secret or associated data. Two
// implementations give the same tags; the first this processor runs is
// picked once: our own on 256-bit integer vectors (argon2id_avx2, x86-64
// with AVX2), its lanes on threads, else libargon2, its lanes one after
// another on the calling thread, the one thread whose stack can be wiped
// after it. The memory matrix is one mapping, wiped before it is released.
struct Argon2idCost {
  std::uint32_t memory_kib;  // at least 8 per lane
  std::uint32_t passes;      // at least 1
  std::uint32_t lanes;       // 1 to 2^24 - 1
};

enum class Argon2idImplementation { Avx2, Libargon2 };

// The implementation argon2id() runs on this processor.
[[nodiscard]] Argon2idImplementation argon2id_implementation();

// Whether the costs are within RFC 9106's bounds (the comments above).
[[nodiscard]] bool argon2id_cost_valid(const Argon2idCost& cost);

// Writes the tag of `password` and `salt` into `tag`, the lanes of each
// slice on up to `threads` threads where the implementation runs lanes on
// threads; the tag depends on neither. Inputs outside RFC 9106's bounds are
// refused before any work:
//   costs out of range             -> CryptoError::InvalidKdfParams
//   a salt under 8 bytes or over 2^32 - 1 bytes -> CryptoError::InvalidSalt
//   a password over 2^32 - 1 bytes, a tag under 4 or over 2^32 - 1 bytes,
//   or a matrix that cannot be mapped -> CryptoError::KeyDerivationFailed
// Every thread that worked on the lanes wipes its key traces (key_traces.hpp)
// before it ends or returns; the tag is the caller's to wipe.
[[nodiscard]] Result<void> argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                    const Argon2idCost& cost, std::uint32_t threads, std::span<std::uint8_t> tag);

// The mapping a matrix of `size` bytes lives in: huge pages where the system
// offers them, since Argon2id reads it at data-dependent places and small
// pages would make most of those reads miss the address translation cache
// too. Null when it cannot be mapped.
[[nodiscard]] std::uint8_t* map_matrix(std::size_t size);
void unmap_matrix(std::uint8_t* matrix, std::size_t size);

}  // namespace vantoro::crypto
