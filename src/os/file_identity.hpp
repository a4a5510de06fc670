#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "error/app_error.hpp"
#include "os/posix_file.hpp"

namespace vantoro::os {

// What tells one version of a file from another without reading it: the
// inode (a save by rename makes a new one), and the size and modification
// time (a save in place keeps the inode).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanos = 0;

  [[nodiscard]] static FileIdentity of(const struct stat& status);
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path`, a link followed (the stat errno).
[[nodiscard]] SysResult<FileIdentity> identity_of(const std::filesystem::path& path);

// Fails unless the file at `path` (a link followed) is still `opened`:
// StorageError::IntegrityError when another process replaced or changed it
// (or removed it) since, so that nothing is written over its work.
[[nodiscard]] Result<void> check_unchanged(const std::filesystem::path& path, const FileIdentity& opened);

}  // namespace vantoro::os
