/*
 * Runs the interactive shell. It reads one line at a time, edited through libedit's callback
 * interface on a terminal or read raw from piped input. Each wait on standard input is bounded by
 * shell_idle_limit, and a timeout ends the shell as if locked. Each line is split into words by
 * split_words, then either handled here (exit, quit, help) or parsed and dispatched by run_line
 * against the one Session, with errors printed and the loop carrying on.
 */
#include "cli/shell.hpp"

#include <poll.h>
#include <unistd.h>

#include <editline/readline.h>

#include <cstdlib>
#include <iostream>

#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

constexpr const char* prompt = "vantoro> ";

// Ready means input is waiting, Idle means the limit passed, and Closed means poll failed.
enum class Wait { Ready, Idle, Closed };

// Waits for input on standard input for at most `limit`.
Wait wait_for_input(std::chrono::milliseconds limit) {
  pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
  for (;;) {
    const int ready = ::poll(&input, 1, static_cast<int>(limit.count()));
    if (ready > 0) return Wait::Ready;
    if (ready == 0) return Wait::Idle;
    // An interrupted poll is retried with the full limit again; any other error ends input.
    if (errno != EINTR) return Wait::Closed;
  }
}

// The line libedit hands over when one is complete (nothing at end of input).
struct EditedLine {
  bool complete = false;
  std::optional<std::string> text;
};
// The line handler receives no user pointer, so the completed line is handed over through this
// global.
EditedLine edited;

void take_edited_line(char* line) {
  edited.complete = true;
  edited.text.reset();
  if (line != nullptr) {
    edited.text.emplace(line);
    // Empty lines are kept out of the history, and libedit's buffer is freed after it has been
    // copied.
    if (*line != '\0') ::add_history(line);
    std::free(line);  // NOLINT: allocated by libedit
  }
}

// The next line from the terminal, edited; nothing at end of input or idle.
std::optional<std::string> next_terminal_line(std::chrono::milliseconds idle_limit, bool& idle) {
  // The global is cleared before the handler is installed, so a previous line is never reported
  // again.
  edited = {};
  ::rl_callback_handler_install(prompt, take_edited_line);
  while (!edited.complete) {
    const Wait wait = wait_for_input(idle_limit);
    if (wait != Wait::Ready) {
      // Idle is distinguished from closed input so that run_shell can print the lock message.
      idle = wait == Wait::Idle;
      break;
    }
    ::rl_callback_read_char();
  }
  ::rl_callback_handler_remove();
  // A line left incomplete by a timeout or a closed input is dropped.
  return edited.complete ? edited.text : std::nullopt;
}

// The next line of piped input; nothing at end of input or idle.
std::optional<std::string> next_piped_line(std::chrono::milliseconds idle_limit, bool& idle) {
  const Wait wait = wait_for_input(idle_limit);
  idle = wait == Wait::Idle;
  if (wait != Wait::Ready) return std::nullopt;
  auto line = read_line(STDIN_FILENO);
  // A read failure and end of input both end the shell.
  if (!line || !*line) return std::nullopt;
  return std::string((*line)->view());
}

void run_line(const std::vector<std::string>& words, Session& session, PasswordSource& passwords, Console console) {
  auto invocation = parse_command_line(words, /*in_shell=*/true);
  Outcome outcome;
  if (!invocation) {
    outcome = std::unexpected(invocation.error());
  } else if (invocation->help) {
    console.out << command_usage(*invocation->spec, true) << '\n';
  } else if (invocation->spec->name == "create" || invocation->spec->name == "shell") {
    outcome = usage_error(text::fill_text("{}: not in the shell", invocation->spec->name));
  } else if (!invocation->spec->takes_vault) {
    outcome = run_standalone(*invocation, console);
  } else {
    outcome = run_on_vault(*invocation, session, passwords, console);
  }
  console.out.flush();
  // The error is printed, but the shell keeps running.
  if (!outcome) console.err << "vantoro: " << outcome.error().message << '\n';
}

}  // namespace

// Splits a line on unquoted spaces and tabs. Quotes group words, and a backslash escapes the next
// character except inside single quotes. For example, `ls --folder "My Docs"` gives ls, --folder
// and My Docs, while `''` gives one empty word. An unclosed quote yields nothing.
std::optional<std::vector<std::string>> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::optional<std::string> word;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0 && c == quote) {
      quote = 0;
    } else if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
      // Opening a quote starts a word, so an empty pair of quotes still produces a word.
      if (!word) word.emplace();
    } else if (c == '\\' && quote != '\'' && i + 1 < line.size()) {
      word = word.value_or("") + line[++i];
    } else if (quote == 0 && (c == ' ' || c == '\t')) {
      if (word) words.push_back(std::move(*word));
      word.reset();
    } else {
      word = word.value_or("") + c;
    }
  }
  if (quote != 0) return std::nullopt;
  if (word) words.push_back(std::move(*word));
  return words;
}

void run_shell(Session& session, PasswordSource& passwords, Console console) {
  const std::chrono::milliseconds idle_limit = shell_idle_limit;
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  for (;;) {
    bool idle = false;
    console.out.flush();
    auto line = terminal ? next_terminal_line(idle_limit, idle) : next_piped_line(idle_limit, idle);
    if (!line) {
      // On timeout the lock message goes to the error stream. On a terminal at end of input a
      // newline ends the prompt line.
      if (idle) console.err << "\nlocked: no command for too long\n";
      else if (terminal) console.out << '\n';
      return;
    }
    auto words = split_words(*line);
    if (!words) {
      console.err << "vantoro: unclosed quote\n";
      continue;
    }
    if (words->empty()) continue;
    // exit and quit are recognised only as the first word.
    if ((*words)[0] == "exit" || (*words)[0] == "quit") return;
    if ((*words)[0] == "help") {
      console.out << usage_text();
      continue;
    }
    run_line(*words, session, passwords, console);
  }
}

}  // namespace vantoro::cli
