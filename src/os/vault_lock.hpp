#pragma once

#include <filesystem>

#include "error/app_error.hpp"

namespace vantoro::os {

// An exclusive advisory lock (flock) on one vault, taken by every save and
// every append to its write-ahead log, so that one runs at a time across
// processes. It is held on a file of its own beside the vault
// (lock_path_for: "<vault>.lock"), which keeps its identity across
// the renames that replace the vault and its log: made owner-only when
// missing (readable too by whoever the vault lets write it), opened without
// following a link, never renamed or removed, and used only when it belongs
// to the user or to the vault's owner, so that another user can neither
// hold it nor plant it. Where it cannot be made (a folder the user cannot
// write, where no save renames anything either), the vault itself is locked.
// Acquiring waits while another holder has it; releasing the object
// releases the lock. Each acquisition opens its own descriptor, so two
// holders in one process exclude each other as well. Failures are
// StorageError::WriteError.
class VaultLock {
 public:
  // Locks the vault at `vault_path` (a link followed).
  [[nodiscard]] static Result<VaultLock> acquire(const std::filesystem::path& vault_path);

  VaultLock(VaultLock&& other) noexcept;
  VaultLock& operator=(VaultLock&&) = delete;
  VaultLock(const VaultLock&) = delete;
  ~VaultLock();

 private:
  explicit VaultLock(int fd) : fd_(fd) {}

  int fd_ = -1;
};

}  // namespace vantoro::os
