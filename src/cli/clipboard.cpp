#include "cli/clipboard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <chrono>

#include "os/posix_file.hpp"

namespace vantoro::cli {
namespace {

constexpr std::string_view no_session_text = "no graphical session: neither WAYLAND_DISPLAY nor DISPLAY is set";
constexpr std::string_view no_tool_text = "no clipboard tool found: install wl-clipboard, xclip or xsel";
constexpr std::size_t first_read_size = 4096;

using Arguments = std::vector<std::string>;

std::unexpected<AppError> clipboard_error(std::string text) {
  return fail(ServiceError::ClipboardError, std::move(text));
}

std::unexpected<AppError> system_error(std::string_view what, const std::string& tool, int errnum) {
  return clipboard_error(std::string(what) + " " + tool + ": " + os::io_error_text(errnum));
}

// One file descriptor, closed when released.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() { close(); }

  [[nodiscard]] int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

// Both ends are close-on-exec: the child gets only the end it is given.
os::SysResult<Pipe> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

// Connects the child's descriptor `to` to our `from`, or to /dev/null when
// `from` is -1. Returns posix_spawn's error number.
int connect(posix_spawn_file_actions_t& actions, int from, int to, int null_flags) {
  if (from < 0) return ::posix_spawn_file_actions_addopen(&actions, to, "/dev/null", null_flags, 0);
  return ::posix_spawn_file_actions_adddup2(&actions, from, to);
}

// Starts `arguments` (no shell, no PATH search) with standard input from
// `input`, standard output to `output` and standard error to /dev/null.
// wl-copy and xclip leave a copy of themselves behind to serve the clipboard;
// it must hold none of our pipes or terminal, or a caller reading our output
// to its end would wait until the clipboard changes hands.
os::SysResult<pid_t> spawn(const Arguments& arguments, int input, int output) {
  posix_spawn_file_actions_t actions;
  if (const int error = ::posix_spawn_file_actions_init(&actions)) return std::unexpected(error);
  int error = connect(actions, input, STDIN_FILENO, O_RDONLY);
  if (error == 0) error = connect(actions, output, STDOUT_FILENO, O_WRONLY);
  if (error == 0) error = connect(actions, -1, STDERR_FILENO, O_WRONLY);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (error == 0) error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::unexpected(error);
  return pid;
}

// Reaps the child; success only for exit status 0.
Result<void> wait_for(pid_t pid, const std::string& tool) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return system_error("could not wait for", tool, errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return clipboard_error(tool + " exited with status " + std::to_string(WEXITSTATUS(status)));
  return clipboard_error(tool + " was ended by signal " + std::to_string(WTERMSIG(status)));
}

// Keeps SIGPIPE from ending the process while this thread writes to a child
// that may have stopped reading: the signal is blocked in this thread only,
// and one raised meanwhile is taken off the pending set before the mask is
// restored. The write itself then fails with EPIPE.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    ::sigemptyset(&sigpipe_);
    ::sigaddset(&sigpipe_, SIGPIPE);
    already_pending_ = pending();
    ::pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_mask_);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;
  ~SigpipeBlocked() {
    if (!already_pending_ && pending()) {
      const timespec no_wait{};
      while (::sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
  }

 private:
  [[nodiscard]] static bool pending() {
    sigset_t set;
    ::sigpending(&set);
    return ::sigismember(&set, SIGPIPE) == 1;
  }

  sigset_t sigpipe_{};
  sigset_t previous_mask_{};
  bool already_pending_ = false;
};

os::SysResult<void> write_all(int fd, std::string_view text) {
  const SigpipeBlocked blocked;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::unexpected(errno);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Doubles the buffer's size; the old buffer is wiped before it is released.
void grow(std::string& buffer) {
  std::string bigger(buffer.size() * 2, '\0');
  std::ranges::copy(buffer, bigger.begin());
  crypto::wipe_contents(buffer);
  buffer.swap(bigger);
}

// Everything `fd` yields up to its end. The buffer grows by hand so that no
// part of the content is left in released memory.
os::SysResult<crypto::SecretString> read_all(int fd) {
  std::string buffer(first_read_size, '\0');
  std::size_t length = 0;
  while (true) {
    if (length == buffer.size()) grow(buffer);
    const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      crypto::wipe_contents(buffer);
      return std::unexpected(error);
    }
    length += static_cast<std::size_t>(got);
  }
  buffer.resize(length);
  return crypto::SecretString(std::move(buffer));
}

// The program's file name, for messages ("wl-paste").
std::string program_name(const Arguments& arguments) {
  return arguments[0].substr(arguments[0].rfind('/') + 1);
}

// Runs `arguments` with `text` as its whole standard input.
Result<void> run_with_input(const Arguments& arguments, std::string_view text) {
  const std::string tool = program_name(arguments);
  auto pipe = make_pipe();
  if (!pipe) return system_error("could not make a pipe for", tool, pipe.error());
  const auto child = spawn(arguments, pipe->read_end.get(), -1);
  pipe->read_end.close();
  if (!child) return system_error("could not start", tool, child.error());
  const auto written = write_all(pipe->write_end.get(), text);
  pipe->write_end.close();  // the end of the input, which the tool waits for
  auto exited = wait_for(*child, tool);
  if (!exited) return exited;
  if (!written) return system_error("could not write to", tool, written.error());
  return {};
}

// Runs `arguments` with an empty standard input and returns its output.
Result<crypto::SecretString> run_for_output(const Arguments& arguments) {
  const std::string tool = program_name(arguments);
  auto pipe = make_pipe();
  if (!pipe) return system_error("could not make a pipe for", tool, pipe.error());
  const auto child = spawn(arguments, -1, pipe->write_end.get());
  pipe->write_end.close();
  if (!child) return system_error("could not start", tool, child.error());
  auto output = read_all(pipe->read_end.get());
  pipe->read_end.close();  // a tool still writing after a failed read gets EPIPE, not a wait
  auto exited = wait_for(*child, tool);
  if (!exited) return std::unexpected(exited.error());
  if (!output) return system_error("could not read from", tool, output.error());
  return std::move(*output);
}

// The path of `name` in the first PATH entry that holds it as an executable
// regular file. Relative and empty entries are skipped: they stand for the
// current directory, where anyone may have left a program of that name.
std::optional<std::string> find_program(std::string_view path, std::string_view name) {
  while (!path.empty()) {
    const std::size_t colon = std::min(path.find(':'), path.size());
    const std::string_view folder = path.substr(0, colon);
    path.remove_prefix(std::min(colon + 1, path.size()));
    if (!folder.starts_with('/')) continue;
    std::string candidate = std::string(folder) + "/" + std::string(name);
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<ClipboardCommands> wayland_tool(std::string_view path) {
  const auto copy = find_program(path, "wl-copy");
  const auto paste = find_program(path, "wl-paste");
  if (!copy || !paste) return std::nullopt;
  return ClipboardCommands{"wl-copy", {*copy}, {*paste, "--no-newline"}, {*copy, "--clear"}};
}

std::optional<ClipboardCommands> xclip_tool(std::string_view path) {
  const auto xclip = find_program(path, "xclip");
  if (!xclip) return std::nullopt;
  const Arguments copy{*xclip, "-selection", "clipboard", "-i"};
  return ClipboardCommands{"xclip", copy, {*xclip, "-selection", "clipboard", "-o"}, copy};
}

std::optional<ClipboardCommands> xsel_tool(std::string_view path) {
  const auto xsel = find_program(path, "xsel");
  if (!xsel) return std::nullopt;
  return ClipboardCommands{
      "xsel", {*xsel, "--clipboard", "--input"}, {*xsel, "--clipboard", "--output"}, {*xsel, "--clipboard", "--clear"}};
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

ClipboardEnvironment ClipboardEnvironment::from_process() {
  return {variable("PATH"), variable("WAYLAND_DISPLAY"), variable("DISPLAY")};
}

Result<Clipboard> Clipboard::find(const ClipboardEnvironment& environment) {
  const bool wayland = !environment.wayland_display.empty();
  const bool x11 = !environment.display.empty();
  if (!wayland && !x11) return clipboard_error(std::string(no_session_text));
  std::optional<ClipboardCommands> tool;
  if (wayland) tool = wayland_tool(environment.path);
  if (!tool && x11) tool = xclip_tool(environment.path);
  if (!tool && x11) tool = xsel_tool(environment.path);
  if (!tool) return clipboard_error(std::string(no_tool_text));
  return Clipboard(std::move(*tool));
}

Result<void> Clipboard::copy(std::string_view text) const {
  return run_with_input(commands_.copy, text);
}

Result<crypto::SecretString> Clipboard::paste() const {
  return run_for_output(commands_.paste);
}

Result<bool> Clipboard::clear_if_unchanged(std::string_view copied) const {
  const auto current = paste();
  if (!current) return std::unexpected(current.error());
  // Another program may still copy between this look and the clearing; the
  // window is one process start long.
  if (current->view() != copied) return false;
  auto cleared = run_with_input(commands_.clear, {});
  if (!cleared) return std::unexpected(cleared.error());
  return true;
}

Result<bool> clear_after(const Clipboard& clipboard, std::string_view copied, std::chrono::seconds delay) {
  // Blocked, the signals that would end the process end the wait instead,
  // so that an interrupted wait still clears.
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  const auto until = std::chrono::steady_clock::now() + delay;
  for (auto left = delay; left.count() > 0;
       left = std::chrono::ceil<std::chrono::seconds>(until - std::chrono::steady_clock::now())) {
    const timespec timeout{.tv_sec = static_cast<time_t>(left.count()), .tv_nsec = 0};
    if (::sigtimedwait(&ending, nullptr, &timeout) > 0 || errno == EAGAIN) break;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return clipboard.clear_if_unchanged(copied);
}

}  // namespace vantoro::cli
