#pragma once

#include <filesystem>
#include <memory>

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
// Acquiring waits while another holder has it; the lock is released with
// the last object holding it. Holders on two threads of one process exclude
// each other as well, but a thread that holds the lock gets it again at
// once: a program may hold it from before it reads a vault until after the
// save that takes it too. Failures are StorageError::WriteError.
class VaultLock {
 public:
  // Locks the vault at `vault_path` (a link followed).
  [[nodiscard]] static Result<VaultLock> acquire(const std::filesystem::path& vault_path);

  VaultLock(VaultLock&&) noexcept = default;
  VaultLock& operator=(VaultLock&&) = delete;
  VaultLock(const VaultLock&) = delete;

  struct Held;

 private:
  explicit VaultLock(std::shared_ptr<const Held> held) : held_(std::move(held)) {}

  std::shared_ptr<const Held> held_;
};

}  // namespace vantoro::os
