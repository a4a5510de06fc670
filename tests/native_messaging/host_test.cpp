// Runs the quorvel-native program as a process against test servers.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "host_process.hpp"
#include "native_messaging/ipc_path.hpp"
#include "test_server.hpp"

namespace vantoro::native_messaging {
namespace {

using testing::FallbackSocketLock;
using testing::frame;
using testing::frame_announcing;
using testing::HostRun;
using testing::run_quorvel_native;
using testing::split_frames;
using testing::TestServer;
using ::testing::StartsWith;

// Each test gets a fresh scratch directory, and the host is pointed at a socket inside it, so
// tests never share the primary socket.
class HostTest : public ::testing::Test {
 protected:
  // Runs the host on `input`, closing the input as soon as it is written.
  [[nodiscard]] HostRun run(const std::string& input, std::function<void()> after_input_closed = {}) const {
    // This list replaces the whole environment, so the host sees only this variable.
    return run_quorvel_native(input, {.environment = {"QV_IPC_SOCKET_PATH=" + primary_.string()},
                                      .after_input_closed = std::move(after_input_closed)});
  }

  // The connect error when neither the primary nor the fallback socket exists.
  [[nodiscard]] std::string unreachable_detail() const {
    // The expected text names both attempts, the primary path first and then the fixed fallback,
    // joined by " ; ".
    return "IPC: \"" + primary_.string() +
           "\": No such file or directory ; \"/tmp/quorvel-native.sock\": No such file or directory";
  }

