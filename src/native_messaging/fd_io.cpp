/*
 * Wraps POSIX descriptor I/O for the native messaging host: an owning descriptor handle, loops
 * that read or send a whole buffer, and a one-line diagnostic on standard error. read_exact and
 * send_all both hand each failed call to retry_after. It decides whether to retry at once, wait
 * through the watch until the descriptor is ready, or stop with the OS error text. Short transfers
 * are normal on pipes and sockets, so both loops resume from where the last call stopped.
 */
#include "native_messaging/fd_io.hpp"

#include <cerrno>
#include <system_error>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantoro::native_messaging {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this self-move guard the descriptor would be closed and then kept as the object's own
  // value.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::string os_error_text(int error_number) {
  return std::generic_category().message(error_number);
}

namespace {

// After a failed read or send: retries at once on EINTR, waits through
// `watch` when a non-blocking descriptor is not ready, fails otherwise.
TextResult<void> retry_after(int error_number, int fd, short events, OutputWatch* watch) {
  if (error_number == EINTR) return {};
  // EAGAIN and EWOULDBLOCK are both checked because they may differ on some platforms; with no
  // watch, a not-ready descriptor falls through to an error.
  if ((error_number == EAGAIN || error_number == EWOULDBLOCK) && watch != nullptr) return watch->wait(fd, events);
  return std::unexpected(TextError{os_error_text(error_number)});
}

}  // namespace

TextResult<void> read_exact(int fd, std::span<char> buffer, OutputWatch* watch) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return std::unexpected(TextError{"unexpected end of file"});
    } else if (auto retry = retry_after(errno, fd, POLLIN, watch); !retry) {
      return retry;
    }
  }
  return {};
}

TextResult<void> send_all(int fd, std::string_view bytes, OutputWatch* watch) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a vanished peer fail with EPIPE, which retry_after reports as an error.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (auto retry = retry_after(errno, fd, POLLOUT, watch); !retry) {
      return retry;
    }
  }
  return {};
}

void write_diagnostic(std::string_view message) {
  std::string line = "[quorvel-native] ";
  line.append(message);
  line.push_back('\n');
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace vantoro::native_messaging
