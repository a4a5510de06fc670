#pragma once

namespace vantoro::crypto {

// Key work leaves copies of key bytes that no object owns, so no destructor
// wipes them: in the vector registers, which a later lazily bound call (the
// loader's resolver) or a signal handler's frame stores on the stack, and in
// the stack below the frames that did the work (hash and cipher
// temporaries). These wipe them for the calling thread; call them right
// after the work, from the frame that called into it.

// Every vector register the processor has: on x86-64 16 or 32, of 128 to
// 512 bits; on arm64 v0-v31 (with their SVE extent), but for the low halves
// of v8-v15, which calls keep for their caller. Elsewhere does nothing.
void wipe_vector_registers() noexcept;

// The vector registers and the 16 KiB of stack below the caller's frame:
// deeper than any derivation reaches (Argon2id's blocks, SHA-256's message
// schedule).
void wipe_key_traces() noexcept;

}  // namespace vantoro::crypto
