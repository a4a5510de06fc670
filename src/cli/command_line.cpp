/*
 * Keeps the table of every command with its operands and options, and checks a command's words
 * against it to build an Invocation. parse_command_line looks up the first word with find_command,
 * turns one-letter options into long ones with long_form and resolves each name with find_option.
 * Outside the shell, find_option adds the password options for commands that take a vault.
 * Leftover operands are counted against the spec. The same table drives synopsis, so the help
 * lists each command in the same form it is parsed.
 */
#include "cli/command_line.hpp"

#include <algorithm>

#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

using enum OptionValue;

// Shared by several commands' option lists.
const OptionSpec json{"json"};
const OptionSpec other_password_file{"other-password-file", Required};

// A function-local static built on first use, so the pointers and spans that find_command,
// command_specs and Invocation::spec hand out stay valid for the rest of the program.
const std::vector<CommandSpec>& specs() {
  // Each row is name, takes_vault, operands, options and changes_vault; e.g. "rm" takes VAULT and
  // ENTRY, has --permanent and changes the vault.
  static const std::vector<CommandSpec> all = {
      {"create", true, {}, {}, true},
      {"info", true, {}, {json}},
      {"ls", true, {}, {{"kind", Required}, {"folder", Required}, {"trash"}, json}},
      {"show", true, {"ENTRY"}, {{"field", Required}, {"show-protected"}, json}},
      {"search", true, {"TEXT"}, {json}},
      {"add", true, {}, {{"kind", Required}, {"title", Required}, {"set", Required}, {"prompt", Required},
                         {"generate", Optional}}, true},
      {"edit", true, {"ENTRY"}, {{"title", Required}, {"set", Required}, {"unset", Required},
                                 {"prompt", Required}, {"generate", Optional}}, true},
      {"rm", true, {"ENTRY"}, {{"permanent"}}, true},
      {"restore", true, {"ENTRY"}, {}, true},
      {"purge", true, {}, {}, true},
      {"history", true, {"ENTRY"}, {{"version", Required}, {"show-protected"}, json}},
      {"totp", true, {"ENTRY"}, {}},
      {"clip", true, {"ENTRY"}, {{"field", Required}, {"totp"}, {"clear-after", Required}}},
      {"passwd", true, {}, {}, true},
      {"generate", false, {}, {{"length", Required}, {"no-upper"}, {"no-lower"}, {"no-digits"}, {"no-symbols"},
                               {"exclude-similar"}}},
      {"passphrase", false, {}, {{"words", Required}, {"separator", Required}, {"wordlist", Required}}},
      {"export", true, {}, {{"to", Required}, {"output", Required, 'o'}, other_password_file, {"trash"}}},
      {"import", true, {"FILE"}, {{"from", Required}, other_password_file, {"folder", Required}, {"dry-run"}, json},
       true},
      {"merge", true, {"[OTHER...]"}, {other_password_file, {"conflicts"}, {"keep"}, {"dry-run"}, json},
       true},
      {"shell", true, {}, {}},
  };
  return all;
}

// Options every command that opens a vault takes.
const std::vector<OptionSpec> password_options = {{"password-file", Required}, {"new-password-file", Required}};

// Looks in the command's own options first, then in password_options. The second list counts only
// for commands that take a vault and only outside the shell, so there "--password-file" is an
// unknown option.
const OptionSpec* find_option(const CommandSpec& spec, std::string_view name, bool in_shell) {
  for (const auto* list : {&spec.options, &password_options}) {
    if (list == &password_options && (!spec.takes_vault || in_shell)) continue;
    auto found = std::ranges::find(*list, name, &OptionSpec::name);
    if (found != list->end()) return &*found;
  }
  return nullptr;
}

// "-o" as "--output", where the command has such a letter.
std::string long_form(const CommandSpec& spec, const std::string& word) {
  // Only a two-character word beginning with '-' is looked up: "-o" becomes "--output" for export.
  // An unknown letter stays as it is and, lacking "--", is then taken as an operand.
  if (word.size() != 2 || word[0] != '-') return word;
  auto found = std::ranges::find(spec.options, word[1], &OptionSpec::letter);
  return found == spec.options.end() ? word : "--" + std::string(found->name);
}

// E.g. for show outside the shell: "show VAULT ENTRY [--field VALUE] [--show-protected] [--json]".
// One-letter forms and password options are not listed.
std::string synopsis(const CommandSpec& spec, bool in_shell) {
  std::string line(spec.name);
  if (spec.takes_vault && !in_shell) line += " VAULT";
  for (std::string_view operand : spec.operands) line += text::fill_text(" {}", operand);
  for (const OptionSpec& option : spec.options) {
    line += text::fill_text(" [--{}{}]", option.name,
                            option.value == Required ? " VALUE" : option.value == Optional ? "[=VALUE]" : "");
  }
  return line;
}

}  // namespace

