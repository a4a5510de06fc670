#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vantoro::native_messaging::testing {

struct HostRun {
  int exit_code = -1;  // -1 unless the program exited normally
  std::string output;  // everything written to standard output
  std::string errors;  // everything written to standard error
};

struct HostOptions {
  std::vector<std::string> environment;  // the whole environment, NAME=value
  std::vector<std::string> arguments = {};  // after the program's name
  // Answer frames to read before standard input is closed. The host stops
  // waiting on the application once its input hangs up, so a run keeps the
  // input open until the answers it checks have come (or the host exited).
  std::size_t answers = 0;
  // Standard output a pipe nobody reads; the input then stays open until
  // the host has exited.
  bool output_closed = false;
};

// Runs the quorvel-native program, writes `input` to its standard input
// through a pipe, closes it as `options` say and waits for the program to
// exit. A host that has not exited after several minutes is killed, which
// leaves exit_code at -1.
[[nodiscard]] HostRun run_quorvel_native(const std::string& input, const HostOptions& options = {});

}  // namespace vantoro::native_messaging::testing
