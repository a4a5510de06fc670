// Test helper: checks a vault as compatprobe does, several times, and after
// each check looks in its own memory for the keys named on its command line.
//   key_residue_probe VAULT PASSWORD CHECKS NAME=MASKED_HEX...
// Writes each place found to standard error and exits with their number
// (at most 100), or 101 when a check fails. A process of its own, started
// afresh as the checker is: a forked test process would have bound the
// library functions the check calls already.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "checker/compat_check.hpp"
#include "process/hardening.hpp"
#include "support/memory_scan.hpp"

using vantoro::testing::MaskedSecret;

int main(int argc, char** argv) {
  if (argc < 4) return 102;
  vantoro::process::harden_process();
  const std::vector<std::string> args{argv[1], argv[2]};
  const int checks = std::stoi(argv[3]);
  std::vector<MaskedSecret> secrets;
  for (int i = 4; i < argc; ++i) {
    const std::string_view named = argv[i];
    const auto equals = named.find('=');
    secrets.push_back(MaskedSecret::from_masked_hex(std::string(named.substr(0, equals)), named.substr(equals + 1)));
  }
  std::size_t places = 0;
  for (int check = 1; check <= checks; ++check) {
    std::ostringstream out, err;
    if (vantoro::checker::run_compat_check(args, out, err) != 0) {
      std::cerr << err.str();
      return 101;
    }
    for (const auto& place : vantoro::testing::find_in_own_memory(secrets)) {
      std::cerr << "after check " << check << ": " << place << "\n";
      ++places;
    }
  }
  return static_cast<int>(std::min<std::size_t>(places, 100));
}
