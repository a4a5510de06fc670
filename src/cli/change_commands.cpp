// The commands that change a vault: add, edit, rm, restore, purge, passwd.
// Each is one read and one save under the vault's lock.
#include <fstream>
#include <iterator>

#include "cli/commands.hpp"
#include "cli/entry_fields.hpp"
#include "cli/entry_lookup.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli::detail {
namespace {

// Turns a vault call's Result<void> into an Outcome, mapping its error through failure_of; used
// where that call is the command's last step.
Outcome done(const Result<void>& result) {
  if (!result) return std::unexpected(failure_of(result.error()));
  return {};
}

// A field or value the command line gave that the entry cannot take.
std::unexpected<Failure> usage_failure(const AppError& error) {
  return std::unexpected(Failure{ExitStatus::Usage, error.display()});
}

// A field error from set_field becomes a usage failure (ExitStatus::Usage), because the name and
// value came from the command line.
Outcome set_from_text(Entry& entry, std::string_view name, std::string_view value) {
  if (auto set = set_field(entry, name, value); !set) return usage_failure(set.error());
  return {};
}

// A Document's content from `@FILE`.
Outcome set_content_from_file(Entry& entry, const std::string& file) {
  // Binary mode keeps the file's bytes unchanged; the whole file is read into one string, which is
  // then held as a SecretString.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("cannot read {}", file)});
  crypto::SecretString content(std::string(std::istreambuf_iterator<char>(in), {}));
  return set_from_text(entry, "content", content.view());
}

// Applies --title, --set, --unset, --prompt and --generate, in that order.
Outcome apply_edits(Entry& entry, const Invocation& invocation, PasswordSource& passwords, Console console) {
  // The steps run in this fixed order whatever order the options were given in. The first failing
  // step ends the edits with the entry partly changed, and the callers then never pass it to
  // vault.add or vault.update.
  if (auto title = invocation.value("title")) {
    if (auto set = set_from_text(entry, "title", *title); !set) return set;
  }
  for (const std::string& assignment : invocation.values("set")) {
    // Splits at the first '=', so the value may hold more: "url=a=b" gives name "url" and value
    // "a=b".
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) return usage_error(text::fill_text("--set {}: not NAME=VALUE", assignment));
    const std::string name = assignment.substr(0, equals);
    const std::string value = assignment.substr(equals + 1);
    // Only a Document's "content" is read from a file: "--set content=@notes.txt" reads notes.txt.
    // For any other field or kind, a leading '@' stays literal text.
    const bool from_file = name == "content" && entry.entry_type == EntryType::Document && value.starts_with('@');
    auto set = from_file ? set_content_from_file(entry, value.substr(1)) : set_from_text(entry, name, value);
    if (!set) return set;
  }
  for (const std::string& name : invocation.values("unset")) {
    if (auto unset = unset_field(entry, name); !unset) return usage_failure(unset.error());
  }
  for (const std::string& name : invocation.values("prompt")) {
    // A name the kind lacks is refused before anything is asked.
    if (auto known = field_text(entry, name); !known) return usage_failure(known.error());
    // The value comes from PasswordSource, never from the command line; its failure is passed on
    // unchanged.
    auto value = passwords.field(name);
    if (!value) return std::unexpected(value.error());
    if (auto set = set_from_text(entry, name, value->view()); !set) return set;
  }
  if (invocation.has("generate")) {
    // The name of the kind's password field, or nothing when the kind has none.
    auto field = password_field(entry.entry_type);
    if (!field) {
      return usage_error(text::fill_text("--generate: {} has no password field", entry_type_name(entry.entry_type)));
    }
    // The optional value of --generate is passed on as given; a bare --generate passes an empty
    // optional.
    auto password = generated_password(invocation.value("generate"), console);
    if (!password) return std::unexpected(password.error());
    if (auto set = set_from_text(entry, *field, password->view()); !set) return set;
  }
  return {};
}

