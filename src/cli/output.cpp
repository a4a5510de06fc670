/*
 * Renders entries, listings, vault details and version histories either as aligned plain-text
 * tables for people or as ordered JSON for scripts. Each text form builds rows of cells and hands
 * them to columns, which pads every column to its widest cell. Each JSON form passes optional
 * values through optional_json, so an absent value becomes null rather than a missing key. A
 * single entry's kind fields go through shown_value, which decides masking and the Document size
 * form for both outputs alike. WipedJson parses a JSON text and overwrites every string in it when
 * it is destroyed.
 */
#include "cli/output.hpp"

#include <algorithm>

#include "cli/entry_fields.hpp"
#include "crypto/secret.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

// Indexed by the numeric value of a version's change in versions_text and versions_json, so the
// order here must follow that enumeration from zero.
constexpr std::string_view change_names[] = {"Create", "Update", "Delete", "Restore"};


// Empty when there is no folder; an id missing from `folders` falls back to its full id text, so
// the entry still shows where it lives.
std::string folder_name(const std::optional<Uuid>& id, const FolderNames& folders) {
  if (!id) return "";
  auto found = folders.find(*id);
  return found == folders.end() ? id->to_string() : found->second;
}

// Rows of cells as aligned columns, two spaces apart; the last is not padded.
std::string columns(const std::vector<std::vector<std::string>>& rows) {
  // Widths grow to the longest row, so rows of unequal length are fine; each width is the largest
  // cell size in that column, counted in bytes. With rows {"id:", "abc"} and {"title:", "x"} the
  // first width is 6, so "id:" is followed by 6 - 3 + 2 = 5 spaces.
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      // Only cells before a row's last get padding, so no line ends in spaces.
      if (i + 1 < row.size()) out.append(widths[i] - row[i].size() + 2, ' ');
    }
    out += '\n';
  }
  return out;
}

// A field's value as shown: masked when protected and not asked for, a
// Document's content by its size.
std::optional<std::string> shown_value(const EntryView& view, std::string_view name) {
  // The lookup has two levels of absence, the field itself and its text; either gives nothing,
  // which entry_text drops as a row and entry_json writes as null.
  auto value = field_text(view.entry, name);
  if (!value || !*value) return std::nullopt;
  // Checked before protection, so a Document's content always appears as its byte count, e.g.
  // "(2048 bytes)", even when protected fields are asked for.
  if (name == "content" && view.entry.entry_type == EntryType::Document) {
    return text::fill_text("({} bytes)", (*value)->size());
  }
  if (is_protected_field(name) && !view.show_protected) return std::string(masked);
  return std::string((*value)->view());
}

// Strings are overwritten in place through a reference; arrays and objects are walked recursively.
// Iterating an object visits its values only, not its keys.
void wipe_texts(Json& value) {
  if (value.is_string()) crypto::wipe_contents(value.get_ref<std::string&>());
  if (!value.is_structured()) return;
  for (Json& inner : value) wipe_texts(inner);
}

}  // namespace

// With exceptions off, text that is not JSON yields a discarded value instead of throwing, so the
// constructor never fails.
WipedJson::WipedJson(std::string_view text) : json(Json::parse(text, nullptr, /*allow_exceptions=*/false)) {}
WipedJson::~WipedJson() { wipe_texts(json); }

Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
Json optional_json(const std::optional<Uuid>& id) { return id ? Json(id->to_string()) : Json(nullptr); }
// The full RFC 3339 text, unlike the shortened form time_text prints.
Json optional_json(const std::optional<DateTime>& time) { return time ? Json(time->to_rfc3339()) : Json(nullptr); }

// Copies the row and the entry's category, folder and favorite flag; the summary field name comes
// from the entry's type.
ListedEntry listed(const EntryRow& row, const Entry& entry) {
  ListedEntry item{.row = row,
                   .summary_name = summary_field(entry.entry_type),
                   .summary = {},
                   .category = entry.category,
                   .folder_id = entry.folder_id,
                   .is_favorite = entry.is_favorite};
  // A type with no summary field has no summary at all, and listing_json then adds no key for it.
  if (item.summary_name) {
    if (auto value = field_text(entry, *item.summary_name); value && *value) {
      item.summary = std::string((*value)->view());
    }
  }
  return item;
}

std::string time_text(const DateTime& time) {
  // Keeps "YYYY-MM-DDTHH:MM:SS", dropping any fraction and offset, then puts a space where the 'T'
  // stands at index 10; the size check guards a shorter text.
  std::string text = time.to_rfc3339().substr(0, 19);
  if (text.size() > 10) text[10] = ' ';
  return text;
}

std::string listing_text(const std::vector<ListedEntry>& entries, const FolderNames& folders) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(entries.size());
  for (const ListedEntry& item : entries) {
    // Columns are short id (first 8 characters), type, title, summary, folder name and last
    // update; there is no header row.
    rows.push_back({item.row.id.to_string().substr(0, 8), std::string(entry_type_name(item.row.entry_type)),
                    item.row.title, item.summary.value_or(""), folder_name(item.folder_id, folders),
                    time_text(item.row.updated_at)});
  }
  return columns(rows);
}

Json listing_json(const std::vector<ListedEntry>& entries) {
  Json list = Json::array();
  for (const ListedEntry& item : entries) {
    const EntryRow& row = item.row;
    // Json is ordered_json, so keys come out in the order written here.
    Json object{{"id", row.id.to_string()},
                {"entry_type", entry_type_name(row.entry_type)},
                {"title", row.title},
                {"category", optional_json(item.category)},
                {"tags", row.tags},
                {"is_favorite", item.is_favorite},
                {"folder_id", optional_json(item.folder_id)},
                {"created_at", row.created_at.to_rfc3339()},
                {"updated_at", row.updated_at.to_rfc3339()},
                {"last_accessed", optional_json(row.last_accessed)},
                {"in_trash", row.in_trash},
                {"deleted_at", optional_json(row.deleted_at)}};
    // The key is the summary field's own name (for instance "username") and is appended last; it
    // is null when the entry has no text in that field.
    if (item.summary_name) object[std::string(*item.summary_name)] = optional_json(item.summary);
    list.push_back(std::move(object));
  }
  return list;
}

