#include "os/vault_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "os/posix_file.hpp"
#include "os/vault_names.hpp"
#include "text/text_fill.hpp"

namespace vantoro::os {
namespace {

std::unexpected<AppError> write_error(int errnum) { return fail(StorageError::WriteError, io_error_text(errnum)); }

// Owner read and write, and read for the group and others where the vault
// lets them write it: whoever may save the vault may lock it.
mode_t lock_mode_for(const struct stat& vault) {
  return S_IRUSR | S_IWUSR | ((vault.st_mode & S_IWGRP) ? S_IRGRP : 0) | ((vault.st_mode & S_IWOTH) ? S_IROTH : 0);
}

// Checks the lock file open at `fd` and, where it is the user's, gives it
// the vault's owner, group and mode (where it can: only a privileged user
// may give a file away, and a lock the user keeps is still one only the
// user can open).
Result<void> adopt(int fd, const std::filesystem::path& path, const std::optional<struct stat>& vault) {
  struct stat lock {};
  if (::fstat(fd, &lock) != 0) return write_error(errno);
  if (!S_ISREG(lock.st_mode)) return write_error(EINVAL);
  const uid_t user = ::geteuid();
  if (lock.st_uid != user && !(vault && lock.st_uid == vault->st_uid)) {
    return fail(StorageError::WriteError, text::fill_text("lock file {} belongs to another user", path.string()));
  }
  if (!vault || lock.st_uid != user) return {};
  if (vault->st_uid != user || vault->st_gid != lock.st_gid) {
    if (::fchown(fd, vault->st_uid, vault->st_gid) != 0) return {};
  }
  if ((lock.st_mode & 07777) != lock_mode_for(*vault)) (void)::fchmod(fd, lock_mode_for(*vault));
  return {};
}

// A descriptor to lock for the vault at `target`.
Result<int> open_lock_file(const std::filesystem::path& target) {
  std::optional<struct stat> vault;
  if (struct stat status {}; ::stat(target.c_str(), &status) == 0) vault = status;
  const auto path = lock_path_for(target);
  // Never waits on a planted FIFO; a regular file ignores the flag.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(path.c_str(), flags | O_CREAT, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    const int error = errno;
    struct stat planted {};
    const bool missing = ::lstat(path.c_str(), &planted) != 0 && errno == ENOENT;
    if (!missing || (error != EACCES && error != EROFS && error != EPERM)) return write_error(error);
    // No file can be made here, so no save renames one either: the vault
    // keeps its identity.
    fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A vault still to be made: the folder's refusal is the one to report.
    if (fd < 0) return write_error(errno == ENOENT ? error : errno);
    return fd;
  }
  if (auto adopted = adopt(fd, path, vault); !adopted) {
    ::close(fd);
    return std::unexpected(adopted.error());
  }
  return fd;
}

}  // namespace

// One flock on a lock file; closing the descriptor releases it.
struct VaultLock::Held {
  Held(int fd, const struct stat& file) : fd(fd), device(file.st_dev), inode(file.st_ino) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { ::close(fd); }

  int fd;
  dev_t device;
  ino_t inode;
};

namespace {

// The locks this thread holds, by lock file.
thread_local std::vector<std::weak_ptr<const VaultLock::Held>> held_by_this_thread;

std::shared_ptr<const VaultLock::Held> held_here(const struct stat& file) {
  std::erase_if(held_by_this_thread, [](const auto& held) { return held.expired(); });
  for (const auto& weak : held_by_this_thread) {
    auto held = weak.lock();
    if (held && held->device == file.st_dev && held->inode == file.st_ino) return held;
  }
  return nullptr;
}

}  // namespace

Result<VaultLock> VaultLock::acquire(const std::filesystem::path& vault_path) {
  auto fd = open_lock_file(resolve_vault_target(vault_path));
  if (!fd) return std::unexpected(fd.error());
  struct stat file {};
  if (::fstat(*fd, &file) != 0) {
    const int error = errno;
    ::close(*fd);
    return write_error(error);
  }
  if (auto held = held_here(file)) {
    ::close(*fd);
    return VaultLock(std::move(held));
  }
  auto held = std::make_shared<const Held>(*fd, file);
  int result = 0;
  do {
    result = ::flock(held->fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return write_error(errno);
  held_by_this_thread.push_back(held);
  return VaultLock(std::move(held));
}

}  // namespace vantoro::os
