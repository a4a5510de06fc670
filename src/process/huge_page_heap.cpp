#include "process/huge_page_heap.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace vantoro::process {

void rerun_with_huge_page_heap(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
  constexpr std::string_view setting = "glibc.malloc.hugetlb";
  const char* given = std::getenv("GLIBC_TUNABLES");
  std::string tunables = given != nullptr ? given : "";
  if (tunables.find(setting) != std::string::npos) return;
  if (!tunables.empty()) tunables += ':';
  tunables.append(setting).append("=1");
  // Once set, the run that follows (or this one, if the exec fails) finds
  // the setting and goes on.
  if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
#else
  (void)argv;
#endif
}

}  // namespace vantoro::process
