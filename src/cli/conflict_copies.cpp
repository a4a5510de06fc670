/*
 * Finds the copies a sync service left beside a vault file, and moves merged ones into a hidden
 * owner-only folder next to it. conflict_copies scans the vault's folder, keeps the regular files
 * whose names pass is_conflict_name, and sorts them. put_aside then takes a path from that list
 * and renames it into the folder without replacing an earlier copy.
 */
#include "cli/conflict_copies.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

namespace fs = std::filesystem;

bool is_conflict_name(const std::string& name, const std::string& stem, const std::string& extension) {
  // The name must be the vault's stem, then a non-empty middle, then its extension: for "Work" and
  // ".qolty", "Work (A's conflicted copy).qolty" leaves the middle " (A's conflicted copy)", which
  // starts with " (", ends with ")" and holds the phrase.
  if (!name.starts_with(stem) || !name.ends_with(extension) || name.size() <= stem.size() + extension.size()) {
    return false;
  }
  const std::string middle = name.substr(stem.size(), name.size() - stem.size() - extension.size());
  if (middle.starts_with(".sync-conflict-")) return true;
  return middle.starts_with(" (") && middle.ends_with(")") && middle.find("conflicted copy") != std::string::npos;
}

// The folder the vault is in.
fs::path folder_of(const fs::path& vault) { return vault.has_parent_path() ? vault.parent_path() : fs::path("."); }

}  // namespace

std::vector<fs::path> conflict_copies(const fs::path& vault) {
  const fs::path folder = folder_of(vault);
  const std::string stem = vault.stem().string();
  const std::string extension = vault.extension().string();
  std::vector<fs::path> copies;
  std::error_code error;
  // A folder that cannot be read sets error and leaves the loop empty, giving an empty list; an
  // item whose type cannot be read is skipped.
  for (const auto& item : fs::directory_iterator(folder, error)) {
    std::error_code ignored;
    if (!item.is_regular_file(ignored)) continue;
    const fs::path name = item.path().filename();
    if (is_conflict_name(name.string(), stem, extension)) copies.push_back(vault.parent_path() / name);
  }
  std::ranges::sort(copies);
  return copies;
}

Outcome put_aside(const fs::path& vault, const fs::path& copy) {
  const fs::path folder = folder_of(vault) / ".vantoro-merged";
  std::error_code error;
  if (fs::create_directory(folder, error)) fs::permissions(folder, fs::perms::owner_all, error);
  if (error) {
    return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("{}: {}", folder.string(), error.message())});
  }
  fs::path target = folder / copy.filename();
  // Tries the name, then name.1, name.2 and so on until one is free in the folder, so an earlier
  // merged copy with the same name is not replaced.
  for (int n = 1; fs::exists(target, error); ++n) {
    target = folder / (copy.filename().string() + "." + std::to_string(n));
  }
  fs::rename(copy, target, error);
  if (error) {
    return std::unexpected(
        Failure{ExitStatus::Failure, text::fill_text("cannot move {} to {}: {}", copy.string(), target.string(),
                                                     error.message())});
  }
  return {};
}

}  // namespace vantoro::cli
