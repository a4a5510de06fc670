#pragma once

#include <cstdint>
#include <span>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vantoro::testing {

// The calling thread's vector registers, as the loader's lazy binding and a
// signal handler's frame store them on the stack: on x86-64 the whole
// register state XSAVE stores, 16 or 32 vector registers; on arm64 v0-v31.
// Taken without touching a vector register first (no allocation, no copy).
// Empty where XSAVE is missing and on other processors. The view is of a
// buffer of the thread's own, valid until the next snapshot.
inline std::span<const std::uint8_t> register_snapshot() {
#if defined(__x86_64__)
  alignas(64) thread_local std::uint8_t area[1 << 14];
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0) return {};
  __cpuid_count(0xD, 0, eax, ebx, ecx, edx);  // ebx: the size of the state the system enabled
  if (ebx > sizeof area) return {};
  asm volatile("xsave64 %0" : "=m"(area) : "a"(~0u), "d"(~0u));
  return {area, ebx};
#elif defined(__aarch64__)
  alignas(16) thread_local std::uint8_t area[32 * 16];
  std::uint8_t* at = area;
  asm volatile(
      "st1 {v0.16b, v1.16b, v2.16b, v3.16b}, [%0], #64\n st1 {v4.16b, v5.16b, v6.16b, v7.16b}, [%0], #64\n"
      "st1 {v8.16b, v9.16b, v10.16b, v11.16b}, [%0], #64\n st1 {v12.16b, v13.16b, v14.16b, v15.16b}, [%0], #64\n"
      "st1 {v16.16b, v17.16b, v18.16b, v19.16b}, [%0], #64\n st1 {v20.16b, v21.16b, v22.16b, v23.16b}, [%0], #64\n"
      "st1 {v24.16b, v25.16b, v26.16b, v27.16b}, [%0], #64\n st1 {v28.16b, v29.16b, v30.16b, v31.16b}, [%0], #64\n"
      : "+r"(at)
      :
      : "memory");
  return {area, sizeof area};
#else
  return {};
#endif
}

}  // namespace vantoro::testing
