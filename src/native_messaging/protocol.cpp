/*
 * Frames native messages on the host's standard streams. read_message turns each failing step of
 * read_frame into its fixed error text. write_message encodes the whole frame first and then
 * writes and flushes it while holding the stream's lock.
 */
#include "native_messaging/protocol.hpp"

#include <cerrno>

#include "native_messaging/fd_io.hpp"
#include "native_messaging/frame.hpp"

namespace vantoro::native_messaging {
namespace {

std::string read_error_text(const FrameReadError& error) {
  switch (error.step) {
    case FrameReadStep::Length:
      // The detail from the reader is appended after the step's prefix; a TooLarge error drops its
      // detail.
      return "Failed to read message length: " + error.detail;
    case FrameReadStep::TooLarge:
      return "Message too large (max 1MB)";
    case FrameReadStep::Body:
      return "Failed to read message body: " + error.detail;
    case FrameReadStep::Json:
      return "Invalid JSON: " + error.detail;
  }
  // Reached only for a step value outside the enumerators.
  return error.detail;
}

// Releases the stream's lock on every path out of write_message.
class StreamLock {
 public:
  // flockfile blocks other threads' stdio calls on this stream until the destructor unlocks it.
  explicit StreamLock(std::FILE* stream) : stream_(stream) { ::flockfile(stream_); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;
  ~StreamLock() { ::funlockfile(stream_); }

 private:
  std::FILE* stream_;
};

}  // namespace

TextResult<JsonValue> read_message(int input) {
  auto message = read_frame(input);
  if (!message) return std::unexpected(TextError{read_error_text(message.error())});
  return std::move(*message);
}

TextResult<void> write_message(const JsonValue& message, std::FILE* output) {
  const auto frame = encode_frame(message);
  if (!frame) return std::unexpected(TextError{"JSON serialization error: " + frame.error().text});

  const StreamLock lock(output);
  // Cleared so that a short write which sets no errno reports 0, not some earlier call's error.
  errno = 0;
  if (std::fwrite(frame->data(), 1, frame->size(), output) != frame->size()) {
    return std::unexpected(stdout_write_error(errno));
  }
  // The frame may still sit in the stream's buffer until this flush; it stays under the lock so no
  // other output gets between it and the descriptor.
  if (std::fflush(output) != 0) return std::unexpected(TextError{"stdout flush error: " + os_error_text(errno)});
  return {};
}

TextError stdout_write_error(int error_number) {
  return TextError{"stdout write error: " + os_error_text(error_number)};
}

}  // namespace vantoro::native_messaging
