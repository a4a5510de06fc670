#pragma once

#include <cstdint>
#include <span>

#include "crypto/argon2id.hpp"
#include "error/app_error.hpp"

namespace vantoro::crypto {

// Argon2id on 256-bit integer vectors (AVX2), its lanes on threads: a
// vault's open waits on it (bench/README.md has its speed). Built for x86-64
// targets only; argon2id() runs it where the processor has AVX2.

[[nodiscard]] bool argon2id_avx2_supported();

// argon2id() for inputs within its bounds, the lanes of each slice on up to
// `threads` threads; the tag does not depend on the thread count. Fails only
// when the matrix cannot be mapped (CryptoError::KeyDerivationFailed). The
// helper threads wipe their key traces before they end; the calling
// thread's are the caller's to wipe.
[[nodiscard]] Result<void> argon2id_avx2(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                         const Argon2idCost& cost, std::uint32_t threads,
                                         std::span<std::uint8_t> tag);

}  // namespace vantoro::crypto
