#pragma once

#include "native_messaging/text_error.hpp"

namespace vantoro::native_messaging {

// The browser's end of the host, watched while the host waits on the
// application's socket. Once the browser has hung up the host's input,
// nobody is left to take an answer, so the wait is abandoned: neither a
// hung application nor a listener that never completes a connection can
// keep the host alive after the browser has gone. While the browser is
// there, waits have no time limit.
class InputWatch {
 public:
  // Watches nothing: waits end only when the socket is ready.
  InputWatch() = default;
  explicit InputWatch(int input) : input_(input) {}

  // Waits until `fd` is ready for `events` (POLLIN or POLLOUT; an error or
  // hang-up of `fd` also counts, for the next I/O call to report) or the
  // watched input has hung up, which marks the watch abandoned. Error texts:
  // "standard input closed", or poll's own.
  [[nodiscard]] TextResult<void> wait(int fd, short events);

  // True once a wait has ended because the input hung up.
  [[nodiscard]] bool abandoned() const { return abandoned_; }

 private:
  int input_ = -1;
  bool abandoned_ = false;
};

}  // namespace vantoro::native_messaging
