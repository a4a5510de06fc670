#include "os/vault_replacement.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "os/vault_names.hpp"
#include "text/text_fill.hpp"

namespace vantoro::os {
namespace {

constexpr std::size_t buffer_capacity = std::size_t{1} << 20;
constexpr std::uint64_t sync_ahead_bytes = std::uint64_t{16} << 20;

std::unexpected<AppError> write_error(int errnum) { return fail(StorageError::WriteError, io_error_text(errnum)); }
std::unexpected<AppError> create_error(int errnum) { return fail(StorageError::CreateError, io_error_text(errnum)); }

// Failures that say the folder cannot take a new file, or the vault cannot
// be renamed over, while the vault itself can still be written (a name too
// long is one whose path, not its own name, passes the limit).
bool rename_impossible(int errnum) {
  switch (errnum) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENAMETOOLONG:
    case EBUSY:
    case EXDEV:
      return true;
    default:
      return false;
  }
}

// Starts `work` on a thread of its own, joined when the result is
// destroyed. When no thread can start, `work` is dropped undone but for
// what destroying it does.
template <class Work>
std::jthread start_aside(Work&& work) {
  try {
    return std::jthread(std::forward<Work>(work));
  } catch (const std::system_error&) {
    return {};
  }
}

// Writes the image into `file`. When it replaces `replaced`, the old file's
// cached pages (hundreds of megabytes in a large vault) are let go while the
// new file syncs, which waits on the disk: once the old file is replaced,
// freeing them would take as long again on the saving thread.
Result<void> write_into(PosixFile& file, const SaveSteps& steps, const WriteImage& write_image,
                        const PosixFile* replaced = nullptr) {
  ImageWriter out(file, steps);
  if (auto written = write_image(out); !written) return written;
  const std::jthread dropping =
      replaced ? start_aside([replaced] { replaced->drop_cached_pages(); }) : std::jthread();
  return out.finish();
}

// The image written over the vault itself: no file is replaced.
Result<std::optional<PosixFile>> written_over(PosixFile& vault, const SaveSteps& steps, const WriteImage& write_image) {
  if (auto written = write_into(vault, steps, write_image); !written) return std::unexpected(written.error());
  return std::nullopt;
}

// The temporary file, removed unless it has been renamed.
struct TempName {
  std::filesystem::path path;
  ~TempName() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

// Syncs the data of the file on a thread of its own each time it is asked
// to. A failure is kept for finish(): the kernel reports a failed write-back
// to one sync only, so the final sync may not see it again.
class SyncAhead {
 public:
  // Throws std::system_error when no thread can start.
  SyncAhead(const PosixFile& file, const SaveSteps& steps)
      : file_(&file), steps_(&steps), thread_([this](std::stop_token stop) { run(stop); }) {}

  // Returns at once; a sync still running takes the request when it ends.
  void request() {
    {
      std::lock_guard lock(mutex_);
      requested_ = true;
    }
    wake_.notify_one();
  }

  // Waits for the syncs asked for and stops the thread.
  [[nodiscard]] Result<void> finish() {
    thread_.request_stop();
    thread_.join();
    if (failure_) return std::unexpected(*failure_);
    return {};
  }

 private:
  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (wake_.wait(lock, stop, [this] { return requested_; })) {
      requested_ = false;
      lock.unlock();
      auto synced = steps_->sync_data(*file_);
      lock.lock();
      if (!synced && !failure_) failure_ = std::move(synced.error());
    }
  }

  const PosixFile* file_;
  const SaveSteps* steps_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool requested_ = false;
  std::optional<AppError> failure_;
  std::jthread thread_;  // last: it uses the members above
};

ImageWriter::ImageWriter(PosixFile& file, const SaveSteps& steps) : file_(&file), steps_(&steps) {
  buffer_.reserve(buffer_capacity);
}

ImageWriter::~ImageWriter() = default;

void ImageWriter::written(std::uint64_t bytes) {
  unsynced_ += bytes;
  if (unsynced_ < sync_ahead_bytes) return;
  unsynced_ = 0;
  if (!sync_ahead_) {
    try {
      sync_ahead_ = std::make_unique<SyncAhead>(*file_, *steps_);
    } catch (const std::system_error&) {
      return;  // the final sync does it all
    }
  }
  sync_ahead_->request();
}

Result<void> ImageWriter::flush() {
  if (buffer_.empty()) return {};
  const std::span<const std::uint8_t> parts[] = {buffer_};
  if (auto put = steps_->write(*file_, buffer_start_, parts); !put) return put;
  written(buffer_.size());
  buffer_start_ += buffer_.size();
  buffer_.clear();
  return {};
}

Result<void> ImageWriter::write(std::span<const std::uint8_t> bytes) {
  if (buffer_.size() + bytes.size() > buffer_capacity) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  if (bytes.size() < buffer_capacity) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
  }
  const std::span<const std::uint8_t> parts[] = {bytes};
  return write_at(position(), parts);
}

