#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "native_messaging/output_watch.hpp"
#include "native_messaging/text_error.hpp"

namespace vantoro::native_messaging {

// Owns one file descriptor and closes it when released. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// The operating system's text for `error_number` (strerror).
[[nodiscard]] std::string os_error_text(int error_number);

// Reads exactly `buffer.size()` bytes, waiting as long as it takes; on a
// non-blocking descriptor the waits go through `watch`, without one such a
// descriptor fails when it has nothing to read. Errors: the OS error text,
// "unexpected end of file" when the input ends first, or the watch's.
[[nodiscard]] TextResult<void> read_exact(int fd, std::span<char> buffer, OutputWatch* watch = nullptr);

// Writes all of `bytes` to a socket, waiting through `watch` like read_exact.
// A peer that has gone away gives an error, never SIGPIPE.
[[nodiscard]] TextResult<void> send_all(int fd, std::string_view bytes, OutputWatch* watch = nullptr);

// Writes "[quorvel-native] " + `message` and a line break to standard
// error in one write. Diagnostics are best effort: failures are ignored.
void write_diagnostic(std::string_view message);

}  // namespace vantoro::native_messaging
