#include "process/hardening.hpp"

#include <sys/resource.h>

#if defined(__linux__)
#include <sys/prctl.h>
#elif defined(__APPLE__)
#include <sys/ptrace.h>
#include <sys/types.h>
#endif

namespace vantoro::process {
namespace {

void disable_core_files() noexcept {
  const rlimit none{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &none);
}

void deny_debuggers() noexcept {
#if defined(__linux__)
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#elif defined(__APPLE__)
  (void)::ptrace(PT_DENY_ATTACH, 0, nullptr, 0);
#endif
}

}  // namespace

void harden_process() noexcept {
  disable_core_files();
  deny_debuggers();
}

}  // namespace vantoro::process