Result<void> ImageWriter::write_at(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> parts) {
  if (auto moved = move_to(offset); !moved) return moved;
  if (auto flushed = flush(); !flushed) return flushed;
  if (auto put = steps_->write(*file_, offset, parts); !put) return put;
  std::uint64_t length = 0;
  for (const auto& part : parts) length += part.size();
  written(length);
  buffer_start_ += length;
  return {};
}

Result<void> ImageWriter::write_u64(std::uint64_t value) {
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return write(bytes);
}

Result<void> ImageWriter::move_to(std::uint64_t offset) {
  if (offset == position()) return {};
  if (auto flushed = flush(); !flushed) return flushed;
  buffer_start_ = offset;
  return {};
}

Result<void> ImageWriter::finish() {
  const std::uint64_t length = position();
  if (auto flushed = flush(); !flushed) return flushed;
  if (auto cut = steps_->truncate(*file_, length); !cut) {
    return fail(StorageError::WriteError,
                text::fill_text("Could not truncate file at position {}: {}", length, cut.error().text()));
  }
  auto synced = sync_ahead_ ? sync_ahead_->finish() : Result<void>();
  if (synced) synced = steps_->sync(*file_);
  if (!synced) {
    return fail(StorageError::WriteError,
                text::fill_text("Could not sync file (final position: {}): {}", length, synced.error().text()));
  }
  return {};
}

std::jthread close_aside(PosixFile file) {
  return start_aside([file = std::move(file)]() mutable { (void)file.close(); });
}

Result<std::optional<PosixFile>> replace_vault(const std::filesystem::path& vault_path, const SaveSteps& steps,
                                               const WriteImage& write_image, InPlace in_place) {
  if (!vault_path.has_filename()) return write_error(ENOENT);
  const auto target = resolve_vault_target(vault_path);
  auto vault = steps.open_vault(target);
  if (!vault) return write_error(vault.error());
  auto model = vault->status();
  if (!model) return std::unexpected(model.error());

  TempName temp{save_temp_prefix(target)};
  auto file = steps.create_temp(temp.path);
  if (!file) {
    temp.path.clear();
    if (!rename_impossible(file.error()) || in_place == InPlace::Refused) return write_error(file.error());
    return written_over(*vault, steps, write_image);
  }
  if (auto owned = file->take_owner_and_mode(*model); !owned) return std::unexpected(owned.error());
  if (auto written = write_into(*file, steps, write_image, &*vault); !written) return std::unexpected(written.error());
  if (auto closed = file->close(); !closed) return std::unexpected(closed.error());
  if (auto renamed = steps.rename(temp.path, target); !renamed) {
    if (!rename_impossible(renamed.error()) || in_place == InPlace::Refused) return write_error(renamed.error());
    return written_over(*vault, steps, write_image);
  }
  temp.path.clear();
  return std::move(*vault);
}

Result<void> place_new_vault(const std::filesystem::path& vault_path, const SaveSteps& steps,
                             const WriteImage& write_image) {
  if (!vault_path.has_filename()) return create_error(ENOENT);
  TempName temp{save_temp_prefix(vault_path)};
  auto file = steps.create_temp(temp.path);
  if (!file) {
    temp.path.clear();
    return create_error(file.error());
  }
  if (auto written = write_into(*file, steps, write_image); !written) return written;
  if (auto closed = file->close(); !closed) return closed;
  if (auto placed = steps.rename_no_replace(temp.path, vault_path); !placed) return create_error(placed.error());
  temp.path.clear();
  return {};
}

Result<void> sync_vault_folder(const std::filesystem::path& vault_path, const SaveSteps& steps) {
  auto synced = steps.sync_directory(directory_of(resolve_vault_target(vault_path)));
  if (!synced && synced.error() != EINVAL) return write_error(synced.error());
  return {};
}

}  // namespace vantoro::os
