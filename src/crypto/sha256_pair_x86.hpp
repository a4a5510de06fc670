#pragma once

#include <cstdint>
#include <span>

#include "crypto/checksum.hpp"

namespace vantoro::crypto {

// SHA-256 on x86-64's SHA extensions, two messages side by side. One
// message at a time leaves the extensions' round unit waiting on each round
// before it; a second message's rounds fill the gaps, so a pair takes little
// longer than one. For bytes that are not secret (sealed records): copies
// of message tails are not wiped. Built for x86-64 targets only.

// True where the processor has the SHA extensions (and SSE4.1).
[[nodiscard]] bool sha256_pair_available();

// The SHA-256 digests of `a` and `b`. Only where sha256_pair_available().
void sha256_pair(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, Digest& digest_a,
                 Digest& digest_b);

}  // namespace vantoro::crypto
