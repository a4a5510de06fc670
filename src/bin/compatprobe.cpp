// compatprobe: opens a vault as the desktop application would and prints a
// fixed report. Usage: compatprobe [vault-path] [password]
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "checker/compat_check.hpp"
#include "crypto/secret.hpp"
#include "process/hardening.hpp"
#include "process/huge_page_heap.hpp"

namespace {

// Huge pages pay for zeroing them whole only where the heap grows by tens of
// MiB: measured, a 311 MiB vault's run took 0.9 times as long with them, a
// 31 MiB one as long, a 3 MiB one 1.14 times.
constexpr std::int64_t huge_page_heap_from = std::int64_t{64} << 20;

bool is_large_vault(int argc, char** argv) {
  struct stat metadata{};
  return argc > 1 && ::stat(argv[1], &metadata) == 0 && metadata.st_size >= huge_page_heap_from;
}

}  // namespace

int main(int argc, char** argv) try {
  if (is_large_vault(argc, argv)) vantoro::process::rerun_with_huge_page_heap(argv);
  vantoro::process::harden_process();
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  const int status = vantoro::checker::run_compat_check(args, std::cout, std::cerr);
  for (auto& arg : args) vantoro::crypto::wipe_contents(arg);  // the password among them
  return status;
} catch (...) {
  return vantoro::checker::report_exception(std::cerr);
}
