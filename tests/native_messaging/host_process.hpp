#pragma once

#include <functional>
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
  // Runs once the whole input has been written and closed, while the run
  // reads the output (to let a slow application answer, say).
  std::function<void()> after_input_closed = {};
  // Nobody reads standard output: its read end is closed before the host
  // starts, or, when `output_closes_after` is set, once that returns (it
  // runs while the input is written). The input then stays open until the
  // host has exited, so the end of input cannot be what stopped it.
  bool output_closed = false;
  std::function<void()> output_closes_after = {};
};

// Runs the quorvel-native program, writes `input` to its standard input
// through a pipe, closes it at once unless `options` say otherwise, and
// waits for the program to exit. A host that has not exited after several
// minutes is killed, which leaves exit_code at -1.
[[nodiscard]] HostRun run_quorvel_native(const std::string& input, const HostOptions& options = {});

}  // namespace vantoro::native_messaging::testing
