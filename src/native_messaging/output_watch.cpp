#include "native_messaging/output_watch.hpp"

#include <cerrno>

#include <poll.h>
#include <sys/stat.h>

#include "native_messaging/fd_io.hpp"

namespace vantoro::native_messaging {
namespace {

// A pipe whose reader closed reports an error on the writer's side, a socket
// whose peer closed a hang-up. A terminal's hang-up is for its session to
// handle (SIGHUP), and a file has no reader to lose.
bool reports_its_reader_leaving(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

}  // namespace

OutputWatch::OutputWatch(int output) : output_(reports_its_reader_leaving(output) ? output : -1) {}

TextResult<void> OutputWatch::wait(int fd, short events) {
  // Asking for no events on the output reports only its error or hang-up
  // (poll ignores a negative descriptor), never room to write.
  pollfd fds[] = {{fd, events, 0}, {output_, 0, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) return std::unexpected(TextError{os_error_text(errno)});
  }
  if (fds[0].revents != 0) return {};
  abandoned_ = true;
  return std::unexpected(TextError{os_error_text(EPIPE)});
}

}  // namespace vantoro::native_messaging
