/*
 * Takes an exclusive flock on the directory holding a file, and releases it by closing the
 * descriptor when the object is destroyed.
 */
#include "format/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vantoro::format {

SysResult<FolderLock> FolderLock::acquire(const std::filesystem::path& path) {
  const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  // Wrapped before locking so that a failed flock still closes the descriptor on return; a
  // signal-interrupted wait is retried.
  FolderLock lock(fd);
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::unexpected(errno);
  return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace vantoro::format
