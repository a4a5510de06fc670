#pragma once

// Our own export document: every entry whole and in clear, with its folders,
// as JSON. Version 1:
//   {"format": "vantoro", "version": 1,
//    "folders": [{"id", "name", "parent_id"}],
//    "entries": [{"id", "entry_type", "title", "category", "subtype", "tags",
//                 "is_favorite", "folder_id", "created_at", "updated_at",
//                 "in_trash", "fields": {NAME: TEXT}}]}
// Field values are the texts `--set` takes (numbers in decimal), unset
// fields are left out, a Document's content is base64; times are RFC 3339.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/failure.hpp"
#include "cli/output.hpp"
#include "folders/folders_table.hpp"
#include "models/entry.hpp"

namespace vantoro::cli {

inline constexpr int export_version = 1;

struct ExportedEntry {
  Entry entry;
  bool in_trash = false;
  std::vector<Entry> history;  // earlier versions, oldest first (imported, not exported)
};

struct VaultExport {
  std::vector<folders::FolderData> folders;
  std::vector<ExportedEntry> entries;
};

// The document, secrets and all: the caller wipes it once written.
[[nodiscard]] std::string export_json(const VaultExport& vault);
// Reads a document export_json wrote; a text that is not one fails naming
// what is wrong (and where, for a field). The texts it parsed, secrets
// among them, are wiped.
[[nodiscard]] std::expected<VaultExport, Failure> read_export_json(std::string_view text);
// The same, from the text already parsed (its owner wipes it).
[[nodiscard]] std::expected<VaultExport, Failure> read_export_document(Json& document);

// An entry's kind fields as the document holds them: the set ones by name,
// as text, a Document's content in base64.
[[nodiscard]] Json kind_fields_json(const Entry& entry);
// Sets the kind fields from such an object, wiping its texts as they are
// used; fails with the reason (a field every entry has, a value that is no
// text, content that is not base64, or the field's refusal as shown).
[[nodiscard]] std::expected<void, std::string> set_kind_fields(Entry& entry, Json& fields);

}  // namespace vantoro::cli
