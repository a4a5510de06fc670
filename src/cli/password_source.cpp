/*
 * Obtains passwords and field values from the first line of a named file, from the terminal with
 * echo off, or from standard input, every line passing through read_line. PasswordSource decides
 * once, at construction, whether standard input is a terminal, and each of its methods tries its
 * file option first, then the terminal or standard input. Standard input is read a byte at a time,
 * so successive calls take successive lines and the order of calls decides which line each one
 * gets. While echo is off, file-scope state holds the terminal descriptor and its saved settings
 * so a SIGINT or SIGTERM handler can restore them.
 */
#include "cli/password_source.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

// A line may hold up to this many bytes; one byte more is a usage error.
constexpr std::size_t max_line = 4096;

// Reads errno, so it must run straight after the failing call, before anything else can change it.
std::unexpected<Failure> io_failure(std::string_view what) {
  return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("{}: {}", what, std::strerror(errno))});
}

// The terminal's settings while echo is off, restored on a signal too.
int echo_fd = -1;
// Shared with restore_echo_and_die; filled in before the handlers are installed.
struct termios echo_saved {};

// Puts the terminal back, then restores the default action and raises the signal again, so the
// process still ends by that signal.
void restore_echo_and_die(int signal) {
  ::tcsetattr(echo_fd, TCSAFLUSH, &echo_saved);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Asks on the terminal with echo off.
std::expected<crypto::SecretString, Failure> ask_terminal(std::string_view prompt) {
  // Opening /dev/tty talks to the controlling terminal even when standard input or output is
  // redirected; without one this fails with errno's reason.
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return io_failure("/dev/tty");
  struct termios saved {};
  // When the device is not a terminal, the prompt is still written and a line read, but echo and
  // signals are left alone.
  const bool is_terminal = ::tcgetattr(tty, &saved) == 0;
  if (is_terminal) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    echo_fd = tty;
    echo_saved = saved;
    std::signal(SIGINT, restore_echo_and_die);
    std::signal(SIGTERM, restore_echo_and_die);
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  (void)!::write(tty, prompt.data(), prompt.size());
  // Settings and signal handlers are restored before the result is checked, so a failed read still
  // leaves echo on.
  auto line = read_line(tty);
  if (is_terminal) {
    ::tcsetattr(tty, TCSAFLUSH, &saved);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    (void)!::write(tty, "\n", 1);
  }
  ::close(tty);
  if (!line) return std::unexpected(line.error());
  // Only end of input is refused here; an empty line comes back as an empty password.
  if (!*line) return usage_error("no password given on the terminal");
  return std::move(**line);
}

// Only the first line is read; the rest of the file is ignored.
std::expected<crypto::SecretString, Failure> first_line_of(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return io_failure(file.string());
  auto line = read_line(fd);
  ::close(fd);
  if (!line) return std::unexpected(line.error());
  if (!*line) return usage_error(text::fill_text("{}: no password in it", file.string()));
  return std::move(**line);
}

std::expected<crypto::SecretString, Failure> next_input_line(std::string_view what) {
  auto line = read_line(STDIN_FILENO);
  if (!line) return std::unexpected(line.error());
  if (!*line) return usage_error(text::fill_text("no {} on standard input", what));
  return std::move(**line);
}

// Failures pass through unchanged; only a successful empty text is turned into a usage error.
std::expected<crypto::SecretString, Failure> not_empty(std::expected<crypto::SecretString, Failure> password) {
  if (password && password->empty()) return usage_error("an empty password is refused");
  return password;
}

// A new password asked twice on the terminal: the two must agree.
std::expected<crypto::SecretString, Failure> ask_twice(std::string_view prompt) {
  // Emptiness is checked only after the two answers agree, so a mismatch is reported first.
  auto first = ask_terminal(prompt);
  if (!first) return first;
  auto again = ask_terminal("Repeat password: ");
  if (!again) return again;
  if (!(*first == *again)) return std::unexpected(Failure{ExitStatus::Failure, "the passwords do not match"});
  return not_empty(std::move(*first));
}

}  // namespace

std::expected<std::optional<crypto::SecretString>, Failure> read_line(int fd) {
  std::array<char, max_line> buffer{};
  std::size_t size = 0;
  bool any = false;
  for (;;) {
    char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    // An interrupted read is retried rather than treated as an error.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      crypto::wipe(buffer);
      return io_failure("read");
    }
    // Stops at end of input or at a newline, which is never stored.
    if (got == 0 || byte == '\n') break;
    any = true;
    // Checked before storing, so a line of exactly max_line bytes fits and the next byte fails.
    if (size == buffer.size()) {
      crypto::wipe(buffer);
      return usage_error(text::fill_text("a line longer than {} bytes", max_line));
    }
    buffer[size++] = byte;
  }
  // Drops one trailing carriage return, so "\r\n" lines read the same as "\n" lines.
  if (size > 0 && buffer[size - 1] == '\r') --size;
  std::optional<crypto::SecretString> line;
  // A line that was there, even empty, counts: only the end of input is none.
  if (any || size > 0) line.emplace(std::string_view(buffer.data(), size));
  // The stack buffer is wiped on every return path, including both failures above.
  crypto::wipe(buffer);
  return line;
}

PasswordSource::PasswordSource(PasswordFiles files)
    : files_(std::move(files)), interactive_(::isatty(STDIN_FILENO) == 1) {}

std::expected<crypto::SecretString, Failure> PasswordSource::password() {
  if (files_.password) return first_line_of(*files_.password);
  if (interactive_) return ask_terminal("Password: ");
  return next_input_line("password");
}

// A replacement is read from --new-password-file; a first password for a new vault comes from
// --password-file.
std::expected<crypto::SecretString, Failure> PasswordSource::new_password(bool replaces_one) {
  const auto& file = replaces_one ? files_.new_password : files_.password;
  if (file) return not_empty(first_line_of(*file));
  if (!interactive_) return not_empty(next_input_line(replaces_one ? "new password" : "password"));
  return ask_twice(replaces_one ? "New password: " : "Password: ");
}

std::expected<std::optional<crypto::SecretString>, Failure> PasswordSource::copies_password() {
  if (files_.other_password) return first_line_of(*files_.other_password);
  // On a terminal nothing is asked; without a file option the result is simply none.
  if (interactive_) return std::nullopt;
  // Unlike next_input_line, end of input yields none instead of an error, and an empty line yields
  // an empty password.
  return read_line(STDIN_FILENO);
}

std::expected<crypto::SecretString, Failure> PasswordSource::field(std::string_view name) {
  // There is no file option for field values, only the terminal or standard input.
  if (interactive_) return ask_terminal(text::fill_text("{}: ", name));
  return next_input_line(name);
}

// The file option comes first, then standard input when it is not a terminal, and only then the
// terminal prompt naming `file`.
std::expected<crypto::SecretString, Failure> PasswordSource::other_password(std::string_view file, bool is_new) {
  auto password = [&]() -> std::expected<crypto::SecretString, Failure> {
    if (files_.other_password) return first_line_of(*files_.other_password);
    if (!interactive_) return next_input_line(text::fill_text("password of {}", file));
    const std::string prompt = text::fill_text("Password of {}: ", file);
    return is_new ? ask_twice(prompt) : ask_terminal(prompt);
  }();
  // Another program may have sealed a file with no password; we never do.
  return is_new ? not_empty(std::move(password)) : std::move(password);
}

}  // namespace vantoro::cli
