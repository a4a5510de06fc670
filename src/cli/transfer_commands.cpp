// Moving a vault's entries out and in: our JSON document and our CSV out;
// those, a browser's CSV and a Bitwarden export in.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>

#include "cli/bitwarden_format.hpp"
#include "cli/commands.hpp"
#include "cli/csv_format.hpp"
#include "cli/output.hpp"
#include "cli/vault_export.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli::detail {
namespace {

enum class Format { Json, Csv, Bitwarden };

struct FormatName {
  std::string_view name;
  Format format;
};
constexpr FormatName format_names[] = {
    {"json", Format::Json}, {"csv", Format::Csv}, {"bitwarden-json", Format::Bitwarden}};

std::string_view name_of(Format format) {
  return std::ranges::find(format_names, format, &FormatName::format)->name;
}

// The format --to or --from names; nothing when the option is not given.
std::expected<std::optional<Format>, Failure> named_format(const Invocation& invocation, std::string_view option) {
  auto given = invocation.value(option);
  if (!given) return std::nullopt;
  auto found = std::ranges::find(format_names, *given, &FormatName::name);
  if (found == std::end(format_names)) {
    return usage_error(text::fill_text("--{} {}: the formats are json, csv and bitwarden-json", option, *given));
  }
  return found->format;
}

// Whether a file is JSON rather than CSV: JSON opens with '{'.
bool opens_as_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{';
}

// What a file to import holds, in the format `named`, or else the one its
// content tells (JSON is ours or Bitwarden's by its members), and which
// format that was. JSON is parsed once.
std::expected<VaultExport, Failure> read_document(std::optional<Format> named, std::string_view text,
                                                  Format& format) {
  if (named == Format::Csv || (!named && !opens_as_json(text))) {
    format = Format::Csv;
    return read_csv(text);
  }
  WipedJson document(text);
  format = named.value_or(looks_like_bitwarden(document.json) ? Format::Bitwarden : Format::Json);
  if (format == Format::Bitwarden) return read_bitwarden_document(document.json);
  return read_export_document(document.json);
}

std::unexpected<Failure> io_failure(const std::string& path) {
  return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("{}: {}", path, std::strerror(errno))});
}

// Writes `text` to a new file only the user can read; an existing name is
// refused rather than replaced.
Outcome write_new_file(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return io_failure(path);
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      auto failed = io_failure(path);
      ::close(fd);
      return failed;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return io_failure(path);
  return {};
}

Outcome export_vault(const Invocation& invocation, Session& session, Console console) {
  auto format = named_format(invocation, "to");
  if (!format) return std::unexpected(format.error());
  if (*format == Format::Bitwarden) return usage_error("export: bitwarden-json is read, not written");
  auto vault = session.reader();
  if (!vault) return std::unexpected(vault.error());
  VaultExport exported{.folders = (*vault)->folders(), .entries = {}};
  for (const EntryRow& row : (*vault)->rows()) {
    if (row.in_trash && !invocation.has("trash")) continue;
    auto entry = (*vault)->get(row.id);
    if (!entry) return std::unexpected(failure_of(entry.error()));
    exported.entries.push_back({.entry = std::move(*entry), .in_trash = row.in_trash, .history = {}});
  }
  std::string text = format->value_or(Format::Json) == Format::Csv ? write_csv(exported) : export_json(exported);
  Outcome written;
  if (auto path = invocation.value("output")) {
    written = write_new_file(*path, text);
  } else {
    console.out << text;
  }
  crypto::wipe_contents(text);
  if (written && ::isatty(STDERR_FILENO) == 1) console.err << "warning: the export holds every secret in clear\n";
  return written;
}

// The folder imported folders and entries go into: --folder's, made when
// missing; none without it.
std::expected<std::optional<Uuid>, Failure> import_root(Vault& vault, const Invocation& invocation) {
  auto name = invocation.value("folder");
  if (!name) return std::nullopt;
  for (const auto& folder : vault.folders()) {
    if (!folder.parent_id && folder.name == *name) return folder.id;
  }
  auto added = vault.add_folder(*name);
  if (!added) return std::unexpected(failure_of(added.error()));
  return *added;
}

