/*
 * Wraps a POSIX file descriptor for the storage code. It opens files with close-on-exec, does
 * exact reads and writes that loop over short transfers, positioned and vectored I/O and syncing,
 * and provides the rename and directory-sync steps of a save. Interruptible calls such as open,
 * read, write and fsync are repeated through retry. An errno becomes an AppError of the kind
 * chosen at open, or stays a bare errno in a SysResult where callers choose by it. Offsets are
 * checked against the largest off_t before any cast, and vectored calls go through IoVectors,
 * which batches at most IOV_MAX parts and resumes after partial transfers.
 */
#include "os/posix_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "crypto/random.hpp"

namespace vantoro::os {

namespace {

// This is the largest off_t. Offsets and lengths are checked against it before the cast to off_t,
// which would otherwise turn a large unsigned value negative.
constexpr std::uint64_t max_offset = std::numeric_limits<off_t>::max();

// Runs `call` until it is not interrupted; returns its result, errno kept.
template <class Call>
auto retry(Call call) {
  // The type is taken from the call itself, so retry serves int calls such as open and fsync and
  // ssize_t calls such as read; a negative result with EINTR means try again.
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// The parts of one vectored read or write still to do, at most IOV_MAX of
// them per call.
class IoVectors {
 public:
  template <class Byte>
  explicit IoVectors(std::span<const std::span<Byte>> parts) {
    vectors_.reserve(parts.size());
    for (const auto& part : parts) {
      // Empty parts are left out, so advance never meets a zero-length vector and empty() is true
      // exactly when every byte has moved.
      if (part.empty()) continue;
      // iovec holds a non-const pointer for reads and writes alike; the write path only reads
      // through it.
      vectors_.push_back({const_cast<std::uint8_t*>(part.data()), part.size()});
      total_ += part.size();
    }
  }

  [[nodiscard]] std::uint64_t total() const { return total_; }
  [[nodiscard]] bool empty() const { return first_ == vectors_.size(); }
  [[nodiscard]] const iovec* data() const { return vectors_.data() + first_; }
  // The count is capped at IOV_MAX, the most vectors one preadv or pwritev call may take; the rest
  // go in later calls once these are consumed.
  [[nodiscard]] int count() const { return static_cast<int>(std::min<std::size_t>(vectors_.size() - first_, IOV_MAX)); }

  // Drops the `done` bytes a call moved, whole parts first.
  void advance(std::size_t done) {
    while (done > 0 && done >= vectors_[first_].iov_len) done -= vectors_[first_++].iov_len;
    // Example: with parts of 10 and 20 bytes and done = 15, the first part is dropped and the
    // second starts 5 bytes in with 15 to go. With done = 30, both are dropped and the method
    // returns here.
    if (done == 0) return;
    vectors_[first_].iov_base = static_cast<std::uint8_t*>(vectors_[first_].iov_base) + done;
    vectors_[first_].iov_len -= done;
  }

 private:
  std::vector<iovec> vectors_;
  // This is the index of the first vector not yet fully moved; every earlier one is done.
  std::size_t first_ = 0;
  // This is the sum of the non-empty parts, which callers use for the offset overflow check.
  std::uint64_t total_ = 0;
};

SysResult<int> open_raw(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  // O_CLOEXEC is added to every open so the descriptor is not inherited by a program started with
  // exec.
  int fd = retry([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

Result<int> open_fd(const std::filesystem::path& path, int flags, mode_t mode, StorageError kind) {
  auto fd = open_raw(path, flags, mode);
  // The errno becomes the operating system's text, under the error kind the caller names.
  if (!fd) return fail(kind, io_error_text(fd.error()));
  return *fd;
}

// The alphabet has 62 characters, and each random byte picks one by its remainder modulo 62.
constexpr std::string_view suffix_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Characters for a unique name, from the system's random source.
std::string random_suffix() {
  std::array<std::uint8_t, unique_suffix_length> bytes{};
  crypto::random_bytes(bytes);
  std::string suffix;
  for (std::uint8_t byte : bytes) suffix += suffix_alphabet[byte % suffix_alphabet.size()];
  return suffix;
}

// Creation is retried with a new suffix only while the name is taken (EEXIST), up to this many
// times.
constexpr int unique_name_attempts = 100;

}  // namespace

std::string io_error_text(int errnum) { return std::strerror(errnum); }

bool is_unique_suffix(std::string_view suffix) {
  // Only the length and alphabet are checked, so a leftover name can be recognised as one that
  // create_unique may have made.
  return suffix.size() == unique_suffix_length &&
         suffix.find_first_not_of(suffix_alphabet) == std::string_view::npos;
}

Result<PosixFile> PosixFile::open_read(const std::filesystem::path& path) {
  auto fd = open_fd(path, O_RDONLY, 0, StorageError::ReadError);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return PosixFile(*fd, StorageError::ReadError);
}

Result<PosixFile> PosixFile::create(const std::filesystem::path& path, mode_t mode) {
  auto fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, mode, StorageError::WriteError);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return PosixFile(*fd, StorageError::WriteError);
}

SysResult<PosixFile> PosixFile::open_checked(const std::filesystem::path& path, int flags, StorageError kind) {
  // Never blocks on a FIFO; a regular file ignores the flag.
  auto fd = open_raw(path, flags | O_NONBLOCK);
  if (!fd) return std::unexpected(fd.error());
  // The descriptor is wrapped before the checks, so every early return below closes it.
  PosixFile file(*fd, kind);
  struct stat info {};
  if (::fstat(*fd, &info) != 0) return std::unexpected(errno);
  // A directory is tested first so that it gets EISDIR rather than the EINVAL of other non-regular
  // files.
  if (S_ISDIR(info.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  return file;
}

SysResult<PosixFile> PosixFile::open_regular(const std::filesystem::path& path) {
  return open_checked(path, O_RDONLY | O_NOFOLLOW, StorageError::ReadError);
}

SysResult<PosixFile> PosixFile::open_write(const std::filesystem::path& path) {
  return open_checked(path, O_WRONLY, StorageError::WriteError);
}

SysResult<PosixFile> PosixFile::create_unique(std::filesystem::path& path) {
  int error = EEXIST;
  for (int attempt = 0; attempt < unique_name_attempts && error == EEXIST; ++attempt) {
    // A fresh copy is made on each attempt, so `path` changes only on success. The suffix is
    // appended to the last component; for example, vault.tmp. becomes vault.tmp.aB3xZ9.
    auto name = path;
    name += random_suffix();
    auto fd = open_raw(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd) {
      path = std::move(name);
      return PosixFile(*fd, StorageError::WriteError);
    }
    // Any error other than EEXIST ends the loop and is returned; after 100 collisions, EEXIST is
    // returned.
    error = fd.error();
  }
  return std::unexpected(error);
}

// The source is left holding -1, so its destructor closes nothing.
PosixFile::PosixFile(PosixFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), kind_(other.kind_) {}

PosixFile& PosixFile::operator=(PosixFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the other one is taken over; self-assignment is
    // skipped so that a descriptor is not closed under itself.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    kind_ = other.kind_;
  }
  return *this;
}

PosixFile::~PosixFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Every AppError from a method uses the kind fixed when the file was opened.
AppError PosixFile::error(int errnum) const { return AppError(kind_, io_error_text(errnum)); }

Result<std::uint64_t> PosixFile::size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return std::unexpected(error(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

Result<struct stat> PosixFile::status() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return std::unexpected(error(errno));
  return info;
}

// The mask 07777 keeps the permission, set-id and sticky bits of st_mode and drops its file-type
// bits.
Result<void> PosixFile::take_owner_and_mode(const struct stat& model) {
  // If the owner cannot be changed, the group alone is tried and its result ignored; the
  // permission bits are still applied below.
  if (::fchown(fd_, model.st_uid, model.st_gid) != 0) {
    [[maybe_unused]] const int group_only = ::fchown(fd_, static_cast<uid_t>(-1), model.st_gid);
  }
  // After the owner: a change of owner may clear the set-id bits.
  if (::fchmod(fd_, model.st_mode & 07777) != 0) return std::unexpected(error(errno));
  return {};
}

Result<std::uint64_t> PosixFile::position() const {
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return std::unexpected(error(errno));
  return static_cast<std::uint64_t>(at);
}

Result<std::uint64_t> PosixFile::seek(std::uint64_t offset) {
  // The offset is checked before the cast, so a value beyond off_t becomes EINVAL rather than a
  // negative offset.
  if (offset > max_offset) return std::unexpected(error(EINVAL));
  off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
  if (at < 0) return std::unexpected(error(errno));
  return static_cast<std::uint64_t>(at);
}

Result<std::uint64_t> PosixFile::skip(std::uint64_t count) {
  if (count > max_offset) return std::unexpected(error(EINVAL));
  // Only `count` is checked here; the resulting position is whatever lseek returns.
  off_t at = ::lseek(fd_, static_cast<off_t>(count), SEEK_CUR);
  if (at < 0) return std::unexpected(error(errno));
  return static_cast<std::uint64_t>(at);
}

Result<void> PosixFile::read_exact(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    // Short reads are normal, so the loop asks again for the rest.
    ssize_t got = retry([&] { return ::read(fd_, out.data(), out.size()); });
    if (got < 0) return std::unexpected(error(errno));
    // A zero read means the file ended before `out` was full; the bytes already read stay in
    // `out`.
    if (got == 0) return std::unexpected(AppError(kind_, std::string(unexpected_eof_text)));
    out = out.subspan(static_cast<std::size_t>(got));
  }
  return {};
}

Result<void> PosixFile::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // offset is checked first so that max_offset - offset cannot wrap. For example, offset =
  // max_offset - 10 with 20 bytes to read is EINVAL before any read.
  if (offset > max_offset || out.size() > max_offset - offset) return std::unexpected(error(EINVAL));
  while (!out.empty()) {
    // pread leaves the shared file position untouched, so the offset is advanced here by what each
    // call returned.
    ssize_t got = retry([&] { return ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset)); });
    if (got < 0) return std::unexpected(error(errno));
    if (got == 0) return std::unexpected(AppError(kind_, std::string(unexpected_eof_text)));
    out = out.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return {};
}

Result<void> PosixFile::read_exact_at(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) const {
  IoVectors io(parts);
  // This is the same overflow check as the single-span read, applied to the total of all parts.
  if (offset > max_offset || io.total() > max_offset - offset) return std::unexpected(error(EINVAL));
  while (!io.empty()) {
    // io.count() may cover fewer parts than remain; advance moves on to the rest after each call.
    ssize_t got = retry([&] { return ::preadv(fd_, io.data(), io.count(), static_cast<off_t>(offset)); });
    if (got < 0) return std::unexpected(error(errno));
    if (got == 0) return std::unexpected(AppError(kind_, std::string(unexpected_eof_text)));
    io.advance(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return {};
}

Result<void> PosixFile::write_all_at(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> parts) {
  IoVectors io(parts);
  if (offset > max_offset || io.total() > max_offset - offset) return std::unexpected(error(EINVAL));
  while (!io.empty()) {
    // A write that stops partway, even inside a part, resumes through advance at the advanced
    // offset.
    ssize_t put = retry([&] { return ::pwritev(fd_, io.data(), io.count(), static_cast<off_t>(offset)); });
    if (put < 0) return std::unexpected(error(errno));
    io.advance(static_cast<std::size_t>(put));
    offset += static_cast<std::uint64_t>(put);
  }
  return {};
}

Result<void> PosixFile::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // The write goes to the current position and moves it; a short write is followed by another
    // for the rest.
    ssize_t put = retry([&] { return ::write(fd_, bytes.data(), bytes.size()); });
    if (put < 0) return std::unexpected(error(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return {};
}

Result<void> PosixFile::write_all_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (offset > max_offset || bytes.size() > max_offset - offset) return std::unexpected(error(EINVAL));
  while (!bytes.empty()) {
    ssize_t put = retry([&] { return ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
    if (put < 0) return std::unexpected(error(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(put));
    offset += static_cast<std::uint64_t>(put);
  }
  return {};
}

Result<void> PosixFile::truncate(std::uint64_t length) {
  if (length > max_offset) return std::unexpected(error(EINVAL));
  // ftruncate both shrinks and extends; an extended tail reads as zeros.
  if (retry([&] { return ::ftruncate(fd_, static_cast<off_t>(length)); }) != 0) return std::unexpected(error(errno));
  return {};
}

Result<void> PosixFile::sync() {
  // fsync is retried on EINTR like the reads and writes.
  if (retry([&] { return ::fsync(fd_); }) != 0) return std::unexpected(error(errno));
  return {};
}

Result<void> PosixFile::sync_data() const {
  if (retry([&] { return ::fdatasync(fd_); }) != 0) return std::unexpected(error(errno));
  return {};
}

// The call is compiled only where SYNC_FILE_RANGE_WRITE is defined, and elsewhere does nothing;
// its result is discarded.
void PosixFile::start_writeback([[maybe_unused]] std::uint64_t offset, [[maybe_unused]] std::uint64_t length) const {
#if defined(SYNC_FILE_RANGE_WRITE)
  (void)::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#endif
}

// An offset and length of 0 cover the whole file; without POSIX_FADV_DONTNEED, the call does
// nothing.
void PosixFile::drop_cached_pages() const {
#if defined(POSIX_FADV_DONTNEED)
  (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
#endif
}

Result<void> PosixFile::close() {
  // Not retried on EINTR: on Linux the descriptor is released either way.
  int result = ::close(std::exchange(fd_, -1));
  // fd_ is already -1, so the destructor will not close the descriptor again, whether or not close
  // failed.
  if (result != 0) return std::unexpected(error(errno));
  return {};
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

SysResult<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename replaces an existing `to` in one step; it fails with EXDEV across file systems.
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  return {};
}

SysResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
#if defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL or ENOSYS means the flag or the call is not supported here, so the link path is tried;
  // any other error, EEXIST included, is returned.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
#endif
  // Without an atomic rename that refuses a taken name, a hard link does it.
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  (void)::unlink(from.c_str());
  // The result of unlink is not checked, because the file is already reachable under `to`.
  return {};
}

SysResult<void> sync_directory(const std::filesystem::path& directory) {
  // A directory opened read-only is enough for fsync; O_DIRECTORY makes the open fail on anything
  // that is not a directory.
  auto fd = open_raw(directory, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  const int result = retry([&] { return ::fsync(*fd); });
  // errno is saved before close, which could overwrite it.
  const int error = errno;
  ::close(*fd);
  if (result != 0) return std::unexpected(error);
  return {};
}

}  // namespace vantoro::os
