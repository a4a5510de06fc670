#include "native_messaging/output_watch.hpp"

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include "native_messaging/fd_io.hpp"

namespace vantoro::native_messaging {
namespace {

// The host's end of an output or a connection, and the other end (held by
// the output's reader or the application) where there is one.
struct Ends {
  UniqueFd host_end;
  UniqueFd other_end;
};

Ends pipe_ends() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {UniqueFd(fds[1]), UniqueFd(fds[0])};
}

Ends socket_ends() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair failed");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A terminal whose other side has closed: it reports a hang-up.
Ends hung_up_terminal() {
  const UniqueFd controller(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (controller.get() < 0 || ::grantpt(controller.get()) != 0 || ::unlockpt(controller.get()) != 0) {
    throw std::runtime_error("no terminal");
  }
  return {UniqueFd(::open(::ptsname(controller.get()), O_RDWR | O_NOCTTY | O_CLOEXEC)), UniqueFd()};
}

Ends file_output() { return {UniqueFd(::memfd_create("output", MFD_CLOEXEC)), UniqueFd()}; }

TEST(OutputWatchTest, AbandonsTheWaitOnceTheOutputsReaderHasGone) {
  const struct {
    std::string name;
    std::function<Ends()> make;
  } cases[] = {
      {"pipe", pipe_ends},
      {"socket", socket_ends},
  };
  for (const auto& c : cases) {
    Ends output = c.make();
    output.other_end = UniqueFd();
    const Ends app = socket_ends();
    OutputWatch watch(output.host_end.get());
    const auto waited = watch.wait(app.host_end.get(), POLLIN);
    ASSERT_FALSE(waited) << c.name;
    EXPECT_EQ(waited.error().text, "Broken pipe") << c.name;
    EXPECT_TRUE(watch.abandoned()) << c.name;
  }
}

// The application answers from another thread; an output wrongly watched
// would end the wait before that.
TEST(OutputWatchTest, WaitsForTheApplicationWhileNoReaderHasGone) {
  const struct {
    std::string name;
    std::function<Ends()> make;
  } cases[] = {
      {"pipe with its reader", pipe_ends},
      {"socket whose reader only stopped writing (the host's input ended)",
       [] {
         Ends output = socket_ends();
         ::shutdown(output.other_end.get(), SHUT_WR);
         return output;
       }},
      {"terminal that hung up", hung_up_terminal},
      {"file", file_output},
  };
  for (const auto& c : cases) {
    const Ends output = c.make();
    const Ends app = socket_ends();
    OutputWatch watch(output.host_end.get());
    std::thread answer([&app] { ASSERT_EQ(::write(app.other_end.get(), "a", 1), 1); });
    const auto waited = watch.wait(app.host_end.get(), POLLIN);
    answer.join();
    EXPECT_TRUE(waited) << c.name;
    EXPECT_FALSE(watch.abandoned()) << c.name;
  }
}

}  // namespace
}  // namespace vantoro::native_messaging
