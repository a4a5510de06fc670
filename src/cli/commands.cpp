/*
 * Runs the commands that work on a vault, from a parsed invocation. create asks for a new password
 * and makes the vault at the invocation's path. Every other vault command goes to a shared detail
 * runner, chosen by its spec's name or its changes_vault flag. count_option turns an option's text
 * into a bounded whole number.
 */
#include "cli/commands.hpp"

#include <charconv>

#include "text/text_fill.hpp"

namespace vantoro::cli {

Outcome run_create(const Invocation& invocation, PasswordSource& passwords, Console console) {
  auto password = passwords.new_password(false);
  if (!password) return std::unexpected(password.error());
  auto vault = Vault::create(invocation.vault, password->view());
  if (!vault) return std::unexpected(failure_of(vault.error()));
  console.out << text::fill_text("created {}\n", invocation.vault);
  return {};
}

Outcome run_on_vault(const Invocation& invocation, Session& session, PasswordSource& passwords, Console console) {
  if (invocation.spec->name == "export" || invocation.spec->name == "import") {
    return detail::run_transfer(invocation, session, passwords, console);
  }
  if (invocation.spec->name == "merge") return detail::run_merge(invocation, session, passwords, console);
  // Checked only after export, import and merge, so those names reach their own runners even when
  // their spec changes the vault; any other changing command goes to run_change.
  if (invocation.spec->changes_vault) return detail::run_change(invocation, session, passwords, console);
  if (invocation.spec->name == "totp" || invocation.spec->name == "clip") {
    return detail::run_secret(invocation, session, console);
  }
  return detail::run_read(invocation, session, console);
}

namespace detail {

std::expected<std::uint64_t, Failure> count_option(std::string_view option, std::string_view text,
                                                   std::uint64_t low, std::uint64_t high) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Fails unless the whole text is digits and the value lies in [low, high] inclusive: with low 8
  // and high 64, "12x" stops early at the end check and "65" is too high.
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return usage_error(text::fill_text("--{}: '{}' is not a number from {} to {}", option, text, low, high));
  }
  return value;
}

}  // namespace detail
}  // namespace vantoro::cli
