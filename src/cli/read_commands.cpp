// The commands that only read a vault: info, ls, show, search, history.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "cli/commands.hpp"
#include "cli/entry_fields.hpp"
#include "cli/entry_lookup.hpp"
#include "cli/output.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli::detail {
namespace {

// The names of the folders, read only when something shown is filed in one:
// they live beside the history, which a read otherwise leaves unread.
FolderNames folder_names(const Vault& vault, bool needed) {
  // An empty map is returned when no shown item is filed, so folders() is never touched in that
  // case.
  FolderNames names;
  if (!needed) return names;
  for (const auto& folder : vault.folders()) names.emplace(folder.id, folder.name);
  return names;
}

// Pretty-printed with two-space indentation, followed by a newline.
void print_json(Console console, const Json& document) { console.out << document.dump(2) << '\n'; }

Outcome info(const Invocation& invocation, Session& session, Console console) {
  auto vault = session.reader();
  if (!vault) return std::unexpected(vault.error());
  VaultSummary summary{.details = (*vault)->info()};
  // If stat fails, file_size is simply left unset and the command still succeeds.
  if (struct stat file {}; ::stat(session.path().c_str(), &file) == 0) summary.file_size = file.st_size;
  if (invocation.has("json")) {
    print_json(console, info_json(summary));
  } else {
    console.out << info_text(summary);
  }
  return {};
}

// The folder `given` names, by id or by name.
std::expected<Uuid, Failure> folder_named(const Vault& vault, std::string_view given) {
  for (const auto& folder : vault.folders()) {
    // A folder matches by name or by the text form of its id. When several share a name, the first
    // in folders() order wins.
    if (folder.name == given || folder.id.to_string() == given) return folder.id;
  }
  return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("no folder '{}'", given)});
}

// A listing and the entries it had to leave out.
struct Listing {
  std::vector<ListedEntry> entries;
  std::string unreadable;  // a line for each entry that could not be read
};

// The live entries `keep` accepts, each decrypted once; or the trashed ones.
std::expected<Listing, Failure> listed_entries(Vault& vault, bool trash,
                                               const std::function<bool(const Entry&)>& keep) {
  // read[i] records whether row i was decrypted in the pass below. Rows left unread on the listed
  // side are reported afterwards as unreadable.
  const std::vector<EntryRow> rows = vault.rows();
  std::vector<bool> read(rows.size(), false);
  Listing listing;
  if (trash) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].in_trash) continue;
      // Trashed entries are fetched one by one with get.
      auto entry = vault.get(rows[i].id);
      read[i] = entry.has_value();
      if (entry && keep(*entry)) listing.entries.push_back(listed(rows[i], *entry));
    }
  } else {
    // Rows and entries both come by ascending id.
    std::size_t row = 0;
    auto visited = vault.visit_entries([&](const Entry& entry) {
      while (row < rows.size() && rows[row].id != entry.id) ++row;
      // An entry with no row is skipped.
      if (row == rows.size()) return;
      read[row] = true;
      if (keep(entry)) listing.entries.push_back(listed(rows[row], entry));
    });
    if (!visited) return std::unexpected(failure_of(visited.error()));
  }
  // This runs for every row on the listed side (live or trash) that was not read. It asks get
  // again so the line can carry the real error; if get now succeeds, the line just says
  // "unreadable". A line looks like "\n  <id> <title>: <error>".
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].in_trash != trash || read[i]) continue;
    auto entry = vault.get(rows[i].id);
    listing.unreadable += text::fill_text("\n  {} {}: {}", rows[i].id.to_string(), rows[i].title,
                                          entry ? "unreadable" : entry.error().display());
  }
  return listing;
}

// Prints the listing; entries left out make the command fail after it.
Outcome print_listing(const Invocation& invocation, const Vault& vault, const Listing& listing, Console console) {
  if (invocation.has("json")) {
    print_json(console, listing_json(listing.entries));
  } else {
    // Folder names are loaded only if at least one listed entry is filed in a folder.
    const bool filed =
        std::ranges::any_of(listing.entries, [](const ListedEntry& item) { return item.folder_id.has_value(); });
    console.out << listing_text(listing.entries, folder_names(vault, filed));
  }
  // The listing is always printed first, so readable entries appear even when the command then
  // fails on the unreadable ones.
  if (listing.unreadable.empty()) return {};
  return std::unexpected(Failure{ExitStatus::Failure, "entries that cannot be read:" + listing.unreadable});
}

Outcome ls(const Invocation& invocation, Session& session, Console console) {
  auto vault = session.reader();
  if (!vault) return std::unexpected(vault.error());
  std::optional<EntryType> kind;
  if (auto given = invocation.value("kind")) {
    kind = parse_kind(*given);
    // An unknown kind is a usage error, reported before the vault's entries are read.
    if (!kind) return usage_error(text::fill_text("ls: no kind '{}'", *given));
  }
  std::optional<Uuid> folder;
  if (auto given = invocation.value("folder")) {
    auto found = folder_named(**vault, *given);
    if (!found) return std::unexpected(found.error());
    folder = *found;
  }
  auto entries = listed_entries(**vault, invocation.has("trash"), [&](const Entry& entry) {
    // Both filters are optional and combine with AND. With neither given, every entry is kept.
    return (!kind || entry.entry_type == *kind) && (!folder || entry.folder_id == folder);
  });
  if (!entries) return std::unexpected(entries.error());
  return print_listing(invocation, **vault, *entries, console);
}

bool contains_folded(std::string_view text, std::string_view wanted) {
  // Each char is cast to unsigned char before tolower, because passing a negative char to tolower
  // is undefined.
  const auto fold = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  // This is a case-insensitive substring search through projections. An empty `wanted` produces an
  // empty subrange from ranges::search, so it matches nothing.
  return !std::ranges::search(text, wanted, {}, fold, fold).empty();
}

