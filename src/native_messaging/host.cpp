#include "native_messaging/host.hpp"

#include <cerrno>
#include <csignal>
#include <string>

#include "native_messaging/fd_io.hpp"
#include "native_messaging/ipc_blocking_client.hpp"
#include "native_messaging/protocol.hpp"

namespace vantoro::native_messaging {
namespace {

JsonValue request_id(const JsonValue& request) {
  if (!request.is_object()) return nullptr;
  const auto id = request.find("id");
  // Non-negative integers without fraction or exponent are exactly the
  // values the parser holds as unsigned.
  if (id == request.end() || !id->is_number_unsigned()) return nullptr;
  return *id;
}

// The application's answer to `message`, or the error answer that says why
// there is none. Fails as writing the answer would when the output's reader
// went away while the host waited: nobody is left to take an answer. The
// connection is closed before this returns.
TextResult<JsonValue> relay(const JsonValue& message, OutputWatch& watch) {
  const auto stream = connect_ipc_unix_stream(watch);
  if (watch.abandoned()) return std::unexpected(stdout_write_error(EPIPE));
  if (!stream) {
    write_diagnostic("cannot open socket: " + stream.error().text);
    return error_answer(message, "Cannot reach Vantoro (IPC socket). Start Vantoro and check the vault. Detail: " +
                                     stream.error().text);
  }
  auto answer = ipc_send_receive(*stream, message, watch);
  if (watch.abandoned()) return std::unexpected(stdout_write_error(EPIPE));
  if (!answer) {
    write_diagnostic("IPC error after connect: " + answer.error().text);
    return error_answer(message, "Vantoro IPC error: " + answer.error().text);
  }
  return std::move(*answer);
}

// Relays `message` and writes its answer to `output`; fails as that write
// did, or would have.
TextResult<void> answer_message(const JsonValue& message, OutputWatch& watch, std::FILE* output) {
  const auto answer = relay(message, watch);
  if (!answer) return std::unexpected(answer.error());
  return write_message(*answer, output);
}

}  // namespace

JsonValue error_answer(const JsonValue& request, std::string text) {
  JsonValue answer = JsonValue::object();
  answer["error"] = std::move(text);
  answer["id"] = request_id(request);
  return answer;
}

void run_host(int input, std::FILE* output) {
  std::signal(SIGPIPE, SIG_IGN);
  OutputWatch watch(::fileno(output));
  while (true) {
    const auto message = read_message(input);
    if (!message) return;
    if (const auto written = answer_message(*message, watch, output); !written) {
      write_diagnostic("stdout write: " + written.error().text);
      return;
    }
  }
}

}  // namespace vantoro::native_messaging
