#pragma once

#include <filesystem>

#include "format/posix_file.hpp"

namespace vantoro::format {

// An exclusive advisory lock (flock) on the folder that holds a vault and
// its write-ahead log, taken by every save and every log append so that one
// runs at a time across processes. The folder keeps its identity across the
// renames that replace the vault and the log, which the files themselves do
// not. Acquiring waits while another holder has it; releasing the object
// releases the lock. Each acquisition opens its own descriptor, so two
// holders in one process exclude each other as well.
class FolderLock {
 public:
  // Locks the folder that holds `path`.
  [[nodiscard]] static SysResult<FolderLock> acquire(const std::filesystem::path& path);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}

  int fd_ = -1;
};

}  // namespace vantoro::format
