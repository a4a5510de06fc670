#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <span>
#include <vector>

#include "error/app_error.hpp"
#include "os/posix_file.hpp"
#include "os/save_steps.hpp"

namespace vantoro::os {

class SyncAhead;

// Writes a complete vault image into one file through the save's steps.
// Writes are buffered and reach the file one large run at a time; every
// failure is StorageError::WriteError. Every 16 MiB written, the data so far
// is synced on another thread while the writing goes on: a virtual disk
// takes time in proportion to the data it has not yet made durable, so the
// sync that ends the image then waits only for the last writes.
class ImageWriter {
 public:
  ImageWriter(PosixFile& file, const SaveSteps& steps);
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;
  // Waits for a sync ahead that is still running.
  ~ImageWriter();

  // Where the next byte goes.
  [[nodiscard]] std::uint64_t position() const { return buffer_start_ + buffer_.size(); }
  [[nodiscard]] Result<void> write(std::span<const std::uint8_t> bytes);
  // Writes `parts` one after another from `offset` on, straight from where
  // they are held (the records of a vault are not copied again).
  [[nodiscard]] Result<void> write_at(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> parts);
  [[nodiscard]] Result<void> write_u64(std::uint64_t value);
  // Moves the position; bytes skipped over read as zeros.
  [[nodiscard]] Result<void> move_to(std::uint64_t offset);
  // Cuts the file at the position P ("Could not truncate file at position
  // {P}: {}") and syncs it ("Could not sync file (final position: {P}): {}",
  // also when a sync ahead failed).
  [[nodiscard]] Result<void> finish();

 private:
  [[nodiscard]] Result<void> flush();
  // Counts bytes that reached the file and asks for a sync ahead of every
  // 16 MiB.
  void written(std::uint64_t bytes);

  PosixFile* file_;
  const SaveSteps* steps_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
  std::uint64_t unsynced_ = 0;      // bytes written since the last sync ahead was asked for
  std::unique_ptr<SyncAhead> sync_ahead_;  // from the first request on
};

// Writes the image into a file and puts it where it belongs.
using WriteImage = std::function<Result<void>(ImageWriter&)>;

// Whether a save may write over the vault itself where no rename can
// replace it.
enum class InPlace { Allowed, Refused };

// Puts the image `write_image` writes in place of the vault at `vault_path`.
// A vault path that is a symbolic link is followed: its target is replaced
// and the link stays.
//
// The vault must be a regular file the user can write: otherwise the save
// is refused with the error of opening it for writing and nothing is
// touched. The image goes to a new temporary file beside the vault (named
// by save_temp_prefix and six random characters, made exclusively),
// which gets the vault's owner, group and mode, is synced and renamed over
// the vault. So a crash, a full disk or an I/O error at any point leaves the
// old vault or the new one, and at most the temporary file; the rename lasts
// once sync_vault_folder has succeeded.
//
// Where the vault cannot be replaced by a rename (the folder is not
// writable, the temporary file's path is too long, the vault is a mount
// point or on another file system than its folder), the image is written over the vault
// itself, which is then cut to length and synced: the vault's inode, links
// and attributes stay, but a failure part-way leaves it damaged. With
// InPlace::Refused the save fails there instead, with the error that ruled
// out the rename, and the vault stays as it was.
//
// On success, the replaced file, still open, or nothing when the vault was
// written over. Its last close frees every block of it, which can wait on
// the disk: see close_aside.
[[nodiscard]] Result<std::optional<PosixFile>> replace_vault(const std::filesystem::path& vault_path,
                                                             const SaveSteps& steps, const WriteImage& write_image,
                                                             InPlace in_place = InPlace::Allowed);

// Puts the image of a new vault at `vault_path` without ever replacing what
// is there: written into a new owner-only temporary file beside it (named
// as a save's), synced, and moved to `vault_path` only if nothing has that
// name, a dangling link included. A file system that cannot take the
// temporary file, or a name already taken, fails with
// StorageError::CreateError and the system's text ("File exists"); a failed
// write with StorageError::WriteError; either way nothing is left behind.
// The folder is not synced: see sync_vault_folder.
[[nodiscard]] Result<void> place_new_vault(const std::filesystem::path& vault_path, const SaveSteps& steps,
                                           const WriteImage& write_image);

// Closes `file` on a thread of its own, joined when the result is destroyed
// (here, when no thread can start).
[[nodiscard]] std::jthread close_aside(PosixFile file);

// Syncs the folder of the vault a save replaced, so that the rename survives
// a crash. A folder the file system cannot sync (EINVAL) is no failure.
[[nodiscard]] Result<void> sync_vault_folder(const std::filesystem::path& vault_path, const SaveSteps& steps);

}  // namespace vantoro::os
