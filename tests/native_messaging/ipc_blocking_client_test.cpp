/*
 * Tests the blocking IPC client against a forked TestServer that stands in for the application.
 * The fixture points QV_IPC_SOCKET_PATH at a socket in a scratch folder and sets
 * QUORVEL_APP_GROUP_CONTAINER to an empty value. exchange and connect_error each make a fresh
 * connection with an unwatched OutputWatch and turn the result into one string, so cases compare
 * plain text. Tests that reach the fixed fallback socket hold a FallbackSocketLock before they
 * start a server there or expect it to be absent.
 */
#include "native_messaging/ipc_blocking_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures.hpp"
#include "native_messaging/ipc_path.hpp"
#include "test_server.hpp"

namespace vantoro::native_messaging {
namespace {

using testing::FallbackSocketLock;
using testing::frame;
using testing::frame_announcing;
using testing::TestServer;
using ::testing::StartsWith;

// The user the impostor servers switch to; the expected refusal text names this uid.
constexpr uid_t nobody = 65534;

class IpcClientTest : public ::testing::Test {
 protected:
  // The answer to `request` re-encoded, or the error text.
  static std::string exchange(const JsonValue& request) {
    OutputWatch unwatched;
    const auto stream = connect_ipc_unix_stream(unwatched);
    if (!stream) return "connect: " + stream.error().text;
    const auto answer = ipc_send_receive(*stream, request, unwatched);
    return answer ? answer->dump() : answer.error().text;
  }

  static std::string connect_error() {
    OutputWatch unwatched;
    const auto stream = connect_ipc_unix_stream(unwatched);
    return stream ? "connected" : stream.error().text;
  }

  // The error expected when the primary socket fails for `reason` and the fallback socket does not
  // exist: both attempts appear, joined by " ; ".
  std::string unreachable(const std::string& reason) const {
    return "IPC: \"" + primary_.string() + "\": " + reason + " ; \"/tmp/quorvel-native.sock\": " +
           "No such file or directory";
  }

  testing::ScratchDir dir_;
  std::filesystem::path primary_ = dir_ / "app.sock";
  testing::ScopedEnv env_{{{"QV_IPC_SOCKET_PATH", primary_.string()}, {"QUORVEL_APP_GROUP_CONTAINER", {}}}};
};

TEST_F(IpcClientTest, ExchangesWithTheApplication) {
  // 1048576 bytes is the largest answer accepted; announcing one byte more gives the "too large"
  // case below.
  const std::string limit_answer = testing::json_string_of_size(1048576);
  const struct {
    std::string name;
    TestServer::Handler handler;
    std::string expected;
  } cases[] = {
      {"answer", testing::echo_handler(), R"({"connection":0,"request":{"a":1,"id":3}})"},
      {"largest answer", testing::raw_answer_handler(frame(limit_answer)), limit_answer},
      {"closed without answering", testing::close_handler(), "unexpected end of file"},
      {"closed inside the answer", testing::raw_answer_handler(frame_announcing(9, "[1")), "unexpected end of file"},
      {"oversized answer", testing::raw_answer_handler(frame_announcing(1048577)), "IPC response too large"},
      {"malformed answer", testing::raw_answer_handler(frame("{")), "[json.exception.parse_error.101] parse error"},
  };
  // Each case gets its own server, and the destructor kills it and unlinks the socket before the
  // next case, so every answer comes from connection 0.
  for (const auto& c : cases) {
    const TestServer server(primary_, c.handler);
    // StartsWith because error texts may carry more detail after the expected prefix. The echoed
    // request comes back with its keys sorted, "a" before "id".
    EXPECT_THAT(exchange(JsonValue::parse(R"({"id":3,"a":1})")), StartsWith(c.expected)) << c.name;
  }
}

TEST_F(IpcClientTest, FallsBackToTheFixedSocket) {
  const FallbackSocketLock lock;
  const TestServer server(fallback_socket_path, testing::echo_handler());
  // No server listens at primary_, so only the fallback can have given this echo.
  EXPECT_EQ(exchange(JsonValue::array()), R"({"connection":0,"request":[]})");
}

TEST_F(IpcClientTest, ConnectFailures) {
  const FallbackSocketLock lock;
  // With neither socket listening, the error names both paths.
  EXPECT_EQ(connect_error(), unreachable("No such file or directory"));
  {
    // "/tmp/" plus 120 characters is longer than a sockaddr_un path can hold.
    const testing::ScopedEnv too_long({{"QV_IPC_SOCKET_PATH", "/tmp/" + std::string(120, 'x')}});
    EXPECT_THAT(connect_error(), StartsWith("IPC: \"/tmp/xxx"));
    EXPECT_THAT(connect_error(), ::testing::HasSubstr("\": socket path is too long ; "));
  }
  {
    const testing::ScopedEnv at_fallback({{"QV_IPC_SOCKET_PATH", std::string(fallback_socket_path)}});
    // When the primary path is the fallback itself, only the bare reason is expected, with no
    // "IPC:" prefix and no second path.
    EXPECT_EQ(connect_error(), "No such file or directory");
  }
}

TEST_F(IpcClientTest, RefusesAPeerRunningAsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the server as another user";
  const FallbackSocketLock lock;
  const std::string refused = "socket peer runs as another user (uid 65534)";
  {
    // The primary peer is refused, and the fallback is absent, so its ENOENT follows.
    const TestServer impostor(primary_, testing::echo_handler(), nobody);
    EXPECT_EQ(connect_error(), unreachable(refused));
  }
  // The inner impostor's destructor removed primary_, so the primary now fails with ENOENT and the
  // refusal moves to the fallback.
  const TestServer impostor(fallback_socket_path, testing::echo_handler(), nobody);
  EXPECT_EQ(connect_error(), "IPC: \"" + primary_.string() + "\": No such file or directory ; " +
                                 "\"/tmp/quorvel-native.sock\": " + refused);
}

}  // namespace
}  // namespace vantoro::native_messaging
