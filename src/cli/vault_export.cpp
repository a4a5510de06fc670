/*
 * Converts between a VaultExport and the program's own JSON export document. export_json writes
 * folders and entries, each entry with its common fields, an in_trash flag and its kind's fields,
 * with a Document entry's content in base64, under "format" and "version" members.
 * read_export_document requires format "vantoro" and version equal to export_version, then
 * rebuilds folders and entries. A missing member or a wrong JSON type throws a Json exception,
 * which becomes the same "not a vantoro export" failure. set_kind_fields wipes each field string
 * in the parsed document after storing it, so reading needs a mutable document.
 */
#include "cli/vault_export.hpp"

#include <algorithm>

#include "cli/base64.hpp"
#include "cli/entry_fields.hpp"
#include "cli/output.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

std::unexpected<Failure> bad_document(std::string message) {
  return std::unexpected(Failure{ExitStatus::Failure, "not a vantoro export: " + std::move(message)});
}

bool is_document_content(const Entry& entry, std::string_view name) {
  // Only a Document entry's "content" field is binary and travels as base64.
  return entry.entry_type == EntryType::Document && name == "content";
}

Json entry_json_of(const ExportedEntry& item) {
  Json object = common_fields_json(item.entry);
  object["in_trash"] = item.in_trash;
  object["fields"] = kind_fields_json(item.entry);
  return object;
}

// The text at `name`; nothing when it is missing or null.
OptionalText optional_text_at(const Json& object, const char* name) {
  // A missing and a null member both give nothing. A non-string value makes get throw, which
  // read_export_document catches.
  if (!object.contains(name) || object[name].is_null()) return std::nullopt;
  return object[name].get<std::string>();
}

// The optional id at `name`, or nothing; a text that is no id fails.
std::expected<std::optional<Uuid>, Failure> optional_id_at(const Json& object, const char* name) {
  const OptionalText text = optional_text_at(object, name);
  if (!text) return std::nullopt;
  auto id = Uuid::parse(*text);
  // The message names the member, never the text it held.
  if (!id) return bad_document(text::fill_text("{} is not an id", name));
  return *id;
}

std::expected<DateTime, Failure> time_at(const Json& object, const char* name) {
  // at throws when the member is missing, and the caller turns that into a failure.
  auto time = DateTime::parse_rfc3339(object.at(name).get<std::string>());
  if (!time) return bad_document(text::fill_text("{}: {}", name, time.error()));
  return *time;
}

std::expected<ExportedEntry, Failure> entry_of(Json& object) {
  const std::string kind_name = object.at("entry_type").get<std::string>();
  auto kind = parse_kind(kind_name);
  if (!kind) return bad_document(text::fill_text("no kind '{}'", kind_name));
  ExportedEntry item;
  Entry& entry = item.entry;
  entry.entry_type = *kind;
  // The entry's data starts as the kind's empty data, so fields not listed in the document stay
  // unset.
  entry.data = empty_data(*kind);
  auto id = optional_id_at(object, "id");
  if (!id) return std::unexpected(id.error());
  // A missing or null id leaves a default Uuid.
  entry.id = id->value_or(Uuid{});
  entry.title = object.at("title").get<std::string>();
  entry.category = optional_text_at(object, "category");
  entry.subtype = optional_text_at(object, "subtype");
  entry.tags = object.value("tags", std::vector<std::string>{});
  entry.is_favorite = object.value("is_favorite", false);
  auto folder = optional_id_at(object, "folder_id");
  if (!folder) return std::unexpected(folder.error());
  entry.folder_id = *folder;
  auto created = time_at(object, "created_at");
  auto updated = time_at(object, "updated_at");
  if (!created) return std::unexpected(created.error());
  if (!updated) return std::unexpected(updated.error());
  entry.created_at = *created;
  entry.updated_at = *updated;
  item.in_trash = object.value("in_trash", false);
  auto fields = set_kind_fields(entry, object.at("fields"));
  // The field error is prefixed with the entry's title so the failing entry can be found.
  if (!fields) return bad_document(text::fill_text("{}: {}", entry.title, fields.error()));
  return item;
}

}  // namespace

