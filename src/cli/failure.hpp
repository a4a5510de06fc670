#pragma once

// How a command ends when it does not succeed: the exit status and the
// message printed on standard error.

#include <expected>
#include <string>

#include "error/app_error.hpp"

namespace vantoro::cli {

enum class ExitStatus : int {
  Success = 0,
  Failure = 1,
  Usage = 2,
  CannotOpen = 3,  // a wrong password or a vault that cannot be opened
  NoEntry = 4,     // no entry, or more than one, answers to what was given
};

struct Failure {
  ExitStatus status = ExitStatus::Failure;
  std::string message;
};

using Outcome = std::expected<void, Failure>;

[[nodiscard]] inline std::unexpected<Failure> usage_error(std::string message) {
  return std::unexpected(Failure{ExitStatus::Usage, std::move(message)});
}

// A core error as the program reports it: the status its kind stands for.
[[nodiscard]] Failure failure_of(const AppError& error);
// An error opening a vault: any failure to read it is CannotOpen.
[[nodiscard]] Failure open_failure_of(const AppError& error);

}  // namespace vantoro::cli
