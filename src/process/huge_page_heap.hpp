#pragma once

namespace vantoro::process {

// Runs the program again, once, with glibc's allocator asked to back its
// heap with transparent huge pages (the tunable glibc.malloc.hugetlb=1),
// which glibc reads only when a program starts. Opening a large vault fills
// tens of MiB of heap (the index's rows, its sealed and opened copies); in a
// virtual machine the first touch of each 4 KiB page can cost microseconds,
// that of a 2 MiB page little more. A hugetlb setting already in
// GLIBC_TUNABLES is kept as given, and other tunables there are passed on.
// Returns, changing nothing else, where the program cannot be run again
// (no /proc) or is not built on glibc; otherwise does not return. Call first
// thing in main, before any thread starts or any secret is read.
void rerun_with_huge_page_heap(char** argv);

}  // namespace vantoro::process
