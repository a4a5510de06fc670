// Reading sealed entry records where their index rows say they lie.
#include <algorithm>
#include <string>

#include "format/parallel_for.hpp"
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
// with one vectored read into new buffers in `records`; when that fails,
// each record is read alone so that it gets its own result.
void read_run(const PosixFile& file, std::uint64_t file_size, std::span<const IndexEntry* const> rows,
              std::span<const std::size_t> run, std::vector<StoredResult<encoding::Bytes>>& records) {
  std::vector<std::span<std::uint8_t>> parts;
  parts.reserve(run.size());
  for (std::size_t i : run) parts.emplace_back(*(records[i] = encoding::Bytes(rows[i]->length)));
  if (file.read_exact_at(rows[run.front()]->offset, parts)) return;
  for (std::size_t i : run) records[i] = read_one(file, file_size, *rows[i]);
}

// `to_read` (indexes into `rows`, in offset order) cut into runs of records
// that lie back to back, and the runs gathered into shares of about
// `share_bytes`, each share a list of runs.
std::vector<std::vector<std::span<const std::size_t>>> shares_of_runs(std::span<const IndexEntry* const> rows,
                                                                      std::span<const std::size_t> to_read) {
  constexpr std::uint64_t share_bytes = std::uint64_t{8} << 20;
  std::vector<std::vector<std::span<const std::size_t>>> shares(1);
  std::uint64_t share_size = 0;
  while (!to_read.empty()) {
    std::size_t length = 1;
    while (length < to_read.size() &&
           rows[to_read[length]]->offset == rows[to_read[length - 1]]->offset + rows[to_read[length - 1]]->length) {
      ++length;
    }
    if (share_size >= share_bytes) {
      shares.emplace_back();
      share_size = 0;
    }
    shares.back().push_back(to_read.first(length));
    for (std::size_t i : to_read.first(length)) share_size += rows[i]->length;
    to_read = to_read.subspan(length);
  }
  return shares;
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

  // Records to read are read below; the others get their result now.
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const IndexEntry& row = *rows[i];
    const bool readable = row.length > 0 && lies_within(row, *file_size);
    records.push_back(readable ? encoding::Bytes() : read_one(*file, *file_size, row));
    if (readable) to_read.push_back(i);
  }
  std::ranges::stable_sort(to_read, {}, [&](std::size_t i) { return rows[i]->offset; });
  // Shares go to every core: making room for the records and copying them
  // in is most of the work of opening a large vault.
  const auto shares = shares_of_runs(rows, to_read);
  parallel_for(shares.size(), [&](std::size_t s) {
    for (const auto& run : shares[s]) read_run(*file, *file_size, rows, run, records);
  });
  return records;
}

}  // namespace vantoro::format