  testing::ScratchDir dir_;
  // Declared after dir_, so it is built from a directory that already exists; the order of the
  // members decides this.
  std::filesystem::path primary_ = dir_ / "app.sock";
};

// A script writes its frames and closes the input at once; the application
// answers only after that, so every request is still waiting when the
// input ends.
TEST_F(HostTest, AnswersEveryRequestReadBeforeTheInputEnded) {
  // Expected answers carry a connection number per request, counting from zero, and the request
  // with its keys sorted and its spaces removed.
  const struct {
    std::string name;
    std::string input;
    std::string output;
  } cases[] = {
      {"one request", frame(R"({"id":1})"), frame(R"({"connection":0,"request":{"id":1}})")},
      {"requests in order, each over its own connection",
       frame(R"({"id":1,"b":2,"a":3})") + frame("[ true ]") + frame(R"("three")"),
       frame(R"({"connection":0,"request":{"a":3,"b":2,"id":1}})") + frame(R"({"connection":1,"request":[true]})") +
           frame(R"({"connection":2,"request":"three"})")},
  };
  // The run opens the gate only after the input is closed, and the server's answers wait for that
  // gate, so every request is read before any answer arrives.
  for (const auto& c : cases) {
    const testing::Gate input_closed;
    const TestServer app(primary_, testing::held_until(input_closed, testing::echo_handler()));
    const HostRun host = run(c.input, [&input_closed] { input_closed.open(); });
    EXPECT_EQ(host.exit_code, 0) << c.name;
    EXPECT_EQ(host.errors, "") << c.name;
    EXPECT_EQ(host.output, c.output) << c.name;
  }
}

TEST_F(HostTest, IgnoresTheArgumentsBrowsersPass) {
  // arguments[0] labels failures, so each case needs at least one argument.
  const std::vector<std::string> cases[] = {
      {"chrome-extension://knfgickmookecfapolgeinnoodajeiga/"},
      {"/home/user/.mozilla/native-messaging-hosts/com.vantoro.quorvel_native.json", "extension@vantoro.com"},
      {"--install", "--help"},
  };
  for (const auto& arguments : cases) {
    const TestServer app(primary_, testing::echo_handler());
    const HostRun host = run_quorvel_native(
        frame("1"), {.environment = {"QV_IPC_SOCKET_PATH=" + primary_.string()}, .arguments = arguments});
    EXPECT_EQ(host.exit_code, 0) << arguments[0];
    EXPECT_EQ(host.output, frame(R"({"connection":0,"request":1})")) << arguments[0];
    EXPECT_EQ(host.errors, "") << arguments[0];
  }
}

TEST_F(HostTest, UnreachableApplicationGivesErrorAnswersThatEchoTheId) {
  // The lock stops other tests from creating a fallback socket, so both connect attempts fail.
  const FallbackSocketLock lock;
  const std::string detail = unreachable_detail();
  // Only a non-negative integer that fits in 64 unsigned bits is echoed as the id. One past that
  // maximum, a string, a negative number, minus zero, a fraction or exponent, another key or a
  // non-object all give a null id.
  const struct {
    std::string request;
    JsonValue id;
  } cases[] = {
      {R"({"id":7})", 7},
      {R"({"id":0})", 0},
      {R"({"id":18446744073709551615})", 18446744073709551615ULL},
      {R"({"id":18446744073709551616})", nullptr},
      {R"({"id":"7"})", nullptr},
      {R"({"id":-1})", nullptr},
      {R"({"id":-0})", nullptr},
      {R"({"id":7.0})", nullptr},
      {R"({"id":7e0})", nullptr},
      {R"({"ids":7})", nullptr},
      {R"([{"id":7}])", nullptr},
  };
  std::string input;
  // All the requests go into one input, so a single run must answer each of them in turn.
  for (const auto& c : cases) input += frame(c.request);
  const HostRun host = run(input);

  EXPECT_EQ(host.exit_code, 0);
  const auto answers = split_frames(host.output);
  ASSERT_EQ(answers.size(), std::size(cases));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const JsonValue expected = {
        {"error", "Cannot reach Vantoro (IPC socket). Start Vantoro and check the vault. Detail: " + detail},
        {"id", cases[i].id}};
    EXPECT_EQ(answers[i], expected) << cases[i].request;
  }
  // Also checks the raw bytes: the first length equals the size of the first answer's compact
  // dump, and "error" is written before "id".
  EXPECT_THAT(host.output, StartsWith(frame_announcing(static_cast<std::uint32_t>(answers[0].dump().size()),
                                                       R"({"error":"Cannot reach Vantoro)")));
  // The largest id must appear as an integer, not as a floating-point value.
  EXPECT_THAT(host.output, ::testing::HasSubstr(R"(,"id":18446744073709551615})"));
  std::string lines;
  // One line per request: each message makes its own connect attempt and logs its own failure.
  for (std::size_t i = 0; i < answers.size(); ++i) lines += "[quorvel-native] cannot open socket: " + detail + "\n";
  EXPECT_EQ(host.errors, lines);
}

TEST_F(HostTest, FailedExchangeGivesAnErrorAnswer) {
  // The oversized answer announces 1048577 bytes, one more than the message
  // RelaysTheLargestMessage relays, and sends only the length field.
  const struct {
    std::string name;
    TestServer::Handler handler;
    std::string detail;
  } cases[] = {
      {"closed without answering", testing::close_handler(), "unexpected end of file"},
      {"oversized answer", testing::raw_answer_handler(frame_announcing(1048577)), "IPC response too large"},
      {"malformed answer", testing::raw_answer_handler(frame("{\"a\"")), "[json.exception.parse_error.101]"},
  };
  for (const auto& c : cases) {
    const TestServer app(primary_, c.handler);
    const HostRun host = run(frame(R"({"id":5})"));
    EXPECT_EQ(host.exit_code, 0) << c.name;
    const auto answers = split_frames(host.output);
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0]["id"], 5) << c.name;
    // StartsWith, because each message goes on with more detail after this prefix.
    EXPECT_THAT(answers[0]["error"].get<std::string>(), StartsWith("Vantoro IPC error: " + c.detail)) << c.name;
    EXPECT_THAT(host.errors, StartsWith("[quorvel-native] IPC error after connect: " + c.detail)) << c.name;
  }
}

TEST_F(HostTest, FallbackSocketIsUsedAndLoggedForEachMessage) {
  const FallbackSocketLock lock;
  // Nothing listens on the primary path, so every message falls back and logs the fallback path
  // again.
  const TestServer app(fallback_socket_path, testing::echo_handler());
  const HostRun host = run(frame("1") + frame("2"));
  EXPECT_EQ(host.exit_code, 0);
  EXPECT_EQ(split_frames(host.output).size(), 2u);
  const std::string line = "[quorvel-native] IPC via fallback socket \"/tmp/quorvel-native.sock\"\n";
  EXPECT_EQ(host.errors, line + line);
}

TEST_F(HostTest, StopsSilentlyWhenAMessageCannotBeRead) {
  const std::string one = frame(R"({"id":1})");
  const std::string answer = frame(R"({"connection":0,"request":{"id":1}})");
  const struct {
    std::string name;
    std::string input;
    std::string output;
  } cases[] = {
      {"input closed at once", "", ""},
      {"input closed inside the length", one + std::string("\x02\x00", 2), answer},
      {"input closed inside the body", one + frame_announcing(8, "[1,"), answer},
      {"oversized frame", one + frame_announcing(1048577, "[]") + one, answer},
      {"invalid JSON", one + frame("[1] x") + one, answer},
  };
  // In every case only the well-formed first request is answered. Even a valid frame after the bad
  // one gets no answer, and nothing is logged.
  for (const auto& c : cases) {
    const TestServer app(primary_, testing::echo_handler());
    const HostRun host = run(c.input);
    EXPECT_EQ(host.exit_code, 0) << c.name;
    EXPECT_EQ(host.output, c.output) << c.name;
    EXPECT_EQ(host.errors, "") << c.name;
  }
}

TEST_F(HostTest, RelaysTheLargestMessage) {
  const TestServer app(primary_, testing::raw_answer_handler(frame("true")));
  // A body of exactly 1048576 bytes, quotes included, so that is the length the frame announces.
  const HostRun host = run(frame(testing::json_string_of_size(1048576)));
  EXPECT_EQ(host.exit_code, 0);
  EXPECT_EQ(host.output, frame("true"));
}

// No application: the answer is written without any wait on a socket.
TEST_F(HostTest, StopsAfterAnOutputFailure) {
  const FallbackSocketLock lock;
  const HostRun host =
      run_quorvel_native(frame("1") + frame("2"),
                         {.environment = {"QV_IPC_SOCKET_PATH=" + primary_.string()}, .output_closed = true});
  EXPECT_EQ(host.exit_code, 0);
  // The first answer meets a closed pipe because the read end was closed before the host started.
  // The host stops there, so the second message logs neither a socket error nor a write error.
  EXPECT_EQ(host.errors, "[quorvel-native] cannot open socket: " + unreachable_detail() +
                             "\n[quorvel-native] stdout write: stdout flush error: Broken pipe\n");
}

TEST_F(HostTest, FullBacklogOnTheFallbackIsRefusedAtOnce) {
  const FallbackSocketLock lock;
  // The fallback's listen queue is full, so connect fails at once with EAGAIN instead of waiting,
  // as the expected detail shows.
  const testing::FullListener squatter(fallback_socket_path);
  const HostRun host = run(frame(R"({"id":4})"));
  EXPECT_EQ(host.exit_code, 0);
  const std::string detail = "IPC: \"" + primary_.string() +
                             "\": No such file or directory ; \"/tmp/quorvel-native.sock\": Resource temporarily "
                             "unavailable";
  const JsonValue expected = {
      {"error", "Cannot reach Vantoro (IPC socket). Start Vantoro and check the vault. Detail: " + detail}, {"id", 4}};
  EXPECT_EQ(split_frames(host.output), std::vector{expected});
}

// The input stays open: only the output's reader leaving can stop the wait.
TEST_F(HostTest, HungApplicationDoesNotOutliveTheOutputsReader) {
  const struct {
    std::string name;
    bool reads_request;
    std::size_t request_size;  // large enough not to fit the socket's buffer when nobody reads
  } cases[] = {
      {"never answers", true, 16},
      {"never reads", false, 1048576},
  };
  // The gate is handed to the hung handler, and the run closes the output's reader only once that
  // gate opens.
  for (const auto& c : cases) {
    const testing::Gate hanging;
    const TestServer app(primary_, testing::hung_handler(c.reads_request, hanging));
    const HostRun host = run_quorvel_native(frame(testing::json_string_of_size(c.request_size)),
                                            {.environment = {"QV_IPC_SOCKET_PATH=" + primary_.string()},
                                             .output_closed = true,
                                             .output_closes_after = [&hanging] { hanging.wait(); }});
    EXPECT_EQ(host.exit_code, 0) << c.name;
    // Losing the reader ends the run with exit code 0 and one write error, even though the
    // exchange with the server never finished.
    EXPECT_EQ(host.errors, "[quorvel-native] stdout write: stdout write error: Broken pipe\n") << c.name;
  }
}

}  // namespace
}  // namespace vantoro::native_messaging
