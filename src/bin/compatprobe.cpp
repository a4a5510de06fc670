// compatprobe: opens a vault as the desktop application would and prints a
// fixed report. Usage: compatprobe [vault-path] [password]
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "checker/compat_check.hpp"
#include "crypto/secret.hpp"
#include "process/hardening.hpp"

int main(int argc, char** argv) try {
  vantoro::process::harden_process();
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  const int status = vantoro::checker::run_compat_check(args, std::cout, std::cerr);
  for (auto& arg : args) vantoro::crypto::wipe_contents(arg);  // the password among them
  return status;
} catch (...) {
  return vantoro::checker::report_exception(std::cerr);
}
