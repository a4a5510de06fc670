#include "process/hardening.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace vantoro::process {
namespace {

// Soft and hard limit of "Max core file size" as /proc/self/limits shows them.
std::pair<std::string, std::string> core_file_limits() {
  constexpr std::string_view label = "Max core file size";
  std::ifstream limits("/proc/self/limits");
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with(label)) continue;
    std::istringstream fields(line.substr(label.size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return {soft, hard};
  }
  return {};
}

// Runs `check` in a forked child, so the hardening stays out of the test
// process; the child's exit status is the number of failed checks.
template <class Check>
int failures_in_child(Check check) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(check());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(HardenProcess, DisablesCoreFilesAndDumpability) {
  ASSERT_EQ(::prctl(PR_GET_DUMPABLE), 1) << "the test process starts dumpable";
  const int failures = failures_in_child([] {
    const rlimit some{1 << 20, RLIM_INFINITY};  // so that the change shows where the soft limit is 0
    (void)::setrlimit(RLIMIT_CORE, &some);
    harden_process();
    int failed = 0;
    if (core_file_limits() != std::pair<std::string, std::string>{"0", "0"}) ++failed;
    if (::prctl(PR_GET_DUMPABLE) != 0) ++failed;
    return failed;
  });
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 1) << "only the child was hardened";
}

}  // namespace
}  // namespace vantoro::process
