#pragma once

#include <filesystem>

namespace vantoro::os {

// The names of the files that live beside a vault while it is saved and
// locked. A name that would pass the file system's limit of 255 bytes is
// replaced by a short one in the same folder that carries a tag of the
// file it belongs to (a hash of its name), so that files of vaults sharing
// a folder never meet.

// The file a save really replaces: the target of a symbolic link.
[[nodiscard]] std::filesystem::path resolve_vault_target(const std::filesystem::path& vault_path);

// What a save's temporary files of `target` are called before their six
// random characters: "<target>.save-tmp.", or ".<tag>.save-tmp.".
[[nodiscard]] std::filesystem::path save_temp_prefix(const std::filesystem::path& target);

// The same for the temporary files that replace the write-ahead log at
// `wal_path`: its name with the extension "tmp" and a dot ("a.qolty.wal" ->
// "a.qolty.tmp."), or ".<tag>.qolty.tmp.".
[[nodiscard]] std::filesystem::path log_temp_prefix(const std::filesystem::path& wal_path);

// The file the vault's lock is taken on: "<target>.lock", or ".<tag>.lock".
[[nodiscard]] std::filesystem::path lock_path_for(const std::filesystem::path& target);

// Removes what earlier saves of `target` that were killed left behind: the
// regular files of the user in its folder named by save_temp_prefix and six
// random characters (checked without following links). Call it holding the
// vault's lock, so that no save of the vault is under way. Best effort.
void remove_stale_save_temps(const std::filesystem::path& target);

}  // namespace vantoro::os