// Places the document's folders under `root`, parents first, each one
// already there by name beside it reused: the ids the entries' folder ids
// become. Folders whose parents make a cycle go under the root.
std::expected<std::map<Uuid, Uuid>, Failure> import_folders(Vault& vault,
                                                            const std::vector<folders::FolderData>& folders,
                                                            const std::optional<Uuid>& root) {
  std::map<Uuid, Uuid> placed;
  std::set<Uuid> listed;
  for (const auto& folder : folders) listed.insert(folder.id);
  for (bool breaking_cycles : {false, true}) {
    for (bool progress = true; progress;) {
      progress = false;
      for (const auto& folder : folders) {
        if (placed.contains(folder.id)) continue;
        const bool has_parent = folder.parent_id && listed.contains(*folder.parent_id);
        const bool parent_placed = has_parent && placed.contains(*folder.parent_id);
        if (has_parent && !parent_placed && !breaking_cycles) continue;
        const std::optional<Uuid> parent = parent_placed ? std::optional(placed.at(*folder.parent_id)) : root;
        std::optional<Uuid> id;
        for (const auto& existing : vault.folders()) {
          if (existing.parent_id == parent && existing.name == folder.name) id = existing.id;
        }
        if (!id) {
          auto added = vault.add_folder(folder.name, parent);
          if (!added) return std::unexpected(failure_of(added.error()));
          id = *added;
        }
        placed.emplace(folder.id, *id);
        progress = true;
      }
    }
  }
  return placed;
}

// Commits one imported entry as its source held it: a Create of its oldest
// version (noting the source), an Update for each later one, the last
// being the entry as it is now, then a Delete when it comes from a trash.
// Each version is filed in `folder`. The entry's id.
std::expected<Uuid, Failure> add_entry(Vault& vault, ExportedEntry& item, const Uuid& id,
                                       const std::optional<Uuid>& folder, const std::string& note) {
  std::vector<Entry> versions = std::move(item.history);
  versions.push_back(std::move(item.entry));
  for (Entry& version : versions) {
    version.id = id;
    version.folder_id = folder;
  }
  auto added = vault.add(std::move(versions.front()), note);
  if (!added) return std::unexpected(failure_of(added.error()));
  for (Entry& version : std::span(versions).subspan(1)) {
    version.id = *added;
    if (auto updated = vault.update(std::move(version)); !updated) return std::unexpected(failure_of(updated.error()));
  }
  if (item.in_trash) {
    if (auto trashed = vault.trash(*added); !trashed) return std::unexpected(failure_of(trashed.error()));
  }
  return *added;
}

Outcome add_entries(Vault& vault, VaultExport& document, const std::map<Uuid, Uuid>& folders,
                    const std::optional<Uuid>& root, const std::string& note) {
  std::set<Uuid> taken;
  for (const EntryRow& row : vault.rows()) taken.insert(row.id);
  for (ExportedEntry& item : document.entries) {
    // A new id when the old one is another entry's here.
    const Uuid id = taken.contains(item.entry.id) ? Uuid{} : item.entry.id;
    // A folder id the document lists follows its folder; one naming no
    // folder there is kept as it was.
    std::optional<Uuid> folder = item.entry.folder_id;
    if (!folder) {
      folder = root;
    } else if (auto placed = folders.find(*folder); placed != folders.end()) {
      folder = placed->second;
    }
    auto added = add_entry(vault, item, id, folder, note);
    if (!added) return std::unexpected(added.error());
    taken.insert(*added);
  }
  return {};
}

Outcome import_vault(const Invocation& invocation, Session& session, Console console) {
  auto named = named_format(invocation, "from");
  if (!named) return std::unexpected(named.error());
  const std::string& file = invocation.operands.at(0);
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("cannot read {}", file)});
  std::string text(std::istreambuf_iterator<char>(in), {});
  Format format = Format::Json;
  auto document = read_document(*named, text, format);
  crypto::wipe_contents(text);
  if (!document) return std::unexpected(document.error());
  const std::size_t count = document->entries.size();
  if (!invocation.has("dry-run")) {
    const std::string note = text::fill_text("imported from {} ({})", file, name_of(format));
    auto changed = session.change([&](Vault& vault) -> Outcome {
      auto root = import_root(vault, invocation);
      if (!root) return std::unexpected(root.error());
      auto folders = import_folders(vault, document->folders, *root);
      if (!folders) return std::unexpected(folders.error());
      return add_entries(vault, *document, *folders, *root, note);
    });
    if (!changed) return changed;
  }
  const std::string_view verb = invocation.has("dry-run") ? "would import" : "imported";
  if (invocation.has("json")) {
    const Json summary{
        {"entries", count}, {"folders", document->folders.size()}, {"dry_run", invocation.has("dry-run")}};
    console.out << summary.dump(2) << '\n';
  } else {
    console.out << text::fill_text("{} {} entries and {} folders from {}\n", verb, count, document->folders.size(),
                                   file);
  }
  return {};
}

}  // namespace

Outcome run_transfer(const Invocation& invocation, Session& session, Console console) {
  if (invocation.spec->name == "export") return export_vault(invocation, session, console);
  return import_vault(invocation, session, console);
}

}  // namespace vantoro::cli::detail
