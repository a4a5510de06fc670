#pragma once

// Where the program's passwords come from. Never from an argument or the
// environment: from the terminal (/dev/tty, echo off) when standard input
// is one, else from standard input a line at a time, or from the first
// line of a file named by --password-file, --new-password-file or
// --other-password-file.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "cli/failure.hpp"
#include "crypto/secret.hpp"

namespace vantoro::cli {

// The files the options name, where they are given.
struct PasswordFiles {
  std::optional<std::filesystem::path> password;
  std::optional<std::filesystem::path> new_password;
  std::optional<std::filesystem::path> other_password;
};

class PasswordSource {
 public:
  explicit PasswordSource(PasswordFiles files);

  // The vault's password.
  [[nodiscard]] std::expected<crypto::SecretString, Failure> password();
  // A password to seal the vault with: asked twice on a terminal, which must
  // agree; otherwise --new-password-file or the next line of standard input
  // (for a new vault, its password file or first line). Empty is refused.
  [[nodiscard]] std::expected<crypto::SecretString, Failure> new_password(bool replaces_one);
  // The password of other copies of the vault: --other-password-file, else
  // the next line of standard input when it is not a terminal; nothing when
  // neither gives one.
  [[nodiscard]] std::expected<std::optional<crypto::SecretString>, Failure> copies_password();
  // The value of one field, without echo on a terminal, else the next line
  // of standard input.
  [[nodiscard]] std::expected<crypto::SecretString, Failure> field(std::string_view name);
  // The password of another file than the vault (one to import, or a new
  // one to export to): --other-password-file, else asked on the terminal
  // naming `file` (twice for a new one, which must agree), else the next
  // line of standard input (the second, after the vault's).
  [[nodiscard]] std::expected<crypto::SecretString, Failure> other_password(std::string_view file, bool is_new);

 private:
  PasswordFiles files_;
  bool interactive_;
};

// One line read a byte at a time from `fd` (so nothing past it is taken
// from a pipe), without its "\n" or "\r\n"; nothing at end of input.
[[nodiscard]] std::expected<std::optional<crypto::SecretString>, Failure> read_line(int fd);

}  // namespace vantoro::cli