Outcome add(const Invocation& invocation, Session& session, PasswordSource& passwords, Console console) {
  // Without --kind, the new entry is a Password.
  EntryType kind = EntryType::Password;
  if (auto given = invocation.value("kind")) {
    auto parsed = parse_kind(*given);
    if (!parsed) return usage_error(text::fill_text("add: no kind '{}'", *given));
    kind = *parsed;
  }
  // Checked before any edit, so nothing is prompted for an add that would fail anyway.
  if (!invocation.has("title")) return usage_error("add: --title is required");
  Entry entry;
  entry.entry_type = kind;
  // Starts from the kind's empty data, so the edits fill fields that this kind defines.
  entry.data = empty_data(kind);
  // All edits, prompts and generation included, finish before session.change, so every question is
  // asked before the vault is read and locked.
  if (auto edited = apply_edits(entry, invocation, passwords, console); !edited) return edited;
  Uuid added;
  // added is set only inside the callback, and it is printed only when the change succeeded.
  auto changed = session.change([&](Vault& vault) -> Outcome {
    auto id = vault.add(entry);
    if (!id) return std::unexpected(failure_of(id.error()));
    added = *id;
    return {};
  });
  if (!changed) return changed;
  console.out << added.to_string() << '\n';
  return {};
}

// Runs `change` on the entry `given` names, read under the vault's lock.
Outcome change_entry(const Invocation& invocation, Session& session, TitleScope scope,
                     const std::function<Outcome(Vault&, const EntryRow&)>& change) {
  return session.change([&](Vault& vault) -> Outcome {
    // Operand 0 is the ENTRY operand that parse_command_line requires for edit, rm and restore.
    // The scope decides which entries a title may match.
    auto row = find_entry(vault.rows(), invocation.operands.at(0), scope);
    if (!row) return std::unexpected(row.error());
    return change(vault, *row);
  });
}

Outcome edit(const Invocation& invocation, Session& session, PasswordSource& passwords, Console console) {
  // Here the prompts and generation run inside session.change, after the entry has been read.
  return change_entry(invocation, session, TitleScope::LiveFirst, [&](Vault& vault, const EntryRow& row) -> Outcome {
    auto entry = vault.get(row.id);
    if (!entry) return std::unexpected(failure_of(entry.error()));
    if (auto edited = apply_edits(*entry, invocation, passwords, console); !edited) return edited;
    return done(vault.update(std::move(*entry)));
  });
}

Outcome rm(const Invocation& invocation, Session& session) {
  return change_entry(invocation, session, TitleScope::LiveFirst, [&](Vault& vault, const EntryRow& row) -> Outcome {
    // A live entry is trashed, and also purged when --permanent is given. An entry already in the
    // trash is an error without --permanent, and is purged with it.
    if (!row.in_trash) {
      if (auto trashed = vault.trash(row.id); !trashed) return done(trashed);
    } else if (!invocation.has("permanent")) {
      return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("{} is already in the trash (--permanent "
                                                                          "deletes it for good)", row.title)});
    }
    if (invocation.has("permanent")) return done(vault.purge(row.id));
    return {};
  });
}

Outcome restore(const Invocation& invocation, Session& session) {
  // TitleScope::Trash matches only entries in the trash.
  return change_entry(invocation, session, TitleScope::Trash,
                      [&](Vault& vault, const EntryRow& row) { return done(vault.restore(row.id)); });
}

Outcome purge(Session& session, Console console) {
  std::size_t purged = 0;
  // purged counts only successful purges. A failure stops the loop, and then no count is printed.
  auto changed = session.change([&](Vault& vault) -> Outcome {
    for (const EntryRow& row : vault.rows()) {
      if (!row.in_trash) continue;
      if (auto erased = vault.purge(row.id); !erased) return done(erased);
      ++purged;
    }
    return {};
  });
  if (!changed) return changed;
  console.out << text::fill_text("{} entries deleted for good\n", purged);
  return {};
}

Outcome passwd(Session& session, PasswordSource& passwords) {
  auto new_password = passwords.new_password(true);
  if (!new_password) return std::unexpected(new_password.error());
  // The new password seals and saves the vault itself.
  return session.change([&](Vault& vault) { return done(vault.change_password(new_password->view())); },
                        /*saves_itself=*/true);
}

}  // namespace

Outcome run_change(const Invocation& invocation, Session& session, PasswordSource& passwords, Console console) {
  // Dispatches on the parsed spec's name; any other command is a usage error.
  const std::string_view name = invocation.spec->name;
  if (name == "add") return add(invocation, session, passwords, console);
  if (name == "edit") return edit(invocation, session, passwords, console);
  if (name == "rm") return rm(invocation, session);
  if (name == "restore") return restore(invocation, session);
  if (name == "purge") return purge(session, console);
  if (name == "passwd") return passwd(session, passwords);
  return usage_error(text::fill_text("{}: not a command that changes a vault", name));
}

}  // namespace vantoro::cli::detail
