#include "test_server.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "native_messaging/fd_io.hpp"
#include "native_messaging/frame.hpp"

namespace vantoro::native_messaging::testing {
namespace {

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most size - 1 bytes into the zeroed struct keeps the last byte of sun_path zero.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

UniqueFd listen_at(const std::filesystem::path& path, int backlog = 16) {
  const sockaddr_un address = address_of(path);
  ::unlink(path.c_str());
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0 || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), backlog) != 0) {
    // Any failure gives an empty UniqueFd; callers test get() < 0.
    return UniqueFd();
  }
  return socket;
}

[[noreturn]] void serve(const std::filesystem::path& path, const TestServer::Handler& handler,
                        std::optional<uid_t> run_as, UniqueFd ready) {
  // The group is set first, because after setuid to a non-root user the process could no longer
  // change it.
  if (run_as && (::setgid(*run_as) != 0 || ::setuid(*run_as) != 0)) ::_exit(1);
  const UniqueFd listener = listen_at(path);
  // Exiting without the ready byte lets the parent's read see end of file instead of blocking.
  if (listener.get() < 0 || ::write(ready.get(), "r", 1) != 1) ::_exit(1);
  for (int index = 0;; ++index) {
    // Each connection closes when its UniqueFd leaves scope after the handler returns. An accept
    // failure ends the child.
    const UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) ::_exit(1);
    handler(connection.get(), index);
  }
}

// The frame or its error is discarded; only consuming the request matters.
void read_request(int connection) { (void)read_frame(connection); }

}  // namespace

TestServer::TestServer(const std::filesystem::path& path, Handler handler, std::optional<uid_t> run_as)
    : path_(path) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  UniqueFd ready_read(ready[0]);
  UniqueFd ready_write(ready[1]);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) serve(path, handler, run_as, std::move(ready_write));
  // The parent closes its write end, so if the child dies before writing, read returns 0.
  ready_write = UniqueFd();
  char byte = 0;
  // The child is reaped before the constructor throws, so no zombie is left.
  if (::read(ready_read.get(), &byte, 1) != 1) {
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("test server did not start");
  }
}

TestServer::~TestServer() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  ::unlink(path_.c_str());
}

// A backlog of 0. Non-blocking connects are queued until the kernel answers EAGAIN, which ends the
// loop with the queue full.
FullListener::FullListener(const std::filesystem::path& path) : path_(path), listener_(listen_at(path, 0)) {
  if (listener_.get() < 0) throw std::runtime_error("cannot listen");
  const sockaddr_un address = address_of(path);
  while (true) {
    UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (errno == EAGAIN) return;
      throw std::runtime_error("cannot fill the backlog");
    }
    // Holding the clients keeps their connections queued for the listener's lifetime.
    queued_.push_back(std::move(client));
  }
}

FullListener::~FullListener() { ::unlink(path_.c_str()); }

TestServer::Handler echo_handler() {
  return [](int connection, int index) {
    auto request = read_frame(connection);
    if (!request) return;
    // The index in the answer lets a test tell which connection was served.
    const auto answer = encode_frame(JsonValue{{"connection", index}, {"request", *request}});
    (void)send_all(connection, *answer);
  };
}

TestServer::Handler raw_answer_handler(std::string bytes) {
  return [bytes = std::move(bytes)](int connection, int) {
    // The bytes are sent unframed and unchanged, so a test can supply broken or oversized frames.
    read_request(connection);
    (void)send_all(connection, bytes);
  };
}

TestServer::Handler close_handler() {
  return [](int connection, int) { read_request(connection); };
}

TestServer::Handler hung_handler(bool reads_request, const Gate& hanging) {
  return [reads_request, &hanging](int connection, int) {
    if (reads_request) read_request(connection);
    // The handler then pauses forever, until the destructor's SIGKILL ends the child.
    hanging.open();
    while (true) ::pause();
  };
}

TestServer::Handler held_until(const Gate& gate, TestServer::Handler handler) {
  return [&gate, handler = std::move(handler)](int connection, int index) {
    // While the handler waits here, the listener still queues new connects but serves none of
    // them.
    gate.wait();
    handler(connection, index);
  };
}

}  // namespace vantoro::native_messaging::testing
