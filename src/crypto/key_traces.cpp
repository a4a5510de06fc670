#include "crypto/key_traces.hpp"

#include <string.h>

#include <cstddef>

namespace vantoro::crypto {
namespace {

constexpr std::size_t stack_bytes = std::size_t{16} << 10;

}  // namespace

// Not inlined, so that its frame, which holds the region it wipes, lies
// right below its caller's; not instrumented, so that the region starts at
// the top of the frame, with no sanitizer's redzone above it.
__attribute__((noinline, no_sanitize("address"))) void wipe_key_traces() noexcept {
  unsigned char region[stack_bytes];
  ::explicit_bzero(region, sizeof region);
  wipe_vector_registers();
}

}  // namespace vantoro::crypto
