#pragma once

#include "native_messaging/text_error.hpp"

namespace vantoro::native_messaging {

// The reader of the host's answers, watched while the host waits on the
// application's socket. Once that reader has gone (the browser closed the
// host's output), nobody is left to take an answer, so the wait is
// abandoned: neither a hung application nor a listener that never completes
// a connection can keep the host alive after the browser has gone. The end
// of the host's input ends no wait: a request already read is still
// answered. Only a pipe or a socket is watched, as only there does the
// system report its reader leaving; on any other output (a file, a
// terminal) waits end only with the socket. Waits have no time limit.
class OutputWatch {
 public:
  // Watches nothing: waits end only when the socket is ready.
  OutputWatch() = default;
  // Watches `output` when it is a pipe or a socket.
  explicit OutputWatch(int output);

  // Waits until `fd` is ready for `events` (POLLIN or POLLOUT; an error or
  // hang-up of `fd` also counts, for the next I/O call to report) or the
  // watched output's reader has gone, which marks the watch abandoned.
  // Error texts: "Broken pipe" (what a write to the output would meet), or
  // poll's own.
  [[nodiscard]] TextResult<void> wait(int fd, short events);

  // True once a wait has ended because the output's reader had gone.
  [[nodiscard]] bool abandoned() const { return abandoned_; }

 private:
  int output_ = -1;
  bool abandoned_ = false;
};

}  // namespace vantoro::native_messaging
