// Reading sealed entry records where their index rows say they lie.
#include <algorithm>
#include <numeric>
#include <string>

#include "format/posix_file.hpp"
#include "format/secure_format.hpp"

namespace vantoro::format {
namespace {

AppError read_error(std::string text) { return AppError(StorageError::ReadError, std::move(text)); }

bool lies_within(const IndexEntry& row, std::uint64_t file_size) {
  return row.offset <= file_size && row.length <= file_size - row.offset;
}

// The record of `row` from `file`, which is `file_size` bytes long.
StoredResult<encoding::Bytes> read_one(const PosixFile& file, std::uint64_t file_size, const IndexEntry& row) {
  if (row.length == 0) return encoding::Bytes{};
  if (!lies_within(row, file_size)) {
    return std::unexpected(RecordPastEnd{read_error("Requested data exceeds file size: offset=" +
                                                    std::to_string(row.offset) + ", length=" +
                                                    std::to_string(row.length) +
                                                    ", file_size=" + std::to_string(file_size))});
  }
  encoding::Bytes bytes(row.length);
  if (auto read = file.read_exact_at(row.offset, bytes); !read) {
    return std::unexpected(read_error("Error reading entry " + row.entry_id.to_string() + " data (offset: " +
                                      std::to_string(row.offset) + ", len: " + std::to_string(row.length) +
                                      ", pos: " + std::to_string(row.offset) + ", file size: " +
                                      std::to_string(file_size) + "): " + read.error().text()));
  }
  return bytes;
}

// Reads the records at `run` (indexes into `rows`, back to back in the file)
// with one vectored read into the buffers already in `records`; when that
// fails, each record is read alone so that it gets its own result.
void read_run(const PosixFile& file, std::uint64_t file_size, std::span<const IndexEntry* const> rows,
              std::span<const std::size_t> run, std::vector<StoredResult<encoding::Bytes>>& records) {
  std::vector<std::span<std::uint8_t>> parts;
  parts.reserve(run.size());
  for (std::size_t i : run) parts.emplace_back(*records[i]);
  if (file.read_exact_at(rows[run.front()]->offset, parts)) return;
  for (std::size_t i : run) records[i] = read_one(file, file_size, *rows[i]);
}

}  // namespace

Result<encoding::Bytes> read_entry_data(const std::filesystem::path& path, const IndexEntry& row) {
  return flattened(read_stored_record(path, row));
}

StoredResult<encoding::Bytes> read_stored_record(const std::filesystem::path& path, const IndexEntry& row) {
  if (row.length == 0) return encoding::Bytes{};
  const IndexEntry* rows[] = {&row};
  return std::move(read_stored_records(path, rows).front());
}

std::vector<StoredResult<encoding::Bytes>> read_stored_records(const std::filesystem::path& path,
                                                               std::span<const IndexEntry* const> rows) {
  std::vector<StoredResult<encoding::Bytes>> records;
  records.reserve(rows.size());
  auto file = PosixFile::open_read(path);
  auto file_size = file ? file->size() : Result<std::uint64_t>(std::unexpected(file.error()));
  if (!file_size) {
    for (const IndexEntry* row : rows) {
      records.push_back(row->length == 0 ? StoredResult<encoding::Bytes>() : std::unexpected(file_size.error()));
    }
    return records;
  }

  // Buffers for the records to read; the others get their result now.
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const IndexEntry& row = *rows[i];
    if (row.length > 0 && lies_within(row, *file_size)) {
      records.push_back(encoding::Bytes(row.length));
      to_read.push_back(i);
    } else {
      records.push_back(read_one(*file, *file_size, row));
    }
  }
  std::ranges::stable_sort(to_read, {}, [&](std::size_t i) { return rows[i]->offset; });
  std::span<const std::size_t> pending(to_read);
  while (!pending.empty()) {
    std::size_t length = 1;
    while (length < pending.size() &&
           rows[pending[length]]->offset == rows[pending[length - 1]]->offset + rows[pending[length - 1]]->length) {
      ++length;
    }
    read_run(*file, *file_size, rows, pending.first(length), records);
    pending = pending.subspan(length);
  }
  return records;
}

}  // namespace vantoro::format
