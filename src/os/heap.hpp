#pragma once

namespace vantoro::os {

// Hands the heap's free memory back to the system where the C library can;
// elsewhere it stays for later allocations.
void return_free_heap();

}  // namespace vantoro::os
