#pragma once

#include <cstdint>
#include <span>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vantoro::testing {

// The calling thread's whole register state, stored by XSAVE as the
// loader's lazy binding and a signal handler's frame store it on the stack:
// every vector register, 16 or 32 of them. Taken without touching a vector
// register first (no allocation, no copy). Empty where XSAVE is missing
// (and off x86-64). The view is of a buffer of the thread's own, valid
// until the next snapshot.
inline std::span<const std::uint8_t> register_snapshot() {
#if defined(__x86_64__)
  alignas(64) thread_local std::uint8_t area[1 << 14];
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0) return {};
  __cpuid_count(0xD, 0, eax, ebx, ecx, edx);  // ebx: the size of the state the system enabled
  if (ebx > sizeof area) return {};
  asm volatile("xsave64 %0" : "=m"(area) : "a"(~0u), "d"(~0u));
  return {area, ebx};
#else
  return {};
#endif
}

}  // namespace vantoro::testing
