// The commands that make or hand over one secret: generate, passphrase,
// totp and clip.
#include <chrono>
#include <cmath>

#include "cli/clipboard.hpp"
#include "cli/commands.hpp"
#include "cli/entry_fields.hpp"
#include "cli/password_generator.hpp"
#include "cli/totp.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

using detail::count_option;

// The number of seconds clip waits before clearing when --clear-after is absent.
constexpr std::uint64_t default_clear_seconds = 10;

std::expected<GeneratedSecret, Failure> made(Result<GeneratedSecret> secret, Console console) {
  // A generator error becomes a Usage failure, since the rules it rejects come from the command's
  // options.
  if (!secret) return std::unexpected(Failure{ExitStatus::Usage, secret.error().display()});
  // Entropy goes to the error stream, floored to whole bits (77.9 prints as 77), so standard
  // output holds only the secret.
  console.err << text::fill_text("entropy: {} bits\n", static_cast<long>(std::floor(secret->entropy_bits)));
  return std::move(*secret);
}

std::expected<GeneratedSecret, Failure> password_from(const Invocation& invocation, std::optional<std::string> length,
                                                      Console console) {
  PasswordRules rules;
  if (length) {
    // Accepted lengths are 1 to max_password_length. With no length given, the rules keep their
    // default.
    auto count = count_option("length", *length, 1, max_password_length);
    if (!count) return std::unexpected(count.error());
    rules.length = *count;
  }
  // Each character class is on unless its --no- option is given.
  rules.upper = !invocation.has("no-upper");
  rules.lower = !invocation.has("no-lower");
  rules.digits = !invocation.has("no-digits");
  rules.symbols = !invocation.has("no-symbols");
  rules.exclude_similar = invocation.has("exclude-similar");
  return made(generate_password(rules), console);
}

Outcome generate(const Invocation& invocation, Console console) {
  auto password = password_from(invocation, invocation.value("length"), console);
  if (!password) return std::unexpected(password.error());
  console.out << password->text.view() << '\n';
  return {};
}

Outcome passphrase(const Invocation& invocation, Console console) {
  // Six words are used unless --words asks for 1 to max_passphrase_words.
  std::size_t count = 6;
  if (auto given = invocation.value("words")) {
    auto parsed = count_option("words", *given, 1, max_passphrase_words);
    if (!parsed) return std::unexpected(parsed.error());
    count = *parsed;
  }
  std::optional<std::filesystem::path> file;
  // load_wordlist receives nothing when --wordlist is absent.
  if (auto given = invocation.value("wordlist")) file = *given;
  auto words = load_wordlist(file);
  if (!words) return std::unexpected(failure_of(words.error()));
  // Words are joined with "-" unless --separator is given.
  auto phrase = made(generate_passphrase(*words, count, invocation.value("separator").value_or("-")), console);
  if (!phrase) return std::unexpected(phrase.error());
  console.out << phrase->text.view() << '\n';
  return {};
}

}  // namespace

std::expected<detail::TotpNow, Failure> detail::totp_now(const Entry& entry) {
  const auto* data = std::get_if<PasswordData>(&entry.data);
  // Only password-type entries that have a totp secret can produce a code; any other entry fails
  // and is named by its title.
  if (data == nullptr || !data->totp_secret) {
    return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("{} has no totp_secret", entry.title)});
  }
  auto params = totp_params(*data->totp_secret, data->totp_algorithm, data->totp_digits, data->totp_period);
  if (!params) return std::unexpected(failure_of(params.error()));
  // The current time is taken in whole seconds since the Unix epoch, the system_clock epoch.
  const auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count());
  // Both the code and the seconds left come from the same `now`, so they agree with each other.
  return TotpNow{totp_code(*params, now), totp_seconds_left(*params, now)};
}

