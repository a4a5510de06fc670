#include "native_messaging/host.hpp"

#include <csignal>
#include <optional>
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

// The application's answer to `message`, the error answer that says why
// there is none, or nothing when the browser hung up while the host waited
// (nobody is left to take an answer). The connection is closed before this
// returns.
std::optional<JsonValue> relay(const JsonValue& message, InputWatch& watch) {
  const auto stream = connect_ipc_unix_stream(watch);
  if (watch.abandoned()) return std::nullopt;
  if (!stream) {
    write_diagnostic("cannot open socket: " + stream.error().text);
    return error_answer(message, "Cannot reach Vantoro (IPC socket). Start Vantoro and check the vault. Detail: " +
                                     stream.error().text);
  }
  auto answer = ipc_send_receive(*stream, message, watch);
  if (watch.abandoned()) return std::nullopt;
  if (!answer) {
    write_diagnostic("IPC error after connect: " + answer.error().text);
    return error_answer(message, "Vantoro IPC error: " + answer.error().text);
  }
  return std::move(*answer);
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
  InputWatch watch(input);
  while (true) {
    const auto message = read_message(input);
    if (!message) return;
    const auto answer = relay(*message, watch);
    if (!answer) return;
    if (auto written = write_message(*answer, output); !written) {
      write_diagnostic("stdout write: " + written.error().text);
      return;
    }
  }
}

}  // namespace vantoro::native_messaging
