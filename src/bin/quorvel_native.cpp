// quorvel-native: the native messaging host started by the browser extension.
#include <exception>

#include "native_messaging/fd_io.hpp"
#include "native_messaging/host.hpp"
#include "process/hardening.hpp"

// The host always exits with 0; even an unexpected failure (out of memory,
// say) ends as one diagnostic line rather than an abort.
int main() try {
  vantoro::process::harden_process();
  vantoro::native_messaging::run_host();
  return 0;
} catch (const std::exception& e) {
  vantoro::native_messaging::write_diagnostic(e.what());
  return 0;
} catch (...) {
  vantoro::native_messaging::write_diagnostic("unknown exception");
  return 0;
}