namespace {

using detail::totp_now;

Outcome totp(const Invocation& invocation, Session& session, Console console) {
  auto named = detail::named_entry(invocation, session);
  if (!named) return std::unexpected(named.error());
  auto code = totp_now(named->entry);
  if (!code) return std::unexpected(code.error());
  console.out << code->code << '\n';
  // The seconds left go to the error stream, so standard output holds just the code.
  console.err << text::fill_text("{} seconds left\n", code->seconds_left);
  return {};
}

// What clip copies: the TOTP code, the named field, or the password field.
std::expected<crypto::SecretString, Failure> clip_text(const Invocation& invocation, const Entry& entry) {
  if (invocation.has("totp")) {
    auto code = totp_now(entry);
    if (!code) return std::unexpected(code.error());
    return crypto::SecretString(std::move(code->code));
  }
  auto name = invocation.value("field");
  // Without --field, the password field of the entry's type is used. A type without one is a usage
  // error.
  if (!name) {
    auto field = password_field(entry.entry_type);
    if (!field) return usage_error(text::fill_text("{} has no password field: name one with --field", entry.title));
    name = std::string(*field);
  }
  auto value = field_text(entry, *name);
  if (!value) return std::unexpected(failure_of(value.error()));
  // A field that exists but has no value fails here instead of copying an empty string.
  if (!*value) return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("{} is empty", *name)});
  return std::move(**value);
}

Outcome clip(const Invocation& invocation, Session& session, Console console) {
  // The two options are checked for conflict before any clipboard or vault work.
  if (invocation.has("totp") && invocation.has("field")) {
    return usage_error("clip: --field and --totp exclude each other");
  }
  std::uint64_t seconds = default_clear_seconds;
  if (auto given = invocation.value("clear-after")) {
    // Accepted values are 0 to 86,400 seconds, and 0 is allowed.
    auto parsed = count_option("clear-after", *given, 0, 86'400);
    if (!parsed) return std::unexpected(parsed.error());
    seconds = *parsed;
  }
  // The clipboard is found before the vault is read, so a missing clipboard fails before anything
  // is decrypted.
  auto clipboard = Clipboard::find(ClipboardEnvironment::from_process());
  if (!clipboard) return std::unexpected(failure_of(clipboard.error()));
  auto named = detail::named_entry(invocation, session);
  if (!named) return std::unexpected(named.error());
  auto text = clip_text(invocation, named->entry);
  if (!text) return std::unexpected(text.error());
  if (auto copied = clipboard->copy(text->view()); !copied) return std::unexpected(failure_of(copied.error()));
  console.err << text::fill_text("copied to the clipboard; cleared in {} seconds\n", seconds);
  // clear_after receives the copied text and reports whether it cleared the clipboard; false means
  // the contents had changed meanwhile.
  auto cleared = clear_after(*clipboard, text->view(), std::chrono::seconds(seconds));
  if (!cleared) return std::unexpected(failure_of(cleared.error()));
  console.err << (*cleared ? "the clipboard was cleared\n" : "the clipboard changed meanwhile and was left alone\n");
  return {};
}

}  // namespace

Outcome run_standalone(const Invocation& invocation, Console console) {
  if (invocation.spec->name == "generate") return generate(invocation, console);
  // Any standalone command other than generate runs as passphrase.
  return passphrase(invocation, console);
}

namespace detail {

Outcome run_secret(const Invocation& invocation, Session& session, Console console) {
  if (invocation.spec->name == "totp") return totp(invocation, session, console);
  // Any secret command other than totp runs as clip.
  return clip(invocation, session, console);
}

std::expected<crypto::SecretString, Failure> generated_password(const std::optional<std::string>& length,
                                                                Console console) {
  // A default-built Invocation is passed instead of the current command's, so only `length` comes
  // from the caller.
  auto password = password_from(Invocation{}, length, console);
  if (!password) return std::unexpected(password.error());
  return std::move(password->text);
}

}  // namespace detail
}  // namespace vantoro::cli
