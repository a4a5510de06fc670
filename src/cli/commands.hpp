#pragma once

// The commands themselves, each run from its parsed words.

#include <ostream>

#include "cli/command_line.hpp"
#include "cli/failure.hpp"
#include "cli/password_source.hpp"
#include "cli/session.hpp"

namespace vantoro::cli {

struct Console {
  std::ostream& out;
  std::ostream& err;
};

// generate and passphrase, which open no vault.
[[nodiscard]] Outcome run_standalone(const Invocation& invocation, Console console);
// create: a new vault at the invocation's path.
[[nodiscard]] Outcome run_create(const Invocation& invocation, PasswordSource& passwords, Console console);
// Every other command but shell, on the session's vault.
[[nodiscard]] Outcome run_on_vault(const Invocation& invocation, Session& session, PasswordSource& passwords,
                                   Console console);

// Pieces the command files share.
namespace detail {
[[nodiscard]] Outcome run_read(const Invocation& invocation, Session& session, Console console);
// The vault as the session last read it, and the entry the command's first
// operand names there.
struct NamedEntry {
  Vault* vault = nullptr;
  EntryRow row;
  Entry entry;
};
[[nodiscard]] std::expected<NamedEntry, Failure> named_entry(const Invocation& invocation, Session& session);
// The entry's current one-time code and the seconds it has left.
struct TotpNow {
  std::string code;
  std::uint64_t seconds_left = 0;
};
[[nodiscard]] std::expected<TotpNow, Failure> totp_now(const Entry& entry);
// export and import.
[[nodiscard]] Outcome run_transfer(const Invocation& invocation, Session& session, PasswordSource& passwords,
                                   Console console);
// totp and clip.
[[nodiscard]] Outcome run_secret(const Invocation& invocation, Session& session, Console console);
[[nodiscard]] Outcome run_change(const Invocation& invocation, Session& session, PasswordSource& passwords,
                                 Console console);
// merge.
[[nodiscard]] Outcome run_merge(const Invocation& invocation, Session& session, PasswordSource& passwords,
                                Console console);
// A new random password for --generate[=LENGTH]; its entropy goes to the
// error stream.
[[nodiscard]] std::expected<crypto::SecretString, Failure> generated_password(const std::optional<std::string>& length,
                                                                            Console console);
// A whole number from an option's value, from `low` to `high`.
[[nodiscard]] std::expected<std::uint64_t, Failure> count_option(std::string_view option, std::string_view text,
                                                                 std::uint64_t low, std::uint64_t high);
}  // namespace detail

}  // namespace vantoro::cli
