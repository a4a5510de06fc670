#include "crypto/key_traces.hpp"

namespace vantoro::crypto {

// A processor whose vector registers this code does not know: the stack
// wipe is all there is.
void wipe_vector_registers() noexcept {}

}  // namespace vantoro::crypto
