#pragma once

namespace vantoro::process {

// Runs the program again, once, with glibc's allocator asked to back its
// heap with transparent huge pages (the tunable glibc.malloc.hugetlb=1),
// which glibc reads only when a program starts. Opening a large vault fills
// tens of MiB of heap (the index's rows, its sealed and opened copies); in a
// virtual machine the first touch of each 4 KiB page can cost microseconds,
// that of a 2 MiB page little more. A hugetlb setting already in
// GLIBC_TUNABLES is kept as given (and this returns at once), and other
// tunables there are passed on. Where the program cannot be run again (no
// /proc) this returns with the variable set, and the run goes on without
// huge pages; off glibc it does nothing. Call first thing in main, before
// any thread starts or any secret is read.
void rerun_with_huge_page_heap(char** argv);

}  // namespace vantoro::process
