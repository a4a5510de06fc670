/*
 * Manages a per-user temporary directory under the system temp path, creating it 0700 or adopting
 * an existing one only after lstat checks. The created_ flag, set only when mkdir succeeds here,
 * decides whether cleanup and the destructor remove the tree; a move hands it over.
 */
#include "storage/secure_file_manager.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace vantoro::storage {
namespace {

std::filesystem::path default_temp_dir() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  // Falls back to /tmp when the system path cannot be found.
  if (ec) base = "/tmp";
  return base / "quorvel";
}

AppError create_error(std::errc code) {
  return AppError(StorageError::CreateError, std::make_error_code(code).message());
}

// A directory found at the path is used only when nobody else can have put
// anything in it: lstat, so a link to a directory is refused too.
Result<void> check_existing(const std::filesystem::path& dir) {
  struct stat found{};
  if (::lstat(dir.c_str(), &found) != 0) return std::unexpected(create_error(std::errc{errno}));
  if (!S_ISDIR(found.st_mode)) return std::unexpected(create_error(std::errc::not_a_directory));
  // Refused when another user owns it or when group or others can write to it.
  if (found.st_uid != ::geteuid() || (found.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected(create_error(std::errc::permission_denied));
  }
  return {};
}

}  // namespace

Result<SecureFileManager> SecureFileManager::create() {
  auto dir = default_temp_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return fail(StorageError::CreateError, ec.message());
  if (::mkdir(dir.c_str(), S_IRWXU) == 0) return SecureFileManager(std::move(dir), true);
  // Any mkdir failure other than an existing path is returned with errno's text.
  if (errno != EEXIST) return std::unexpected(create_error(std::errc{errno}));
  if (auto usable = check_existing(dir); !usable) return std::unexpected(usable.error());
  return SecureFileManager(std::move(dir), false);
}

SecureFileManager SecureFileManager::without_directory() { return SecureFileManager(default_temp_dir(), false); }

// The source keeps an empty path and created_ false, so its destructor removes nothing.
SecureFileManager::SecureFileManager(SecureFileManager&& other) noexcept
    : temp_dir_(std::exchange(other.temp_dir_, {})), created_(std::exchange(other.created_, false)) {}

SecureFileManager::~SecureFileManager() { (void)cleanup_temp_files(); }

Result<void> SecureFileManager::cleanup_temp_files() const {
  std::error_code ec;
  // symlink_status does not follow a link, and a directory already gone counts as nothing to do.
  if (!created_ || !std::filesystem::exists(std::filesystem::symlink_status(temp_dir_, ec))) return {};
  std::filesystem::remove_all(temp_dir_, ec);
  if (ec) return fail(StorageError::DeleteError, ec.message());
  return {};
}

}  // namespace vantoro::storage
