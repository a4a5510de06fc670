// Test helper: notes each start, reruns itself as compatprobe does, then
// notes the GLIBC_TUNABLES it runs with (or "unset"), all in the file named
// by argv[1].
#include <cstdlib>
#include <fstream>

#include "process/huge_page_heap.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ofstream(argv[1], std::ios::app) << "start\n";
  vantoro::process::rerun_with_huge_page_heap(argv);
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  std::ofstream(argv[1], std::ios::app) << (tunables != nullptr ? tunables : "unset");
  return 0;
}
