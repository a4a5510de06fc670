/*
 * Captures a file's device, inode, size and nanosecond modification time with stat.
 * check_unchanged compares a fresh capture with the one taken at open, so that a change by another
 * writer is seen before a save.
 */
#include "os/file_identity.hpp"

#include <cerrno>

namespace vantoro::os {

FileIdentity FileIdentity::of(const struct stat& status) {
  return {.device = static_cast<std::uint64_t>(status.st_dev),
          .inode = static_cast<std::uint64_t>(status.st_ino),
          .size = static_cast<std::uint64_t>(status.st_size),
          .modified_seconds = status.st_mtim.tv_sec,
          .modified_nanos = status.st_mtim.tv_nsec};
}

SysResult<FileIdentity> identity_of(const std::filesystem::path& path) {
  struct stat status {};
  // errno is returned as stat left it, before any other call can change it.
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(errno);
  return FileIdentity::of(status);
}

Result<void> check_unchanged(const std::filesystem::path& path, const FileIdentity& opened) {
  // A stat failure, such as for a removed file, takes the same IntegrityError path as a changed
  // identity.
  if (auto now = identity_of(path); now && *now == opened) return {};
  return fail(StorageError::IntegrityError,
              "the vault file was changed by another process since it was opened; nothing was written. "
              "Open the vault again");
}

}  // namespace vantoro::os