// Whether the title, a tag or a field not protected holds `wanted`, in any case.
bool matches(const Entry& entry, std::string_view wanted) {
  if (contains_folded(entry.title, wanted)) return true;
  if (std::ranges::any_of(entry.tags, [&](const std::string& tag) { return contains_folded(tag, wanted); })) {
    return true;
  }
  for (std::string_view name : kind_field_names(entry.entry_type)) {
    // Protected fields and a Document's content are never searched.
    if (is_protected_field(name) || (name == "content" && entry.entry_type == EntryType::Document)) continue;
    auto value = field_text(entry, name);
    // A field that fails to read or is absent simply does not match; it does not fail the search.
    if (value && *value && contains_folded((*value)->view(), wanted)) return true;
  }
  return false;
}

Outcome search(const Invocation& invocation, Session& session, Console console) {
  auto vault = session.reader();
  if (!vault) return std::unexpected(vault.error());
  const std::string& wanted = invocation.operands.at(0);
  // Only live entries are searched, never trashed ones.
  auto entries = listed_entries(**vault, false, [&](const Entry& entry) { return matches(entry, wanted); });
  if (!entries) return std::unexpected(entries.error());
  return print_listing(invocation, **vault, *entries, console);
}

// Each field named by --field, one a line; a Document's content as its bytes.
Outcome print_fields(const Invocation& invocation, const Entry& entry, Console console) {
  Json object = Json::object();
  for (const std::string& name : invocation.values("field")) {
    // "totp" is not stored text: the current code is computed from the entry's totp settings.
    if (name == "totp") {
      auto code = totp_now(entry);
      if (!code) return std::unexpected(code.error());
      if (invocation.has("json")) object[name] = code->code;
      else console.out << code->code << '\n';
      continue;
    }
    auto value = field_text(entry, name);
    if (!value) return std::unexpected(failure_of(value.error()));
    // An absent field prints as an empty line, or as null in JSON.
    const std::string_view text = *value ? (*value)->view() : std::string_view();
    if (invocation.has("json")) {
      object[name] = *value ? Json(text) : Json(nullptr);
    } else if (name == "content" && entry.entry_type == EntryType::Document) {
      console.out << text;
    } else {
      console.out << text << '\n';
    }
  }
  // The JSON object is printed once after all fields. If a field fails midway, no JSON is printed,
  // while text mode will already have printed the earlier lines.
  if (invocation.has("json")) print_json(console, object);
  return {};
}

void print_entry(const Invocation& invocation, const Vault& vault, const EntryView& view, Console console) {
  if (invocation.has("json")) {
    print_json(console, entry_json(view));
  } else {
    console.out << entry_text(view, folder_names(vault, view.entry.folder_id.has_value()));
  }
}

Outcome show(const Invocation& invocation, Session& session, Console console) {
  auto named = named_entry(invocation, session);
  if (!named) return std::unexpected(named.error());
  // --field takes precedence over the full entry view. --show-protected is passed into the
  // EntryView.
  if (invocation.has("field")) return print_fields(invocation, named->entry, console);
  print_entry(invocation, *named->vault, {named->entry, named->row, invocation.has("show-protected")}, console);
  return {};
}

Outcome history(const Invocation& invocation, Session& session, Console console) {
  auto vault = session.reader();
  if (!vault) return std::unexpected(vault.error());
  auto row = find_entry((*vault)->rows(), invocation.operands.at(0));
  if (!row) return std::unexpected(row.error());
  if (auto version_text = invocation.value("version")) {
    auto version_id = Uuid::parse(*version_text);
    // A version text that is not a valid id is a usage error; a valid id with no such version
    // fails inside version().
    if (!version_id) return usage_error(text::fill_text("history: '{}' is not a version id", *version_text));
    auto snapshot = (*vault)->version(row->id, *version_id);
    if (!snapshot) return std::unexpected(failure_of(snapshot.error()));
    print_entry(invocation, **vault, {*snapshot, *row, invocation.has("show-protected")}, console);
    return {};
  }
  // Without --version, the command lists the versions rather than showing one.
  auto versions = (*vault)->history(row->id);
  if (!versions) return std::unexpected(failure_of(versions.error()));
  if (invocation.has("json")) {
    print_json(console, versions_json(*versions));
  } else {
    console.out << versions_text(*versions);
  }
  return {};
}

}  // namespace

// Resolves the first operand against the vault's rows with find_entry, then decrypts only that
// entry. The vault pointer is returned too, so callers print from the same reader.
std::expected<NamedEntry, Failure> named_entry(const Invocation& invocation, Session& session) {
  auto vault = session.reader();
  if (!vault) return std::unexpected(vault.error());
  auto row = find_entry((*vault)->rows(), invocation.operands.at(0));
  if (!row) return std::unexpected(row.error());
  auto entry = (*vault)->get(row->id);
  if (!entry) return std::unexpected(failure_of(entry.error()));
  return NamedEntry{*vault, std::move(*row), std::move(*entry)};
}

Outcome run_read(const Invocation& invocation, Session& session, Console console) {
  const std::string_view name = invocation.spec->name;
  if (name == "info") return info(invocation, session, console);
  if (name == "ls") return ls(invocation, session, console);
  if (name == "search") return search(invocation, session, console);
  if (name == "show") return show(invocation, session, console);
  if (name == "history") return history(invocation, session, console);
  // Any name not matched above is a usage error.
  return usage_error(text::fill_text("{}: not a command that reads", name));
}

}  // namespace vantoro::cli::detail
