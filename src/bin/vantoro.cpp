// vantoro: the vault from the command line. Usage: vantoro COMMAND [ARGS]...
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/program.hpp"
#include "process/hardening.hpp"

int main(int argc, char** argv) try {
  vantoro::process::harden_process();
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  return vantoro::cli::run_program(words, {std::cout, std::cerr});
} catch (const std::exception& error) {
  std::cerr << "vantoro: " << error.what() << '\n';
  return 1;
}
