#pragma once

#include <filesystem>

#include "error/app_error.hpp"

namespace vantoro::storage {

// Owner of the storage service's private temporary directory: the system's
// temporary directory (TMPDIR honoured) joined with "quorvel". create() makes
// it 0700, or takes over one that is already there only when it is a real
// directory (not a link) owned by this user that no one else can write to. At
// release, or on cleanup_temp_files(), only a directory this manager created
// is removed: a pre-existing one and whatever is in it stay.
class SecureFileManager {
 public:
  // Makes the directory (and missing parents); Storage CreateError with the
  // system's text when it cannot, or when the path is taken by anything but
  // such a directory ("Not a directory", "Permission denied").
  [[nodiscard]] static Result<SecureFileManager> create();
  // A manager for the same path that created nothing (used when create fails).
  [[nodiscard]] static SecureFileManager without_directory();

  SecureFileManager(SecureFileManager&& other) noexcept;
  SecureFileManager& operator=(SecureFileManager&&) = delete;
  SecureFileManager(const SecureFileManager&) = delete;
  ~SecureFileManager();

  [[nodiscard]] const std::filesystem::path& temp_dir() const { return temp_dir_; }
  // True when create() made the directory, so that releasing removes it.
  [[nodiscard]] bool owns_directory() const { return created_; }

  // Deletes the directory with everything in it if this manager created it
  // and it is still there; Storage DeleteError on failure.
  [[nodiscard]] Result<void> cleanup_temp_files() const;

 private:
  SecureFileManager(std::filesystem::path temp_dir, bool created) : temp_dir_(std::move(temp_dir)), created_(created) {}

  std::filesystem::path temp_dir_;  // empty once moved from
  bool created_ = false;
};

}  // namespace vantoro::storage
