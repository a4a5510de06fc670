#pragma once

#include <span>
#include <string>

#include "cli/commands.hpp"

namespace vantoro::cli {

// The whole `vantoro` program on the words after its name: its exit status.
// Failures are reported on the error stream as "vantoro: <message>".
[[nodiscard]] int run_program(std::span<const std::string> words, Console console);

}  // namespace vantoro::cli