// Fixed rows first, then each kind field that shown_value yields, then optional rows only when
// their value is set.
std::string entry_text(const EntryView& view, const FolderNames& folders) {
  const Entry& entry = view.entry;
  std::vector<std::vector<std::string>> rows = {{"id:", entry.id.to_string()},
                                                {"kind:", std::string(entry_type_name(entry.entry_type))},
                                                {"title:", entry.title}};
  for (std::string_view name : kind_field_names(entry.entry_type)) {
    if (auto value = shown_value(view, name)) rows.push_back({std::string(name) + ":", *value});
  }
  if (entry.category) rows.push_back({"category:", *entry.category});
  if (!entry.tags.empty()) rows.push_back({"tags:", joined_tags(entry.tags, ", ")});
  if (entry.is_favorite) rows.push_back({"favorite:", "yes"});
  if (entry.folder_id) rows.push_back({"folder:", folder_name(entry.folder_id, folders)});
  rows.push_back({"created:", time_text(entry.created_at)});
  rows.push_back({"updated:", time_text(entry.updated_at)});
  // Needs both the trash flag and a deletion time; either alone adds no row.
  if (view.row.in_trash && view.row.deleted_at) rows.push_back({"trashed:", time_text(*view.row.deleted_at)});
  return columns(rows);
}

Json common_fields_json(const Entry& entry) {
  return Json{{"id", entry.id.to_string()},
              {"entry_type", entry_type_name(entry.entry_type)},
              {"title", entry.title},
              {"category", optional_json(entry.category)},
              {"subtype", optional_json(entry.subtype)},
              {"tags", entry.tags},
              {"is_favorite", entry.is_favorite},
              {"folder_id", optional_json(entry.folder_id)},
              {"created_at", entry.created_at.to_rfc3339()},
              {"updated_at", entry.updated_at.to_rfc3339()}};
}

// Unlike entry_text, every kind field gets a key under "data", null when absent, and protected
// fields carry the masked text.
Json entry_json(const EntryView& view) {
  const Entry& entry = view.entry;
  Json data = Json::object();
  for (std::string_view name : kind_field_names(entry.entry_type)) {
    data[std::string(name)] = optional_json(shown_value(view, name));
  }
  Json object = common_fields_json(entry);
  object["last_accessed"] = optional_json(entry.last_accessed);
  object["in_trash"] = view.row.in_trash;
  object["deleted_at"] = optional_json(view.row.deleted_at);
  object["data"] = std::move(data);
  return object;
}

std::string info_text(const VaultSummary& summary) {
  const VaultDetails& details = summary.details;
  // A missing device id prints as "(none yet)" here, while info_json gives null.
  return columns({
      {"name:", details.name},
      {"path:", details.path},
      {"entries:", std::to_string(details.live_entries)},
      {"in trash:", std::to_string(details.trashed_entries)},
      {"file size:", text::fill_text("{} bytes", summary.file_size)},
      {"key cost:", text::fill_text("Argon2id, {} KiB, {} passes, {} lanes", details.key_cost.memory_kib,
                                    details.key_cost.passes, details.key_cost.lanes)},
      {"created:", time_text(details.created_at)},
      {"updated:", time_text(details.updated_at)},
      {"format version:", std::to_string(details.format_version)},
      {"device id:", details.device_id ? details.device_id->to_string() : "(none yet)"},
  });
}

Json info_json(const VaultSummary& summary) {
  const VaultDetails& details = summary.details;
  // Counts use entry_count and trash_count, not the labels of info_text.
  return Json{{"name", details.name},
              {"path", details.path},
              {"entry_count", details.live_entries},
              {"trash_count", details.trashed_entries},
              {"file_size", summary.file_size},
              {"key_cost", {{"memory_kib", details.key_cost.memory_kib},
                            {"passes", details.key_cost.passes},
                            {"lanes", details.key_cost.lanes}}},
              {"created_at", details.created_at.to_rfc3339()},
              {"updated_at", details.updated_at.to_rfc3339()},
              {"format_version", details.format_version},
              {"device_id", optional_json(details.device_id)}};
}

std::string versions_text(const std::vector<EntryVersion>& versions) {
  std::vector<std::vector<std::string>> rows;
  for (const EntryVersion& version : versions) {
    // Full version id but only the first 8 characters of the device id; the note column is empty
    // when there is none.
    rows.push_back({version.version_id.to_string(), time_text(version.timestamp), std::to_string(version.lamport),
                    version.device_id.to_string().substr(0, 8),
                    std::string(change_names[static_cast<int>(version.change)]), version.note.value_or("")});
  }
  return columns(rows);
}

Json versions_json(const std::vector<EntryVersion>& versions) {
  Json list = Json::array();
  for (const EntryVersion& version : versions) {
    // Unlike the text form, the device id is given whole and the parent version appears, null for
    // a version without one.
    list.push_back(Json{{"version_id", version.version_id.to_string()},
                        {"parent_version_id", optional_json(version.parent_version_id)},
                        {"change", change_names[static_cast<int>(version.change)]},
                        {"device_id", version.device_id.to_string()},
                        {"lamport", version.lamport},
                        {"timestamp", version.timestamp.to_rfc3339()},
                        {"note", optional_json(version.note)}});
  }
  return list;
}

}  // namespace vantoro::cli
