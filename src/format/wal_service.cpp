/*
 * Keeps an operation log beside a vault file, sealed with the master key and the file UUID. Each
 * append reads and opens the current log, adds one operation, reseals the whole log and replaces
 * the file through a temporary file that is written, reopened, fsynced and renamed onto the log
 * path. Recovery opens the log with the same key and UUID and replays its operations into a B-tree
 * index. clear_wal deletes the log. The constructor derives both paths from the vault path.
 */
#include "format/wal_service.hpp"

#include <string>
#include <system_error>

#include "format/posix_file.hpp"

namespace vantoro::services {
namespace {

namespace fs = std::filesystem;
using format::PosixFile;

// The whole file, or nothing when there is no file at `path`.
Result<std::optional<crypto::Bytes>> read_whole(const fs::path& path) {
  auto file = PosixFile::open_read(path);
  if (!file) {
    std::error_code status_error;
    // When the open fails and status reports not_found, there is no log, which is not an error.
    // Any other failure keeps the open's own error.
    if (fs::status(path, status_error).type() == fs::file_type::not_found) return std::nullopt;
    return std::unexpected(file.error());
  }
  auto size = file->size();
  if (!size) return std::unexpected(size.error());
  // The buffer is sized to the reported file size, and read_exact must fill all of it.
  crypto::Bytes bytes(*size);
  if (auto read = file->read_exact(bytes); !read) return std::unexpected(read.error());
  return bytes;
}

// Creates or truncates `path` (owner-only: the log names the vault's entries).
Result<void> write_whole(const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto file = PosixFile::create(path, 0600);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write_all(bytes); !written) return written;
  return file->close();
}

// Steps after the blob is built: temporary file, reopen, fsync, rename.
Result<void> replace_file(const fs::path& temp, const fs::path& target, std::span<const std::uint8_t> blob) {
  if (auto written = write_whole(temp, blob); !written) {
    return fail(FormatError::WalWriteError, "WAL temp file write error: " + written.error().text());
  }
  // The temporary file is reopened and synced so its bytes are on disk before the rename puts them
  // under the log's name. A failed sync is reported as FsyncError.
  auto file = PosixFile::open_read(temp);
  if (!file) return fail(FormatError::WalWriteError, "WAL temp file open error: " + file.error().text());
  if (!file->sync()) return fail(StorageError::FsyncError);
  if (auto renamed = format::rename_file(temp, target); !renamed) {
    return fail(FormatError::WalWriteError, "WAL rename error: " + renamed.error().text());
  }
  return {};
}

}  // namespace

// replace_extension adds the dot. For example, vault "dir/v.db" gives "dir/v.qolty.wal", and
// replacing ".wal" in that gives "dir/v.qolty.tmp".
WalService::WalService(const std::filesystem::path& vault_path)
    : wal_path_(std::filesystem::path(vault_path).replace_extension("qolty.wal")),
      temp_path_(std::filesystem::path(wal_path_).replace_extension("tmp")) {}

bool WalService::wal_exists() const {
  std::error_code error;
  (void)fs::status(wal_path_, error);
  return !error;
}

Result<std::optional<format::DbWal>> WalService::read_wal_internal(const std::filesystem::path& path,
                                                                   const crypto::Key& master_key,
                                                                   const Uuid& file_uuid) {
  auto bytes = read_whole(path);
  // Only read failures are wrapped as WalReadError. Failures from open_wal, such as a wrong key or
  // UUID, pass through unchanged.
  if (!bytes) return fail(FormatError::WalReadError, "WAL read error: " + bytes.error().text());
  if (!*bytes) return std::nullopt;
  auto wal = format::open_wal(**bytes, master_key, file_uuid);
  if (!wal) return std::unexpected(wal.error());
  return std::move(*wal);
}

Result<void> WalService::write_operation(const format::WalOperation& operation, const crypto::Key& master_key,
                                         const Uuid& file_uuid) const {
  format::DbWal wal;
  if (wal_exists()) {
    // A log that disappears between the existence check and the read comes back as nothing, so the
    // append starts from an empty log.
    auto current = read_wal_internal(wal_path_, master_key, file_uuid);
    if (!current) return std::unexpected(current.error());
    if (*current) wal = std::move(**current);
  }
  wal.operations.push_back(operation);
  // The whole log is resealed and rewritten, so each append costs the size of the entire log.
  auto blob = format::seal_wal(wal, master_key, file_uuid);
  if (!blob) return std::unexpected(blob.error());
  auto replaced = replace_file(temp_path_, wal_path_, *blob);
  // A failed append leaves no temporary file behind; the old log is intact.
  if (!replaced) {
    std::error_code ignored;
    fs::remove(temp_path_, ignored);
  }
  return replaced;
}

Result<void> WalService::clear_wal() const {
  if (!wal_exists()) return {};
  std::error_code error;
  // remove returning false without an error code means the file was already gone, which counts as
  // success.
  if (!fs::remove(wal_path_, error) && error) {
    return fail(StorageError::DeleteError, "Failed to delete WAL file: " + error.message());
  }
  return {};
}

Result<std::size_t> recover_from_wal(const WalService* wal, const crypto::KeyManager& keys, const Uuid& file_uuid,
                                     format::BTreeIndex& index) {
  // Without a service there is no log, so no operations are recovered.
  if (!wal) return 0;
  auto master_key = keys.master_key();
  // The key is fetched before checking for the log, so an unavailable key fails recovery even when
  // no log exists.
  if (!master_key) {
    return fail(FormatError::WalRecoveryError, "Could not get master key: " + *master_key.error().cause_display());
  }
  if (!wal->wal_exists()) return 0;
  auto log = WalService::read_wal_internal(wal->wal_path(), *master_key, file_uuid);
  if (!log) return std::unexpected(log.error());
  if (!*log) return 0;
  // replay_wal's result, success or error, is returned as it is.
  return format::replay_wal(**log, index);
}

}  // namespace vantoro::services
