#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "error/app_error.hpp"
#include "os/posix_file.hpp"

namespace vantoro::os {

// The file-system calls of a save, in the order it makes them: open the
// vault for writing, create the temporary file, write (one call per buffered
// run of bytes or per run of records that lie back to back), cut to length,
// sync, rename over the vault (or, for a new vault, put it in place without
// replacing anything), sync the folder. While a large image is
// written, its data is also synced ahead on another thread.
// The calls whose errno decides what the save does next (fall back to a
// rewrite in place, or accept an unsupported folder sync) return it; the
// others fail with StorageError::WriteError and the system's text. The
// defaults make the real calls; tests override one to fail at a chosen point.
class SaveSteps {
 public:
  SaveSteps() = default;
  SaveSteps(const SaveSteps&) = delete;
  SaveSteps& operator=(const SaveSteps&) = delete;
  virtual ~SaveSteps() = default;

  // The vault itself, for writing without truncation.
  [[nodiscard]] virtual SysResult<PosixFile> open_vault(const std::filesystem::path& path) const;
  // PosixFile::create_unique.
  [[nodiscard]] virtual SysResult<PosixFile> create_temp(std::filesystem::path& path) const;
  // Writes `parts` one after another from `offset` on.
  [[nodiscard]] virtual Result<void> write(PosixFile& file, std::uint64_t offset,
                                           std::span<const std::span<const std::uint8_t>> parts) const;
  [[nodiscard]] virtual Result<void> truncate(PosixFile& file, std::uint64_t length) const;
  // A full sync of data and metadata.
  [[nodiscard]] virtual Result<void> sync(PosixFile& file) const;
  // A sync of the data written so far (PosixFile::sync_data), made on a
  // thread of its own while the writes go on.
  [[nodiscard]] virtual Result<void> sync_data(const PosixFile& file) const;
  [[nodiscard]] virtual SysResult<void> rename(const std::filesystem::path& from,
                                               const std::filesystem::path& to) const;
  // rename_no_replace.
  [[nodiscard]] virtual SysResult<void> rename_no_replace(const std::filesystem::path& from,
                                                          const std::filesystem::path& to) const;
  [[nodiscard]] virtual SysResult<void> sync_directory(const std::filesystem::path& directory) const;
};

// The real calls, shared by every save that is not under test.
[[nodiscard]] const SaveSteps& system_save_steps();

}  // namespace vantoro::os
