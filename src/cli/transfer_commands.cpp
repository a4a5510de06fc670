// Moving a vault's entries out and in: our JSON document, our CSV and a
// KDBX 4 file out; those, a browser's CSV, a Bitwarden export and KeePass
// XML in.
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
#include "cli/kdbx_file.hpp"
#include "cli/keepass_xml.hpp"
#include "cli/output.hpp"
#include "cli/vault_export.hpp"
#include "crypto/random.hpp"
#include "text/text_fill.hpp"
#include "text/utf8.hpp"

namespace vantoro::cli::detail {
namespace {

enum class Format { Json, Csv, Bitwarden, Kdbx, KeepassXml };

struct FormatName {
  std::string_view name;
  Format format;
};
constexpr FormatName format_names[] = {{"json", Format::Json},
                                       {"csv", Format::Csv},
                                       {"bitwarden-json", Format::Bitwarden},
                                       {"kdbx", Format::Kdbx},
                                       {"keepass-xml", Format::KeepassXml}};

std::string_view name_of(Format format) {
  return std::ranges::find(format_names, format, &FormatName::format)->name;
}

// The format --to or --from names; nothing when the option is not given.
std::expected<std::optional<Format>, Failure> named_format(const Invocation& invocation, std::string_view option) {
  auto given = invocation.value(option);
  if (!given) return std::nullopt;
  auto found = std::ranges::find(format_names, *given, &FormatName::name);
  if (found == std::end(format_names)) {
    return usage_error(
        text::fill_text("--{} {}: the formats are json, csv, bitwarden-json, kdbx and keepass-xml", option, *given));
  }
  return found->format;
}

// The format a file's content tells: KDBX by its signatures, XML and JSON
// by their first character (JSON is ours or Bitwarden's by its members),
// CSV otherwise.
Format guessed_format(std::string_view text) {
  if (looks_like_kdbx(text::as_bytes(text))) return Format::Kdbx;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return Format::Csv;
  if (text[first] == '<') return Format::KeepassXml;
  return text[first] == '{' ? Format::Json : Format::Csv;
}

// A KDBX file opened with its password, the file's second password line.
std::expected<VaultExport, Failure> read_kdbx_file(std::string_view bytes, const std::string& file,
                                                   PasswordSource& passwords) {
  auto password = passwords.other_password(file, false);
  if (!password) return std::unexpected(password.error());
  auto content = read_kdbx(text::as_bytes(bytes), password->view());
  if (!content) return std::unexpected(content.error());
  ProtectedStream stream(content->stream_cipher, content->stream_key);
  return read_keepass_xml(content->xml.view(), &stream, content->binaries);
}

// What a file to import holds, in the format `named`, or else the one its
// content tells, and which format that was. JSON is parsed once.
std::expected<VaultExport, Failure> read_document(std::optional<Format> named, std::string_view text,
                                                  const std::string& file, PasswordSource& passwords,
                                                  Format& format) {
  format = named.value_or(guessed_format(text));
  switch (format) {
    case Format::Csv: return read_csv(text);
    case Format::Kdbx: return read_kdbx_file(text, file, passwords);
    case Format::KeepassXml: return read_keepass_xml(text, nullptr, {});
    case Format::Json:
    case Format::Bitwarden: break;
  }
  WipedJson document(text);
  if (!named && looks_like_bitwarden(document.json)) format = Format::Bitwarden;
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

// A KDBX 4 file of `exported` under a password asked for it.
std::expected<crypto::Bytes, Failure> kdbx_export(const VaultExport& exported, std::string_view file,
                                                  PasswordSource& passwords) {
  auto password = passwords.other_password(file, true);
  if (!password) return std::unexpected(password.error());
  KdbxContent content{.stream_cipher = InnerStreamCipher::ChaCha20, .stream_key = crypto::SecretBytes(64),
                      .binaries = {}, .xml = {}};
  crypto::random_bytes(content.stream_key.span());
  ProtectedStream stream(content.stream_cipher, content.stream_key);
  content.xml = crypto::SecretString(write_keepass_xml(exported, stream, content.binaries));
  return write_kdbx(content, password->view(), KdbxCipher::Aes256);
}

// The export in `format`, secrets and all: the caller wipes it.
std::expected<std::string, Failure> exported_text(const VaultExport& exported, Format format,
                                                  const Invocation& invocation, PasswordSource& passwords) {
  switch (format) {
    case Format::Csv: return write_csv(exported);
    case Format::KeepassXml: return write_keepass_xml(exported);
    case Format::Kdbx: {
      auto file = kdbx_export(exported, invocation.value("output").value_or("the export"), passwords);
      if (!file) return std::unexpected(file.error());
      return std::string(file->begin(), file->end());
    }
    case Format::Json:
    case Format::Bitwarden: break;
  }
  return export_json(exported);
}

Outcome export_vault(const Invocation& invocation, Session& session, PasswordSource& passwords, Console console) {
  auto named = named_format(invocation, "to");
  if (!named) return std::unexpected(named.error());
  const Format format = named->value_or(Format::Json);
  if (format == Format::Bitwarden) return usage_error("export: bitwarden-json is read, not written");
  const auto output = invocation.value("output");
  if (format == Format::Kdbx && !output && ::isatty(STDOUT_FILENO) == 1) {
    return usage_error("export: a KDBX file is not for a terminal: give -o FILE");
  }
  auto vault = session.reader();
  if (!vault) return std::unexpected(vault.error());
  VaultExport exported{.folders = (*vault)->folders(), .entries = {}};
  for (const EntryRow& row : (*vault)->rows()) {
    if (row.in_trash && !invocation.has("trash")) continue;
    auto entry = (*vault)->get(row.id);
    if (!entry) return std::unexpected(failure_of(entry.error()));
    exported.entries.push_back({.entry = std::move(*entry), .in_trash = row.in_trash, .history = {}});
  }
  auto text = exported_text(exported, format, invocation, passwords);
  if (!text) return std::unexpected(text.error());
  Outcome written;
  if (output) {
    written = write_new_file(*output, *text);
  } else {
    console.out << *text;
  }
  crypto::wipe_contents(*text);
  if (written && format != Format::Kdbx && ::isatty(STDERR_FILENO) == 1) {
    console.err << "warning: the export holds every secret in clear\n";
  }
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

Outcome import_vault(const Invocation& invocation, Session& session, PasswordSource& passwords, Console console) {
  auto named = named_format(invocation, "from");
  if (!named) return std::unexpected(named.error());
  const std::string& file = invocation.operands.at(0);
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("cannot read {}", file)});
  std::string text(std::istreambuf_iterator<char>(in), {});
  Format format = Format::Json;
  auto document = read_document(*named, text, file, passwords, format);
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

Outcome run_transfer(const Invocation& invocation, Session& session, PasswordSource& passwords, Console console) {
  if (invocation.spec->name == "export") return export_vault(invocation, session, passwords, console);
  return import_vault(invocation, session, passwords, console);
}

}  // namespace vantoro::cli::detail
