#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/secret.hpp"
#include "error/app_error.hpp"

namespace vantoro::cli {

// What the clipboard tool lookup reads from the environment; an empty value
// stands for an unset variable.
struct ClipboardEnvironment {
  std::string path;             // PATH
  std::string wayland_display;  // WAYLAND_DISPLAY
  std::string display;          // DISPLAY

  // The values of this process's environment.
  [[nodiscard]] static ClipboardEnvironment from_process();
};

// How one tool is run: each list is a program's absolute path followed by its
// arguments. Clearing runs `clear` with an empty standard input.
struct ClipboardCommands {
  std::string tool_name;  // "wl-copy", "xclip" or "xsel"
  std::vector<std::string> copy;
  std::vector<std::string> paste;
  std::vector<std::string> clear;
};

// The desktop clipboard, reached through the session's command-line tool:
// wl-copy and wl-paste under Wayland, else xclip or xsel under X11. Each call
// runs the tool once as a child process, without a shell, its standard error
// sent to /dev/null; texts pass through a pipe, never through arguments or
// files. The caller's text is never copied; what is read back is returned as
// a SecretString, and every buffer that held part of it is wiped.
//
// While writing to a tool, SIGPIPE is blocked in the calling thread (a tool
// that stops reading makes the copy fail, not the process end). Each failure
// is a ServiceError::ClipboardError whose text says what failed: no graphical
// session, no tool, a tool that could not start, exited with a status other
// than 0 or stopped reading. Copyable; calls on one object are independent.
class Clipboard {
 public:
  // The tool for this session: wl-copy when WAYLAND_DISPLAY is set and both
  // wl-copy and wl-paste are on PATH; otherwise, when DISPLAY is set, xclip,
  // then xsel. Only absolute PATH entries are searched.
  [[nodiscard]] static Result<Clipboard> find(const ClipboardEnvironment& environment);

  [[nodiscard]] const std::string& tool_name() const { return commands_.tool_name; }

  // Makes `text` the clipboard's content.
  [[nodiscard]] Result<void> copy(std::string_view text) const;
  // The clipboard's current content. An empty clipboard is an error with
  // wl-paste and xclip, an empty text with xsel.
  [[nodiscard]] Result<crypto::SecretString> paste() const;
  // Clears the clipboard when it still holds `copied`, and says whether it
  // did; content another program put there since is left alone. A clipboard
  // that cannot be read is an error, and is not cleared.
  [[nodiscard]] Result<bool> clear_if_unchanged(std::string_view copied) const;

 private:
  explicit Clipboard(ClipboardCommands commands) : commands_(std::move(commands)) {}

  ClipboardCommands commands_;
};

// Waits `delay`, or less when SIGINT, SIGTERM or SIGHUP comes meanwhile
// (taken, so it does not end the process), then clear_if_unchanged(copied).
[[nodiscard]] Result<bool> clear_after(const Clipboard& clipboard, std::string_view copied,
                                       std::chrono::seconds delay);

}  // namespace vantoro::cli
