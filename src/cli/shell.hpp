#pragma once

#include <chrono>

#include "cli/commands.hpp"

namespace vantoro::cli {

inline constexpr std::chrono::minutes shell_idle_limit{5};

// Reads commands (those of the program, without VAULT) and runs them on the
// session's vault until `exit`, the end of input or shell_idle_limit
// without input; then the vault is locked. On a terminal, lines are edited
// and kept in a history. A failing command reports and the shell goes on.
void run_shell(Session& session, PasswordSource& passwords, Console console);

// A command line split into words: blanks separate them, quotes ('...' or
// "...") and a backslash keep blanks in one; nothing for an unclosed quote.
[[nodiscard]] std::optional<std::vector<std::string>> split_words(std::string_view line);

}  // namespace vantoro::cli
