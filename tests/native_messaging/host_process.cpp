/*
 * Starts the host program in a child process, with standard input and output on pipes and standard
 * error on an in-memory file. A separate thread writes the input while the calling thread reads
 * the output or waits for the child. The run returns the exit status, the output and the errors. A
 * deadline kills the child if it runs too long.
 */
#include "host_process.hpp"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.hpp"
#include "native_messaging/fd_io.hpp"
#include "support/hang_guard.hpp"

namespace vantoro::native_messaging::testing {
namespace {

// Far beyond what any run needs on a busy machine; only a host that never
// exits reaches it.
constexpr auto host_time_limit = std::chrono::minutes(5);

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

UniqueFd capture_file(const char* name) {
  UniqueFd fd(::memfd_create(name, MFD_CLOEXEC));
  if (fd.get() < 0) throw std::runtime_error("memfd_create failed");
  return fd;
}

// The strings as a null-terminated array for exec, after `first` if given.
std::vector<char*> exec_array(const std::vector<std::string>& strings, const char* first = nullptr) {
  // The pointers refer to the strings' own storage, so `strings` must outlive the array; exec
  // needs the closing null.
  std::vector<char*> array;
  if (first != nullptr) array.push_back(const_cast<char*>(first));
  for (const auto& string : strings) array.push_back(const_cast<char*>(string.c_str()));
  array.push_back(nullptr);
  return array;
}

[[noreturn]] void exec_host(int input, int output, int errors, const HostOptions& options) {
  // The descriptors are copied onto 0, 1 and 2, and since the originals are close-on-exec, only
  // these copies survive exec; exit code 127 marks a failed setup or exec.
  if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0) {
    ::_exit(127);
  }
  ::execve(QUORVEL_NATIVE_PATH, exec_array(options.arguments, QUORVEL_NATIVE_PATH).data(),
           exec_array(options.environment).data());
  ::_exit(127);
}

// Rewinds first, because the child's writes move the offset that both processes share.
std::string contents(const UniqueFd& file) {
  ::lseek(file.get(), 0, SEEK_SET);
  return read_rest(file.get());
}

}  // namespace

HostRun run_quorvel_native(const std::string& input, const HostOptions& options) {
  // The host may stop reading early; the feeder then sees EPIPE, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe to_host = make_pipe();
  Pipe from_host = make_pipe();
  const UniqueFd errors = capture_file("stderr");
  // Closed before the fork, so the child has no reader from the start and its first write to
  // standard output fails.
  if (options.output_closed && !options.output_closes_after) from_host.read = UniqueFd();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) exec_host(to_host.read.get(), from_host.write.get(), errors.get(), options);
  // The parent drops its copies of the child's ends; otherwise neither the host's input nor the
  // parent's read of the output would ever reach end of file.
  to_host.read = UniqueFd();
  from_host.write = UniqueFd();

  HostRun run;
  int status = 0;
  {
    // Kills the host should it still run when the time limit is reached.
    const vantoro::testing::Deadline watchdog(host_time_limit, [pid] { ::kill(pid, SIGKILL); });
    if (options.output_closed) {
      // Here nobody reads the output, so the parent waits for the child to exit; the input write
      // end stays open until run returns.
      std::thread feeder([&input, fd = to_host.write.get()] { write_all(fd, input); });
      if (options.output_closes_after) {
        options.output_closes_after();
        from_host.read = UniqueFd();
      }
      ::waitpid(pid, &status, 0);
      feeder.join();
    } else {
      std::thread feeder([&input, &to_host, &options] {
        write_all(to_host.write.get(), input);
        // Closing here lets the host see the end of input while the main thread keeps draining the
        // output, so neither pipe can fill up and block.
        to_host.write = UniqueFd();
        if (options.after_input_closed) options.after_input_closed();
      });
      run.output = read_rest(from_host.read.get());
      feeder.join();
      ::waitpid(pid, &status, 0);
    }
  }
  // A child killed by a signal, such as the watchdog's SIGKILL, gets -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.errors = contents(errors);
  return run;
}

}  // namespace vantoro::native_messaging::testing
