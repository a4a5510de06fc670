/*
 * Releases free heap pages through glibc's malloc_trim; elsewhere it does nothing.
 */
#include "os/heap.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantoro::os {

void return_free_heap() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace vantoro::os
