#pragma once

// Where the program's passwords come from. Never from an argument or the
// environment: from the terminal (/dev/tty, echo off) when standard input
// is one, else from standard input a line at a time, or from the first
// line of a file named by --password-file / --new-password-file.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "cli/failure.hpp"
#include "crypto/secret.hpp"

namespace vantoro::cli {

class PasswordSource {
 public:
  PasswordSource(std::optional<std::filesystem::path> password_file,
                 std::optional<std::filesystem::path> new_password_file);

  // The vault's password.
  [[nodiscard]] std::expected<crypto::SecretString, Failure> password();
  // A password to seal the vault with: asked twice on a terminal, which must
  // agree; otherwise --new-password-file or the next line of standard input
  // (for a new vault, its password file or first line). Empty is refused.
  [[nodiscard]] std::expected<crypto::SecretString, Failure> new_password(bool replaces_one);
  // The password of another copy of the vault: the first line of `file`,
  // else the next line of standard input when it is not a terminal;
  // nothing when neither gives one.
  [[nodiscard]] std::expected<std::optional<crypto::SecretString>, Failure> other_password(
      const std::optional<std::filesystem::path>& file);
  // The value of one field, without echo on a terminal, else the next line
  // of standard input.
  [[nodiscard]] std::expected<crypto::SecretString, Failure> field(std::string_view name);

 private:
  std::optional<std::filesystem::path> password_file_;
  std::optional<std::filesystem::path> new_password_file_;
  bool interactive_;
};

// One line read a byte at a time from `fd` (so nothing past it is taken
// from a pipe), without its "\n" or "\r\n"; nothing at end of input.
[[nodiscard]] std::expected<std::optional<crypto::SecretString>, Failure> read_line(int fd);

}  // namespace vantoro::cli