std::span<const CommandSpec> command_specs() { return specs(); }

const CommandSpec* find_command(std::string_view name) {
  auto found = std::ranges::find(specs(), name, &CommandSpec::name);
  return found == specs().end() ? nullptr : &*found;
}

// True for every occurrence, with or without a value.
bool Invocation::has(std::string_view option) const {
  return std::ranges::any_of(options, [&](const auto& given) { return given.first == option; });
}

// A later occurrence without a value resets the result: "--generate=20 --generate" yields an empty
// optional although has() is true.
std::optional<std::string> Invocation::value(std::string_view option) const {
  std::optional<std::string> last;
  for (const auto& [name, value] : options) {
    if (name == option) last = value;
  }
  return last;
}

// Values in the order given; occurrences without a value are skipped, so each repeated --set is
// kept.
std::vector<std::string> Invocation::values(std::string_view option) const {
  std::vector<std::string> all;
  for (const auto& [name, value] : options) {
    if (name == option && value) all.push_back(*value);
  }
  return all;
}

std::expected<Invocation, Failure> parse_command_line(std::span<const std::string> words, bool in_shell) {
  if (words.empty()) return usage_error("no command given (try --help)");
  Invocation invocation;
  invocation.spec = find_command(words[0]);
  if (invocation.spec == nullptr) return usage_error(text::fill_text("unknown command '{}' (try --help)", words[0]));
  const CommandSpec& spec = *invocation.spec;
  std::vector<std::string> operands;
  bool options_ended = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string word = long_form(spec, words[i]);
    // A word lacking the leading "--", such as "-x", is an operand.
    if (options_ended || !word.starts_with("--") || word == "-") {
      operands.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    // Returns at once: later words and the operand count go unchecked.
    if (word == "--help") {
      invocation.help = true;
      return invocation;
    }
    const std::size_t equals = word.find('=');
    // The text between "--" and the first '=': "--generate=24" gives name "generate" and value
    // "24".
    const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const OptionSpec* option = find_option(spec, name, in_shell);
    if (option == nullptr) return usage_error(text::fill_text("{}: unknown option --{}", spec.name, name));
    std::optional<std::string> value;
    if (equals != std::string::npos) {
      if (option->value == None) return usage_error(text::fill_text("{}: --{} takes no value", spec.name, name));
      value = word.substr(equals + 1);
    } else if (option->value == Required) {
      if (i + 1 == words.size()) return usage_error(text::fill_text("{}: --{} needs a value", spec.name, name));
      // The next word is taken even when it begins with "--": "--title --json" sets the title to
      // "--json".
      value = words[++i];
    }
    invocation.options.emplace_back(name, std::move(value));
  }
  // VAULT counts as one more operand; e.g. show outside the shell wants 2.
  const std::size_t wanted = spec.operands.size() + (spec.takes_vault && !in_shell ? 1 : 0);
  // A last operand "[NAME...]" takes any number of words, none included.
  const bool repeats = !spec.operands.empty() && spec.operands.back().ends_with("...]");
  // For merge outside the shell, wanted is 2, so with repeats any count of at least 1 (the VAULT)
  // passes; in the shell, zero passes.
  if (repeats ? operands.size() + 1 < wanted : operands.size() != wanted) {
    return usage_error(command_usage(spec, in_shell));
  }
  if (spec.takes_vault && !in_shell) {
    // VAULT is the first operand, even when options come before it.
    invocation.vault = std::move(operands.front());
    operands.erase(operands.begin());
  }
  invocation.operands = std::move(operands);
  return invocation;
}

std::string command_usage(const CommandSpec& spec, bool in_shell) {
  // In the shell, the "vantoro " prefix is left out.
  return text::fill_text("usage: {}{}", in_shell ? "" : "vantoro ", synopsis(spec, in_shell));
}

std::string usage_text() {
  std::string text =
      "usage: vantoro COMMAND [ARGS]...\n"
      "A vault of secrets in one encrypted file.\n\ncommands:\n";
  // Lists every command as written outside the shell, VAULT included.
  for (const CommandSpec& spec : specs()) text += text::fill_text("  {}\n", synopsis(spec, false));
  text +=
      "\nThe password is asked on the terminal, or read from the first line of standard\n"
      "input or of --password-file FILE; never from an argument. See vantoro(1).\n"
      "Exit status: 0 success, 1 failure, 2 usage error, 3 wrong password or a vault\n"
      "that cannot be opened, 4 entry not found or ambiguous.\n";
  return text;
}

}  // namespace vantoro::cli
