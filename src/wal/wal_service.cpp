#include "wal/wal_service.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include "os/posix_file.hpp"
#include "os/vault_lock.hpp"
#include "os/vault_names.hpp"

namespace vantoro::wal {
namespace {

namespace fs = std::filesystem;
using os::PosixFile;

// The whole log, or nothing when there is no file at `path`. Only a regular
// file is read (a link, FIFO or device is a read error, never followed or
// waited on), and only up to the largest log a vault writes.
Result<std::optional<crypto::Bytes>> read_whole(const fs::path& path) {
  auto file = os::PosixFile::open_regular(path);
  if (!file) {
    if (file.error() == ENOENT) return std::nullopt;
    return fail(StorageError::ReadError, os::io_error_text(file.error()));
  }
  auto size = file->size();
  if (!size) return std::unexpected(size.error());
  if (*size > max_wal_file_size) return fail(StorageError::ReadError, os::io_error_text(EFBIG));
  crypto::Bytes bytes(*size);
  if (auto read = file->read_exact(bytes); !read) return std::unexpected(read.error());
  return bytes;
}

// A new temporary file beside the log, removed unless renamed.
struct TempFile {
  fs::path path;
  ~TempFile() {
    std::error_code ignored;
    if (!path.empty()) fs::remove(path, ignored);
  }
};

// Writes the blob to a new temporary file (made exclusively under a unique
// name, owner-only: the log names the vault's entries), syncs it and renames
// it over the log at `target`.
Result<void> replace_file(const fs::path& target, std::span<const std::uint8_t> blob) {
  TempFile temp{os::log_temp_prefix(target)};
  auto file = os::PosixFile::create_unique(temp.path);
  if (!file) {
    temp.path.clear();
    return fail(FormatError::WalWriteError, "WAL temp file write error: " + os::io_error_text(file.error()));
  }
  if (auto written = file->write_all(blob); !written) {
    return fail(FormatError::WalWriteError, "WAL temp file write error: " + written.error().text());
  }
  if (!file->sync()) return fail(StorageError::FsyncError);
  if (auto renamed = os::rename_file(temp.path, target); !renamed) {
    return fail(FormatError::WalWriteError, "WAL rename error: " + os::io_error_text(renamed.error()));
  }
  temp.path.clear();
  return {};
}

}  // namespace

WalService::WalService(const std::filesystem::path& vault_path)
    : vault_path_(vault_path), wal_path_(std::filesystem::path(vault_path).replace_extension("qolty.wal")) {}

bool WalService::wal_exists() const {
  std::error_code error;
  (void)fs::status(wal_path_, error);
  return !error;
}

Result<std::optional<DbWal>> WalService::read_wal_internal(const std::filesystem::path& path,
                                                                   const crypto::Key& master_key,
                                                                   const Uuid& file_uuid) {
  auto bytes = read_whole(path);
  if (!bytes) return fail(FormatError::WalReadError, "WAL read error: " + bytes.error().text());
  if (!*bytes) return std::nullopt;
  auto wal = open_wal(**bytes, master_key, file_uuid);
  if (!wal) return std::unexpected(wal.error());
  return std::move(*wal);
}

Result<void> WalService::write_operation(const WalOperation& operation, const crypto::Key& master_key,
                                         const Uuid& file_uuid, const std::optional<os::FileIdentity>& vault) const {
  // One append or save at a time per vault, across processes.
  auto lock = os::VaultLock::acquire(vault_path_);
  if (!lock) return fail(FormatError::WalWriteError, "WAL temp file write error: " + lock.error().text());
  if (vault) {
    if (auto unchanged = check_unchanged(vault_path_, *vault); !unchanged) return unchanged;
  }
  DbWal wal;
  if (wal_exists()) {
    auto current = read_wal_internal(wal_path_, master_key, file_uuid);
    if (!current) return std::unexpected(current.error());
    if (*current) wal = std::move(**current);
  }
  wal.operations.push_back(operation);
  auto blob = seal_wal(wal, master_key, file_uuid);
  if (!blob) return std::unexpected(blob.error());
  return replace_file(wal_path_, *blob);
}

Result<void> WalService::clear_wal() const {
  if (!wal_exists()) return {};
  std::error_code error;
  if (!fs::remove(wal_path_, error) && error) {
    return fail(StorageError::DeleteError, "Failed to delete WAL file: " + error.message());
  }
  return {};
}

}  // namespace vantoro::wal
