#pragma once

// The copies of a vault that a file-sync service keeps beside it when two
// devices changed it before their copies met, and where they go once merged.

#include <expected>
#include <filesystem>
#include <vector>

#include "cli/failure.hpp"

namespace vantoro::cli {

// The conflict copies of `vault` in its folder, by name: for Work.qolty,
// Work.sync-conflict-DATE-TIME-DEVICE.qolty and Work (... conflicted copy
// ...).qolty (one service adds a time, another a user name). Regular files
// only, in name order.
[[nodiscard]] std::vector<std::filesystem::path> conflict_copies(const std::filesystem::path& vault);

// Moves a merged copy into the folder .vantoro-merged beside `vault`, made
// owner-only when missing, under its own name, or with ".N" added when that
// name is taken there.
[[nodiscard]] Outcome put_aside(const std::filesystem::path& vault, const std::filesystem::path& copy);

}  // namespace vantoro::cli
