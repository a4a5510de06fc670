#pragma once

// What an imported entry has no field for, kept in its notes: after the
// source's own notes and a blank line, one "name: value" line each.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "models/entry_data.hpp"

namespace vantoro::cli {

// Lines for the notes, views into the source: "name: value" each.
using Extras = std::vector<std::pair<std::string_view, std::string_view>>;

// Adds a line when the value is given and not empty.
void add_extra(Extras& extras, std::string_view name, std::optional<std::string_view> value);

// The own notes, then the extras, a blank line between; nothing when both
// are empty. Sized before it is filled, so no grown-out copy of a secret is
// left behind.
[[nodiscard]] OptionalText notes_text(std::optional<std::string_view> own, const Extras& extras);

}  // namespace vantoro::cli
