#pragma once

// An entry's fields by the names the command line gives them: those of its
// kind's data, as the entry model names them, and the fields every entry
// has. Values go in and out as text: numbers in decimal, flags as
// true/false, tags comma-separated, a folder as its id, a Document's
// content as its bytes.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.hpp"
#include "error/app_error.hpp"
#include "models/entry.hpp"

namespace vantoro::cli {

inline constexpr std::array<std::string_view, 5> common_field_names = {"title", "tags", "category", "is_favorite",
                                                                       "folder_id"};

// The kind named `name`, in any case ("wifi" is WiFi).
[[nodiscard]] std::optional<EntryType> parse_kind(std::string_view name);

// The tags as one text, `separator` between them.
[[nodiscard]] std::string joined_tags(const std::vector<std::string>& tags, std::string_view separator);
// The tags of a text that any of `separators` splits, each trimmed of
// spaces; empty ones left out.
[[nodiscard]] std::vector<std::string> split_tags(std::string_view text, std::string_view separators = ",");

// The title an imported entry takes: the one given, or "(untitled)" when it
// is empty.
[[nodiscard]] std::string_view imported_title(std::string_view title);

// A kind's data with every field empty.
[[nodiscard]] EntryData empty_data(EntryType kind);

// The kind's own fields in stored order.
[[nodiscard]] std::vector<std::string_view> kind_field_names(EntryType kind);

// Fields a person would hide (passwords, card numbers, keys, seeds, ...):
// shown masked unless asked for by name.
[[nodiscard]] bool is_protected_field(std::string_view name);

// The field a generated password goes into, where the kind has one.
[[nodiscard]] std::optional<std::string_view> password_field(EntryType kind);

// The field a listing shows beside the title (username, host, ssid, ...).
[[nodiscard]] std::optional<std::string_view> summary_field(EntryType kind);

// The field's value as text; nothing when it is unset. A name the entry's
// kind lacks fails with ServiceError::InvalidField, listing the kind's.
[[nodiscard]] Result<std::optional<crypto::SecretString>> field_text(const Entry& entry, std::string_view name);

// Sets a field from text, with the errors of field_text, and
// ServiceError::InvalidInput for a value the field cannot take (a text that
// is not UTF-8 among them: only a Document's content is bytes).
[[nodiscard]] Result<void> set_field(Entry& entry, std::string_view name, std::string_view value);

// Clears a field; a field every entry of the kind must have is refused
// (ServiceError::InvalidInput).
[[nodiscard]] Result<void> unset_field(Entry& entry, std::string_view name);

}  // namespace vantoro::cli
