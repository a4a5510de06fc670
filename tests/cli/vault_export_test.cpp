// Our export document: every kind's entries out and back, and texts that
// are not one.
#include "cli/vault_export.hpp"

#include <gtest/gtest.h>

#include "support/sample_entries.hpp"

namespace vantoro::cli {
namespace {

// One folder and one sample entry per entry type are written with export_json, read back with
// read_export_json, and compared field by field in the order written.
TEST(VaultExport, EveryKindComesBackWithEqualFields) {
  VaultExport exported;
  exported.folders.push_back({.id = *Uuid::parse("f01de400-0000-4000-8000-000000000000"), .name = "Home",
                              .parent_id = std::nullopt, .created_at = {}, .updated_at = {}});
  for (std::size_t i = 0; i < entry_type_names.size(); ++i) {
    // Each index of entry_type_names is cast to EntryType and also passed as sample_entry's second
    // argument.
    Entry entry = testing::sample_entry(static_cast<EntryType>(i), static_cast<std::uint32_t>(i));
    entry.last_accessed.reset();  // not exported: reading an entry is no change of it
    // in_trash alternates, true for even indexes, so both values go through the round trip.
    exported.entries.push_back({.entry = std::move(entry), .in_trash = i % 2 == 0, .history = {}});
  }
  auto read = read_export_json(export_json(exported));
  ASSERT_TRUE(read) << read.error().message;
  // The count is checked with ASSERT first, so the indexed loop below cannot read past
  // read->entries.
  ASSERT_EQ(read->entries.size(), exported.entries.size());
  for (std::size_t i = 0; i < exported.entries.size(); ++i) {
    SCOPED_TRACE(entry_type_names[i]);
    // Whole entries must compare equal, so any field lost or altered in the JSON fails here.
    EXPECT_EQ(read->entries[i].entry, exported.entries[i].entry);
    EXPECT_EQ(read->entries[i].in_trash, exported.entries[i].in_trash);
  }
  ASSERT_EQ(read->folders.size(), 1u);
  EXPECT_EQ(read->folders[0].name, "Home");
}

TEST(VaultExport, TextsThatAreNotAnExportFailNamingWhy) {
  // A valid document up to an entry's kind and fields, so each row below breaks only the part it
  // appends.
  const std::string entry_head =
      R"({"format": "vantoro", "version": 1, "folders": [], "entries": [{"id": null, "title": "t", )"
      R"("created_at": "2026-01-01T00:00:00Z", "updated_at": "2026-01-01T00:00:00Z", )";
  // Each row pairs a text with the exact expected message, including the "not a vantoro export: "
  // prefix and, for entry errors, the entry's title t.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"[1, 2", "not a vantoro export: the text is not JSON"},
      {R"({"format": "other", "version": 1})", R"(not a vantoro export: no "format": "vantoro")"},
      {R"({"format": "vantoro", "version": 2})", "not a vantoro export: version 2 is not one this program reads (1)"},
      {entry_head + R"("entry_type": "Car", "fields": {}}]})", "not a vantoro export: no kind 'Car'"},
      {entry_head + R"("entry_type": "Note", "fields": {"cvv": "1"}}]})",
       "not a vantoro export: t: Service error: Invalid field: Note has no field cvv; its fields are: content notes "
       "title tags category is_favorite folder_id"},
      {entry_head + R"("entry_type": "Document", "fields": {"content": "@@@"}}]})",
       "not a vantoro export: t: content is not base64"},
  };
  for (const auto& [text, message] : cases) {
    auto read = read_export_json(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message, message);
  }
  auto missing = read_export_json(entry_head + R"("fields": {}}]})");
  ASSERT_FALSE(missing);
  // Without entry_type the error comes from the JSON library, so only its prefix is pinned, not
  // the library's wording.
  EXPECT_TRUE(missing.error().message.starts_with("not a vantoro export: [json.exception")) << missing.error().message;
}

}  // namespace
}  // namespace vantoro::cli
