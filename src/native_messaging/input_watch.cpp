#include "native_messaging/input_watch.hpp"

#include <cerrno>

#include <poll.h>

#include "native_messaging/fd_io.hpp"

namespace vantoro::native_messaging {

TextResult<void> InputWatch::wait(int fd, short events) {
  // Asking for no events on the input reports only its hang-up or error
  // (poll ignores a negative descriptor), never data that is still to come.
  pollfd fds[] = {{fd, events, 0}, {input_, 0, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) return std::unexpected(TextError{os_error_text(errno)});
  }
  if (fds[0].revents != 0) return {};
  abandoned_ = true;
  return std::unexpected(TextError{"standard input closed"});
}

}  // namespace vantoro::native_messaging
