/*
 * Keeps one persistent random id per user on this machine. load_device_id reads the file under
 * device_id_folder. When the file is missing, store_new_device_id writes one and it is then read
 * back, so racing processes all end with whichever id was placed first. find_device_id only reads.
 */
#include "vault/device_id.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "crypto/random.hpp"
#include "os/posix_file.hpp"

namespace vantoro::vault {
namespace {

namespace fs = std::filesystem;

// More than any text form of an id with a line end.
constexpr std::size_t max_file_size = 64;

std::unexpected<AppError> create_error(int errnum) {
  return fail(StorageError::CreateError, os::io_error_text(errnum));
}

std::optional<fs::path> data_home() {
  // A relative XDG_DATA_HOME is ignored, and without HOME the password database entry for the
  // effective user supplies the home.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') return fs::path(data);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    const passwd* user = ::getpwuid(::geteuid());
    if (user == nullptr || user->pw_dir == nullptr) return std::nullopt;
    home = user->pw_dir;
  }
  return fs::path(home) / ".local" / "share";
}

std::optional<fs::path> device_id_folder() {
  auto data = data_home();
  if (!data) return std::nullopt;
  return *data / "vantoro";
}

// The id in the file at `path`; nothing when there is no file.
Result<std::optional<Uuid>> read_device_id(const fs::path& path) {
  auto file = os::PosixFile::open_regular(path);
  if (!file) {
    if (file.error() == ENOENT) return std::nullopt;
    return fail(StorageError::ReadError, path.string() + ": " + os::io_error_text(file.error()));
  }
  auto size = file->size();
  if (!size) return std::unexpected(size.error());
  std::array<std::uint8_t, max_file_size> bytes{};
  // At most 64 bytes are read; a larger file is rejected after the read, below.
  const std::size_t length = std::min<std::uint64_t>(*size, bytes.size());
  if (auto read = file->read_exact(std::span(bytes).first(length)); !read) return std::unexpected(read.error());
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), length);
  // One trailing newline is allowed, matching what store_new_device_id writes.
  if (text.ends_with('\n')) text.remove_suffix(1);
  auto id = Uuid::parse(text);
  if (*size > bytes.size() || !id) return fail(StorageError::ReadError, path.string() + " holds no device id");
  return id;
}

// Stores a new id at `path`, in an owner-only folder made when missing,
// unless another process stored one first.
Result<void> store_new_device_id(const fs::path& path) {
  const fs::path folder = path.parent_path();
  std::error_code ec;
  // Parent folders get default permissions; only the last folder is made owner-only by mkdir, and
  // a folder that already exists is accepted.
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return fail(StorageError::CreateError, ec.message());
  if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) return create_error(errno);
  auto temp_path = path;
  temp_path += ".tmp.";
  // The id is written to a uniquely named temporary file, synced and closed, then moved into place
  // without replacing, so a reader never sees a partial id.
  auto file = os::PosixFile::create_unique(temp_path);
  if (!file) return create_error(file.error());
  const std::string text = crypto::random_uuid().to_string() + "\n";
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  Result<void> written = file->write_all(bytes);
  if (written) written = file->sync();
  if (written) written = file->close();
  // When writing failed, placed is a plain success, so only written's error is returned; the
  // temporary file is removed after either failure.
  auto placed = written ? os::rename_no_replace(temp_path, path) : os::SysResult<void>();
  if (!written || !placed) ::unlink(temp_path.c_str());
  if (!written) return written;
  // EEXIST means another process placed its id first. That counts as success, and load_device_id
  // then reads the other process's id.
  if (!placed && placed.error() != EEXIST) return create_error(placed.error());
  (void)os::sync_directory(folder);
  return {};
}

}  // namespace

Result<Uuid> load_device_id() {
  auto folder = device_id_folder();
  // When no data folder can be found, this is reported as a create error carrying ENOENT's text.
  if (!folder) return create_error(ENOENT);
  const fs::path path = *folder / "device-id";
  auto found = read_device_id(path);
  if (found && !*found) {
    if (auto stored = store_new_device_id(path); !stored) return std::unexpected(stored.error());
    found = read_device_id(path);
  }
  if (!found) return std::unexpected(found.error());
  if (!*found) return fail(StorageError::ReadError, path.string() + " holds no device id");
  return **found;
}

std::optional<Uuid> find_device_id() {
  auto folder = device_id_folder();
  if (!folder) return std::nullopt;
  auto found = read_device_id(*folder / "device-id");
  // Read errors and a missing file both become nothing.
  return found ? *found : std::nullopt;
}

}  // namespace vantoro::vault
