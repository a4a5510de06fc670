/*
 * Turns the words after the program name into an exit status. Help and version are answered at
 * once; anything else is parsed into an Invocation and dispatched by run. Standalone commands need
 * no vault. The rest get a vault path with its extension applied, a PasswordSource built from the
 * password-file options, and a Session that carries the path and password into the shell or into
 * run_on_vault. Every failure comes back as a Failure, and its status becomes the exit code.
 */
#include "cli/program.hpp"

#include <filesystem>

#include "cli/shell.hpp"
#include "storage/storage_manager.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

constexpr std::string_view version = "vantoro 1.0";

// An option that was not given yields nothing, not an empty path.
std::optional<std::filesystem::path> path_option(const Invocation& invocation, std::string_view name) {
  auto value = invocation.value(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(*value);
}

Outcome run(const Invocation& parsed, Console console) {
  if (parsed.help) {
    console.out << command_usage(*parsed.spec, false) << '\n';
    return {};
  }
  if (!parsed.spec->takes_vault) return run_standalone(parsed, console);
  Invocation invocation = parsed;
  // The path is normalised before any use, so create, the existence check and the Session all see
  // the same path.
  invocation.vault = storage::with_vault_extension(invocation.vault).string();
  PasswordSource passwords({.password = path_option(invocation, "password-file"),
                            .new_password = path_option(invocation, "new-password-file"),
                            .other_password = path_option(invocation, "other-password-file")});
  // create is dispatched before the regular-file check because it is the one command here that
  // runs without an existing vault file.
  if (invocation.spec->name == "create") return run_create(invocation, passwords, console);
  std::error_code error;
  // The error_code overload keeps this check from throwing, and any error counts as no vault.
  if (!std::filesystem::is_regular_file(invocation.vault, error)) {
    return std::unexpected(Failure{ExitStatus::CannotOpen, text::fill_text("no vault at {}", invocation.vault)});
  }
  // The password is obtained only once the file is known to exist, so a wrong path is reported
  // before any password is read.
  auto password = passwords.password();
  if (!password) return std::unexpected(password.error());
  Session session(invocation.vault, std::move(*password));
  if (invocation.spec->name == "shell") {
    // Read here, so that a wrong password ends the shell before it starts.
    if (auto vault = session.reader(); !vault) return std::unexpected(vault.error());
    run_shell(session, passwords, console);
    return {};
  }
  return run_on_vault(invocation, session, passwords, console);
}

}  // namespace

int run_program(std::span<const std::string> words, Console console) {
  if (!words.empty() && (words[0] == "--help" || words[0] == "-h" || words[0] == "help")) {
    console.out << usage_text();
    return 0;
  }
  if (!words.empty() && words[0] == "--version") {
    console.out << version << '\n';
    return 0;
  }
  auto invocation = parse_command_line(words);
  // A parse failure is turned into an Outcome, so both kinds of failure share the reporting below.
  Outcome outcome = invocation ? run(*invocation, console) : Outcome(std::unexpected(invocation.error()));
  // Standard output is flushed first, so everything the command printed appears before the error
  // line on the other stream.
  console.out.flush();
  if (outcome) return 0;
  console.err << "vantoro: " << outcome.error().message << '\n';
  // The numeric value of the Failure's status is the exit code; success always returns 0.
  return static_cast<int>(outcome.error().status);
}

}  // namespace vantoro::cli
