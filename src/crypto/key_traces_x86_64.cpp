/*
 * Zeroes the calling thread's vector registers on x86-64, choosing at run time among three
 * routines by the widest register set the processor reports: AVX-512 (zmm0-zmm31), AVX
 * (ymm0-ymm15) or SSE (xmm0-xmm15). Each routine's clobber list tells the compiler that those
 * registers lose their values, so it keeps nothing live in them across the asm.
 */
#include "crypto/key_traces.hpp"

namespace vantoro::crypto {
namespace {

// VZEROALL clears the first 16 registers whole; the AVX-512 ones above them
// (which glibc's string functions use) are cleared one by one.
__attribute__((target("avx512f"))) void wipe_avx512_registers() noexcept {
  asm volatile(
      "vzeroall\n"
      "vpxord %%zmm16, %%zmm16, %%zmm16\n vpxord %%zmm17, %%zmm17, %%zmm17\n"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n vpxord %%zmm19, %%zmm19, %%zmm19\n"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n vpxord %%zmm21, %%zmm21, %%zmm21\n"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n vpxord %%zmm23, %%zmm23, %%zmm23\n"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n vpxord %%zmm25, %%zmm25, %%zmm25\n"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n vpxord %%zmm27, %%zmm27, %%zmm27\n"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n vpxord %%zmm29, %%zmm29, %%zmm29\n"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n vpxord %%zmm31, %%zmm31, %%zmm31\n" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
            "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22",
            "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

// target("avx") only lets the compiler emit vzeroall; whether it runs is decided by the runtime
// check in wipe_vector_registers.
__attribute__((target("avx"))) void wipe_avx_registers() noexcept {
  asm volatile("vzeroall" ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
               "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

// No target attribute: SSE2 is part of every x86-64 processor, and without AVX the 128-bit
// xmm0-xmm15 are the whole registers.
void wipe_sse_registers() noexcept {
  asm volatile(
      "pxor %%xmm0, %%xmm0\n pxor %%xmm1, %%xmm1\n pxor %%xmm2, %%xmm2\n pxor %%xmm3, %%xmm3\n"
      "pxor %%xmm4, %%xmm4\n pxor %%xmm5, %%xmm5\n pxor %%xmm6, %%xmm6\n pxor %%xmm7, %%xmm7\n"
      "pxor %%xmm8, %%xmm8\n pxor %%xmm9, %%xmm9\n pxor %%xmm10, %%xmm10\n pxor %%xmm11, %%xmm11\n"
      "pxor %%xmm12, %%xmm12\n pxor %%xmm13, %%xmm13\n pxor %%xmm14, %%xmm14\n pxor %%xmm15, %%xmm15\n" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
            "xmm12", "xmm13", "xmm14", "xmm15");
}

}  // namespace

// The widest registers this processor has, looked up once.
void wipe_vector_registers() noexcept {
  // Statics, so each feature is queried only once per process.
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  static const bool avx = __builtin_cpu_supports("avx");
  // Widest first: a processor lacking a feature would fault on its instructions, so each routine
  // runs only where its check passed.
  if (avx512) {
    wipe_avx512_registers();
  } else if (avx) {
    wipe_avx_registers();
  } else {
    wipe_sse_registers();
  }
}

}  // namespace vantoro::crypto
