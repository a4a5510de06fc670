// quorvel-native: the native messaging host started by the browser extension.
#include "native_messaging/host.hpp"
#include "process/hardening.hpp"

int main() {
  vantoro::process::harden_process();
  vantoro::native_messaging::run_host();
  return 0;
}
