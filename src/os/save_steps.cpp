/*
 * Default SaveSteps: each step forwards to the matching PosixFile method or os function and passes
 * its result on unchanged, except write, which also starts write-back of the range it wrote.
 * system_save_steps hands out one shared instance.
 */
#include "os/save_steps.hpp"

namespace vantoro::os {

SysResult<PosixFile> SaveSteps::open_vault(const std::filesystem::path& path) const {
  return PosixFile::open_write(path);
}

SysResult<PosixFile> SaveSteps::create_temp(std::filesystem::path& path) const {
  return PosixFile::create_unique(path);
}

Result<void> SaveSteps::write(PosixFile& file, std::uint64_t offset,
                              std::span<const std::span<const std::uint8_t>> parts) const {
  if (auto written = file.write_all_at(offset, parts); !written) return written;
  // The sync that ends the save then waits only for the last writes.
  std::uint64_t length = 0;
  // The range to start is the sum of the parts: parts of 4096 and 512 bytes written at offset 8192
  // start write-back of 4608 bytes from 8192.
  for (const auto& part : parts) length += part.size();
  file.start_writeback(offset, length);
  return {};
}

Result<void> SaveSteps::truncate(PosixFile& file, std::uint64_t length) const { return file.truncate(length); }

Result<void> SaveSteps::sync(PosixFile& file) const { return file.sync(); }

Result<void> SaveSteps::sync_data(const PosixFile& file) const { return file.sync_data(); }

SysResult<void> SaveSteps::rename(const std::filesystem::path& from, const std::filesystem::path& to) const {
  return rename_file(from, to);
}

SysResult<void> SaveSteps::rename_no_replace(const std::filesystem::path& from,
                                             const std::filesystem::path& to) const {
  return os::rename_no_replace(from, to);
}

SysResult<void> SaveSteps::sync_directory(const std::filesystem::path& directory) const {
  return os::sync_directory(directory);
}

const SaveSteps& system_save_steps() {
  // Built on the first call, only once even across threads; copying is deleted, so every caller
  // shares this one reference.
  static const SaveSteps steps;
  return steps;
}

}  // namespace vantoro::os