Json kind_fields_json(const Entry& entry) {
  Json fields = Json::object();
  for (std::string_view name : kind_field_names(entry.entry_type)) {
    auto value = field_text(entry, name);
    // Fields that are missing or unset are left out of the object, not written as null.
    if (!value || !*value) continue;
    fields[std::string(name)] =
        is_document_content(entry, name) ? base64_of((*value)->view()) : std::string((*value)->view());
  }
  return fields;
}

std::expected<void, std::string> set_kind_fields(Entry& entry, Json& fields) {
  if (!fields.is_object()) return std::unexpected("the fields are not an object");
  for (const auto& [name, value] : fields.items()) {
    // A common field's name inside "fields" is refused, so "fields" holds only names belonging to
    // the kind.
    if (std::ranges::find(common_field_names, name) != common_field_names.end()) {
      return std::unexpected(text::fill_text("{} is not a field of the kind", name));
    }
    if (!value.is_string()) return std::unexpected(text::fill_text("{} is not a text", name));
    // get_ref gives the document's own string, so the wipe below clears the parsed copy itself.
    std::string& text = value.get_ref<std::string&>();
    std::optional<std::string> bytes;
    if (is_document_content(entry, name)) {
      bytes = bytes_of_base64(text);
      if (!bytes) return std::unexpected("content is not base64");
    }
    auto set = set_field(entry, name, bytes ? *bytes : text);
    // Both texts are wiped before the result is checked, so they are cleared on failure too.
    crypto::wipe_contents(text);
    if (bytes) crypto::wipe_contents(*bytes);
    if (!set) return std::unexpected(set.error().display());
  }
  return {};
}

std::string export_json(const VaultExport& vault) {
  Json folders = Json::array();
  for (const auto& folder : vault.folders) {
    folders.push_back(
        Json{{"id", folder.id.to_string()}, {"name", folder.name}, {"parent_id", optional_json(folder.parent_id)}});
  }
  Json entries = Json::array();
  for (const ExportedEntry& item : vault.entries) entries.push_back(entry_json_of(item));
  const Json document{{"format", "vantoro"},
                      {"version", export_version},
                      {"folders", std::move(folders)},
                      {"entries", std::move(entries)}};
  // The document is indented by two spaces and ends with a newline.
  return document.dump(2) + "\n";
}

std::expected<VaultExport, Failure> read_export_json(std::string_view text) {
  WipedJson document(text);
  return read_export_document(document.json);
}

std::expected<VaultExport, Failure> read_export_document(Json& document) {
  if (document.is_discarded()) return bad_document("the text is not JSON");
  if (!document.is_object() || document.value("format", "") != "vantoro") {
    return bad_document("no \"format\": \"vantoro\"");
  }
  if (document.value("version", 0) != export_version) {
    return bad_document(text::fill_text("version {} is not one this program reads ({})", document.value("version", 0),
                                        export_version));
  }
  VaultExport vault;
  try {
    for (const Json& folder : document.at("folders")) {
      auto id = optional_id_at(folder, "id");
      auto parent = optional_id_at(folder, "parent_id");
      // A folder id is required. A malformed id and a missing id both give this same message,
      // while a malformed parent_id reports its own error.
      if (!id || !*id) return bad_document("a folder without an id");
      if (!parent) return std::unexpected(parent.error());
      vault.folders.push_back({.id = **id, .name = folder.at("name").get<std::string>(), .parent_id = *parent,
                               .created_at = {}, .updated_at = {}});
    }
    // Entries are iterated by mutable reference because entry_of, through set_kind_fields, wipes
    // the field strings.
    for (Json& object : document.at("entries")) {
      auto item = entry_of(object);
      if (!item) return std::unexpected(item.error());
      vault.entries.push_back(std::move(*item));
    }
  } catch (const Json::exception& error) {
    return bad_document(error.what());
  }
  return vault;
}

}  // namespace vantoro::cli
