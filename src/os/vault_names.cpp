/*
 * Derives the paths of a vault's temporary and lock files, and clears away a save's leftover
 * temporaries. A derived name is the vault's name plus a suffix when that fits in 255 bytes with
 * room for what is appended later. Otherwise it becomes a dot, 16 hex digits from a checksum of
 * the name, and the suffix, in the same folder.
 */
#include "os/vault_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <system_error>

#include "crypto/checksum.hpp"
#include "os/posix_file.hpp"

namespace vantoro::os {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t name_limit = 255;

// 16 hexadecimal digits of the SHA-256 of the name of `path`.
std::string tag_of(const fs::path& path) {
  const std::string name = path.filename().native();
  const auto digest = crypto::calculate_checksum(
      std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  static constexpr std::string_view digits = "0123456789abcdef";
  std::string tag;
  // Only the first 8 digest bytes are used, each as two hex digits with the high nibble first: a
  // byte 0x3c gives "3c".
  for (std::size_t i = 0; i < 8; ++i) {
    tag += digits[digest[i] >> 4];
    tag += digits[digest[i] & 0xf];
  }
  return tag;
}

// ".<tag of path>" and `suffix`.
std::string short_name(const fs::path& path, std::string_view suffix) {
  std::string name = ".";
  name += tag_of(path);
  name += suffix;
  return name;
}

// `path` with `suffix` after its name when the name and `reserve` more bytes
// fit, otherwise ".<tag>" and `suffix` in the same folder.
fs::path beside(const fs::path& path, std::string_view suffix, std::size_t reserve = 0) {
  // Only the file name counts against the limit, not the folder: a 250-byte name plus ".lock" (5
  // bytes) fits exactly, while at 251 bytes the short name is used.
  if (path.filename().native().size() + suffix.size() + reserve <= name_limit) {
    auto named = path;
    named += suffix;
    return named;
  }
  return directory_of(path) / short_name(path, suffix);
}

}  // namespace

fs::path resolve_vault_target(const fs::path& vault_path) {
  std::error_code ec;
  if (!fs::is_symlink(vault_path, ec)) return vault_path;
  auto target = fs::canonical(vault_path, ec);
  // A link that cannot be resolved, such as one that dangles, leaves the path as given.
  return ec ? vault_path : target;
}

fs::path save_temp_prefix(const fs::path& target) { return beside(target, ".save-tmp.", unique_suffix_length); }

fs::path log_temp_prefix(const fs::path& wal_path) {
  auto named = fs::path(wal_path).replace_extension("tmp");
  named += ".";
  if (named.filename().native().size() + unique_suffix_length <= name_limit) return named;
  return directory_of(wal_path) / short_name(wal_path, ".qolty.tmp.");
}

fs::path lock_path_for(const fs::path& target) { return beside(target, ".lock"); }

void remove_stale_save_temps(const fs::path& target) {
  const fs::path prefix = save_temp_prefix(target);
  const std::string start = prefix.filename().native();
  const fs::path folder = directory_of(prefix);
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or listed ends the cleanup without error.
  if (folder_fd < 0) return;
  DIR* listing = ::fdopendir(folder_fd);
  if (listing == nullptr) {
    ::close(folder_fd);
    return;
  }
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name = item->d_name;
    // Only names that are exactly the prefix plus a unique suffix are touched, so names with any
    // other ending are skipped.
    if (!name.starts_with(start) || !is_unique_suffix(name.substr(start.size()))) continue;
    struct stat status {};
    if (::fstatat(folder_fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A link, a folder or another user's file that matches the name is left in place.
    if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) (void)::unlinkat(folder_fd, item->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace vantoro::os
