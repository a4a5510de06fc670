#pragma once

// The words of one `vantoro` command: which command, its operands and its
// options, checked against what the command takes.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/failure.hpp"

namespace vantoro::cli {

enum class OptionValue { None, Required, Optional };  // --name, --name VALUE, --name[=VALUE]

struct OptionSpec {
  std::string_view name;  // without the dashes
  OptionValue value = OptionValue::None;
  char letter = 0;  // a one-letter form (-o), where it has one
};

struct CommandSpec {
  std::string_view name;
  bool takes_vault = true;                 // VAULT before the operands
  std::vector<std::string_view> operands;  // ENTRY, TEXT, ...
  std::vector<OptionSpec> options;
  bool changes_vault = false;
};

// Every command, in the order the help lists them.
[[nodiscard]] std::span<const CommandSpec> command_specs();
[[nodiscard]] const CommandSpec* find_command(std::string_view name);

struct Invocation {
  const CommandSpec* spec = nullptr;
  std::string vault;                  // empty for a command without one, and in the shell
  std::vector<std::string> operands;  // as many as the command names
  std::vector<std::pair<std::string, std::optional<std::string>>> options;  // in the order given
  bool help = false;  // --help was among the options: nothing else is checked

  [[nodiscard]] bool has(std::string_view option) const;
  // The last value given to `option`.
  [[nodiscard]] std::optional<std::string> value(std::string_view option) const;
  [[nodiscard]] std::vector<std::string> values(std::string_view option) const;
};

// Parses the words after the program's name; with `in_shell`, commands
// take no VAULT. Options go anywhere after the command, "--" ends them.
// Errors are usage failures.
[[nodiscard]] std::expected<Invocation, Failure> parse_command_line(std::span<const std::string> words,
                                                                    bool in_shell = false);

// The usage text `--help` prints, and one command's line of it.
[[nodiscard]] std::string usage_text();
[[nodiscard]] std::string command_usage(const CommandSpec& spec, bool in_shell);

}  // namespace vantoro::cli
