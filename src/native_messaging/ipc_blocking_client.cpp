/*
 * Connects the host to the application over a Unix stream socket and performs one request and
 * answer exchange on it. connect_ipc_unix_stream resolves the configured path and tries it, then
 * the fallback path. For each path, connect_to makes a non-blocking connect, finishes it through
 * the watch, and refuses a listener whose uid differs from this process's effective uid.
 * ipc_send_receive sends the request as one frame and reads a single answer frame, waiting through
 * the same watch.
 */
#include "native_messaging/ipc_blocking_client.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "native_messaging/frame.hpp"
#include "native_messaging/ipc_path.hpp"
#include "text/quote.hpp"

namespace vantoro::native_messaging {
namespace {

std::string quoted(const std::filesystem::path& path) { return text::debug_quoted(path.native()); }

// On Apple systems getpeereid supplies the peer's uid; elsewhere SO_PEERCRED supplies the
// credentials recorded for the listening end.
TextResult<uid_t> peer_uid(int fd) {
#ifdef __APPLE__
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(fd, &uid, &gid) != 0) return std::unexpected(TextError{os_error_text(errno)});
  return uid;
#else
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return std::unexpected(TextError{os_error_text(errno)});
  }
  return credentials.uid;
#endif
}

// Messages carry the user's secrets: nothing is sent to a listener that
// another local user may have put in place.
TextResult<void> check_peer_is_same_user(int fd) {
  const auto uid = peer_uid(fd);
  if (!uid) return std::unexpected(uid.error());
  if (*uid != ::geteuid()) {
    return std::unexpected(TextError{"socket peer runs as another user (uid " + std::to_string(*uid) + ")"});
  }
  return {};
}

// Completes a non-blocking connect that is in progress.
TextResult<void> finish_connect(int fd, OutputWatch& watch) {
  if (auto ready = watch.wait(fd, POLLOUT); !ready) return ready;
  int error_number = 0;
  socklen_t size = sizeof error_number;
  // SO_ERROR holds the outcome of the pending connect; if getsockopt itself fails, its errno is
  // reported instead.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error_number, &size) != 0) error_number = errno;
  if (error_number != 0) return std::unexpected(TextError{os_error_text(error_number)});
  return {};
}

TextResult<UniqueFd> connect_to(const std::filesystem::path& path, OutputWatch& watch) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& name = path.native();
  // sun_path must hold the name plus its terminating NUL, so a name that fills it exactly is
  // refused; the copy includes that NUL.
  if (name.size() >= sizeof address.sun_path) return std::unexpected(TextError{"socket path is too long"});
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);

  // Never blocking here keeps a listener that does not accept from holding
  // the host: a full backlog fails at once instead of waiting for room.
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return std::unexpected(TextError{os_error_text(errno)});
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(TextError{os_error_text(errno)});
    if (auto connected = finish_connect(socket.get(), watch); !connected) return std::unexpected(connected.error());
  }
  if (auto checked = check_peer_is_same_user(socket.get()); !checked) return std::unexpected(checked.error());
  return socket;
}

}  // namespace

TextResult<UniqueFd> connect_ipc_unix_stream(OutputWatch& watch) {
  const auto path = resolve_ipc_socket_path();
  if (!path) return std::unexpected(TextError{std::string(display(path.error()))});
  auto first = connect_to(*path, watch);
  const std::filesystem::path fallback(fallback_socket_path);
  // The fallback is skipped when the first try worked, when the resolved path already is the
  // fallback, or when the watch is abandoned.
  if (first || *path == fallback || watch.abandoned()) return first;

  auto second = connect_to(fallback, watch);
  if (second) {
    write_diagnostic("IPC via fallback socket " + quoted(fallback));
    return second;
  }
  // Both paths' errors are joined, so the message shows why each attempt failed.
  return std::unexpected(TextError{"IPC: " + quoted(*path) + ": " + first.error().text + " ; " + quoted(fallback) +
                                   ": " + second.error().text});
}

TextResult<JsonValue> ipc_send_receive(const UniqueFd& stream, const JsonValue& request, OutputWatch& watch) {
  const auto frame = encode_frame(request);
  if (!frame) return std::unexpected(frame.error());
  if (auto sent = send_all(stream.get(), *frame, &watch); !sent) return std::unexpected(sent.error());

  auto answer = read_frame(stream.get(), &watch);
  if (answer) return std::move(*answer);
  // Only TooLarge carries an empty detail, so it gets its own text; the other steps pass on the
  // I/O or parser text.
  if (answer.error().step == FrameReadStep::TooLarge) return std::unexpected(TextError{"IPC response too large"});
  return std::unexpected(TextError{std::move(answer.error().detail)});
}

}  // namespace vantoro::native_messaging
