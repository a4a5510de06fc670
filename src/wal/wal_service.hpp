#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "crypto/keys.hpp"
#include "error/app_error.hpp"
#include "os/file_identity.hpp"
#include "wal/wal.hpp"

namespace vantoro::wal {

// The write-ahead log beside one vault file: the vault path with its
// extension replaced by "qolty.wal" (a.qolty -> a.qolty.wal, store ->
// store.qolty.wal), replaced on every append through a new temporary file
// named by os::log_temp_prefix and six random characters
// (a.qolty.tmp.x7Yq2Z). Holds the paths only: every call opens and closes
// its own handles. Appends take the vault's lock (os::VaultLock), so
// one process at a time changes the log.
class WalService {
 public:
  // Builds the paths; does not touch the file system.
  explicit WalService(const std::filesystem::path& vault_path);

  [[nodiscard]] const std::filesystem::path& wal_path() const { return wal_path_; }

  // True when the file system reports metadata for the log path; any
  // failure, "not found" included, is false.
  [[nodiscard]] bool wal_exists() const;

  // The log at `path`, nothing when no file is there, or the errors of
  // open_wal; another read failure (a path that is not a regular
  // file, a link included, or one larger than max_wal_file_size) is
  // FormatError::WalReadError("WAL read error: <os text>").
  [[nodiscard]] static Result<std::optional<DbWal>> read_wal_internal(const std::filesystem::path& path,
                                                                              const crypto::Key& master_key,
                                                                              const Uuid& file_uuid);

  // Appends `operation` to the log (an unreadable existing log is returned
  // as its read error and nothing is written) and replaces the file. When
  // `vault` is given, the vault file must still be that one (the errors of
  // os::check_unchanged), so that no process logs changes to a file
  // another one has saved since. Then: create
  // the temporary file exclusively, write it, fsync it, rename it over the
  // log. The old log stays intact until the rename. Errors:
  // FormatError::WalWriteError with "WAL temp file write error: " (the
  // vault's lock included) or "WAL rename error: " and the OS text;
  // StorageError::FsyncError. A failed append removes its temporary file.
  [[nodiscard]] Result<void> write_operation(const WalOperation& operation, const crypto::Key& master_key,
                                             const Uuid& file_uuid,
                                             const std::optional<os::FileIdentity>& vault = std::nullopt) const;

  // Deletes the log if it exists; a missing log is fine. A failure is
  // StorageError::DeleteError("Failed to delete WAL file: <os text>").
  [[nodiscard]] Result<void> clear_wal() const;

 private:
  std::filesystem::path vault_path_;
  std::filesystem::path wal_path_;
};

}  // namespace vantoro::wal
