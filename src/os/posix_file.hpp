#pragma once

#include <sys/types.h>

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "error/app_error.hpp"

namespace vantoro::os {

// The text of an exact read that met the end of the file first.
inline constexpr std::string_view unexpected_eof_text = "unexpected end of file";

// The operating system's text for an errno value (strerror).
[[nodiscard]] std::string io_error_text(int errnum);

// The result of a system call whose callers choose by the errno value.
template <class T>
using SysResult = std::expected<T, int>;

// The folder that holds `path` ("." for a bare name).
[[nodiscard]] std::filesystem::path directory_of(const std::filesystem::path& path);

// How many random characters PosixFile::create_unique puts after a name.
inline constexpr std::size_t unique_suffix_length = 6;
// Whether `suffix` is one that PosixFile::create_unique could have drawn.
[[nodiscard]] bool is_unique_suffix(std::string_view suffix);

// One open file descriptor, closed when the object is released. Every failure
// is an AppError whose text is the operating system's message (or
// unexpected_eof_text): StorageError::ReadError for a file opened with
// open_read, StorageError::WriteError for one opened with create. Callers that
// add context build their own text around error.text().
//
// Sequential calls (read_exact, skip, write_all) move the file position;
// the *_at calls use pread/pwrite and leave it alone. Interrupted calls are
// retried. Move-only; not thread-safe.
class PosixFile {
 public:
  // Read-only.
  [[nodiscard]] static Result<PosixFile> open_read(const std::filesystem::path& path);
  // Write-only, created with `mode` when missing, truncated to length 0.
  [[nodiscard]] static Result<PosixFile> create(const std::filesystem::path& path, mode_t mode);
  // Read-only, and only a regular file: a symbolic link is not followed
  // (ELOOP), a FIFO or device is not waited on (EINVAL), a directory is
  // EISDIR. Failures are StorageError::ReadError.
  [[nodiscard]] static SysResult<PosixFile> open_regular(const std::filesystem::path& path);
  // Write-only, an existing regular file (as open_regular, but a link is
  // followed), not truncated. Failures are StorageError::WriteError.
  [[nodiscard]] static SysResult<PosixFile> open_write(const std::filesystem::path& path);
  // A new file named `path` plus six random characters, made exclusively:
  // an existing name, link or not, is never opened (O_CREAT|O_EXCL|
  // O_NOFOLLOW). Write-only, mode 0600; `path` becomes the file's name.
  // Failures are StorageError::WriteError.
  [[nodiscard]] static SysResult<PosixFile> create_unique(std::filesystem::path& path);

  PosixFile(PosixFile&& other) noexcept;
  PosixFile& operator=(PosixFile&& other) noexcept;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  ~PosixFile();

  // The size from the file's metadata (fstat), asked again on every call.
  [[nodiscard]] Result<std::uint64_t> size() const;
  // The file's metadata (fstat).
  [[nodiscard]] Result<struct stat> status() const;
  // Gives the file the owner, group and permission bits of `model`, through
  // the descriptor. Where the owner cannot be given (only a privileged
  // process may), the group alone is tried, and then the file stays as it is.
  [[nodiscard]] Result<void> take_owner_and_mode(const struct stat& model);
  // The current position.
  [[nodiscard]] Result<std::uint64_t> position() const;
  // Moves to `offset` (at most 2^63 - 1); a position past the end is allowed.
  [[nodiscard]] Result<std::uint64_t> seek(std::uint64_t offset);
  // Moves forward by `count` (at most 2^63 - 1) and returns the new position.
  [[nodiscard]] Result<std::uint64_t> skip(std::uint64_t count);

  // Fills `out` completely from the current position.
  [[nodiscard]] Result<void> read_exact(std::span<std::uint8_t> out);
  // Fills `out` completely from `offset`.
  [[nodiscard]] Result<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

  // Fills every part of `parts` completely, in turn, from `offset` on
  // (preadv: one call for many records that lie back to back).
  [[nodiscard]] Result<void> read_exact_at(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) const;
  [[nodiscard]] Result<void> write_all(std::span<const std::uint8_t> bytes);
  // Writes every part of `parts`, in turn, from `offset` on (pwritev).
  [[nodiscard]] Result<void> write_all_at(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> parts);
  [[nodiscard]] Result<void> write_all_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Sets the file's length (ftruncate).
  [[nodiscard]] Result<void> truncate(std::uint64_t length);
  // Starts writing `length` bytes from `offset` to storage without waiting
  // (a hint: nothing is reported), so that a later sync has less to wait for.
  void start_writeback(std::uint64_t offset, std::uint64_t length) const;
  // Flushes data and metadata to stable storage (fsync).
  [[nodiscard]] Result<void> sync();
  // Flushes the data written so far, and the metadata needed to read it
  // (fdatasync). Safe while another thread writes with the *_at calls.
  [[nodiscard]] Result<void> sync_data() const;
  // Lets the system drop the file's cached pages (a hint: dirty pages are
  // written first, and nothing is reported).
  void drop_cached_pages() const;
  // Closes now and reports what close reports; the destructor closes silently.
  [[nodiscard]] Result<void> close();

 private:
  PosixFile(int fd, StorageError kind) : fd_(fd), kind_(kind) {}
  [[nodiscard]] static SysResult<PosixFile> open_checked(const std::filesystem::path& path, int flags,
                                                         StorageError kind);
  [[nodiscard]] AppError error(int errnum) const;

  int fd_ = -1;
  StorageError kind_ = StorageError::ReadError;
};

// rename(2): replaces `to` atomically.
[[nodiscard]] SysResult<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Moves `from` to `to` only when nothing is there (EEXIST otherwise, even a
// dangling link): renameat2 with RENAME_NOREPLACE, or, where the file system
// lacks it, link(2) and then unlink of `from`.
[[nodiscard]] SysResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Syncs a directory, so a rename inside it survives a crash.
[[nodiscard]] SysResult<void> sync_directory(const std::filesystem::path& directory);

}  // namespace vantoro::os
