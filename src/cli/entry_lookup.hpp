#pragma once

// Finds the entry a command names: by its id, by a unique prefix of at
// least 8 hex digits of it, or by its exact title.

#include <expected>
#include <string_view>
#include <vector>

#include "cli/failure.hpp"
#include "vault/entry_row.hpp"

namespace vantoro::cli {

// Where a title is looked for: live entries (then, if none has it, the
// trash), or the trash alone (for restoring).
enum class TitleScope { LiveFirst, Trash };

// The row `given` names; NoEntry when none does, or when several do (the
// message lists their ids).
[[nodiscard]] std::expected<EntryRow, Failure> find_entry(const std::vector<EntryRow>& rows, std::string_view given,
                                                          TitleScope scope = TitleScope::LiveFirst);

}  // namespace vantoro::cli
