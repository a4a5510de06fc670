#pragma once

// What the commands print: plain text for people, and one JSON document
// for scripts with the entry model's field names. Protected fields show as
// "********" unless asked for.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/entry.hpp"
#include "vault/entry_row.hpp"
#include "vault/entry_version.hpp"
#include "vault/vault_details.hpp"

namespace vantoro::cli {

using Json = nlohmann::ordered_json;
using FolderNames = std::map<Uuid, std::string>;

inline constexpr std::string_view masked = "********";

// A parsed JSON text, discarded when it is not JSON, whose texts (passwords
// among them) are wiped when it is released.
struct WipedJson {
  explicit WipedJson(std::string_view text);
  WipedJson(const WipedJson&) = delete;
  WipedJson& operator=(const WipedJson&) = delete;
  ~WipedJson();
  Json json;
};

// A value, or null when it is absent: texts as they are, ids and times as
// their standard texts.
[[nodiscard]] Json optional_json(const std::optional<std::string>& text);
[[nodiscard]] Json optional_json(const std::optional<Uuid>& id);
[[nodiscard]] Json optional_json(const std::optional<DateTime>& time);

// One line of a listing: the row and what its entry adds, nothing secret.
struct ListedEntry {
  EntryRow row;
  std::optional<std::string_view> summary_name;  // "username", "ssid", ...
  std::optional<std::string> summary;
  std::optional<std::string> category;
  std::optional<Uuid> folder_id;
  bool is_favorite = false;
};
[[nodiscard]] ListedEntry listed(const EntryRow& row, const Entry& entry);

[[nodiscard]] std::string listing_text(const std::vector<ListedEntry>& entries, const FolderNames& folders);
[[nodiscard]] Json listing_json(const std::vector<ListedEntry>& entries);

// An entry whole; `shown` fields appear in clear even when protected.
struct EntryView {
  const Entry& entry;
  const EntryRow& row;
  bool show_protected = false;
};
[[nodiscard]] std::string entry_text(const EntryView& view, const FolderNames& folders);
// The fields every entry has, by their names: id, entry_type, title,
// category, subtype, tags, is_favorite, folder_id, created_at, updated_at.
[[nodiscard]] Json common_fields_json(const Entry& entry);
[[nodiscard]] Json entry_json(const EntryView& view);

struct VaultSummary {
  VaultDetails details;
  std::uint64_t file_size = 0;
};
[[nodiscard]] std::string info_text(const VaultSummary& summary);
[[nodiscard]] Json info_json(const VaultSummary& summary);

[[nodiscard]] std::string versions_text(const std::vector<EntryVersion>& versions);
[[nodiscard]] Json versions_json(const std::vector<EntryVersion>& versions);

// "2026-12-14 10:44:41" (UTC).
[[nodiscard]] std::string time_text(const DateTime& time);

}  // namespace vantoro::cli
