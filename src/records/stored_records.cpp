// Reading sealed entry records where their index rows say they lie.
#include "records/stored_records.hpp"

#include <algorithm>
#include <string>

#include "os/posix_file.hpp"
#include "parallel/parallel_for.hpp"

namespace vantoro::records {
namespace {

AppError read_error(std::string text) { return AppError(StorageError::ReadError, std::move(text)); }

bool lies_within(const format::IndexEntry& row, std::uint64_t file_size) {
  return row.offset <= file_size && row.length <= file_size - row.offset;
}

RecordPastEnd past_end(const format::IndexEntry& row, std::uint64_t file_size) {
  return {read_error("Requested data exceeds file size: offset=" + std::to_string(row.offset) +
                     ", length=" + std::to_string(row.length) + ", file_size=" + std::to_string(file_size))};
}

// Reads the record of `row`, which lies within the file of `file_size`
// bytes, into `into` (row.length bytes).
StoredResult<os::SealedRecord> read_one(const os::PosixFile& file, std::uint64_t file_size, const format::IndexEntry& row,
                                    std::span<std::uint8_t> into) {
  if (auto read = file.read_exact_at(row.offset, into); !read) {
    return std::unexpected(read_error("Error reading entry " + row.entry_id.to_string() + " data (offset: " +
                                      std::to_string(row.offset) + ", len: " + std::to_string(row.length) +
                                      ", pos: " + std::to_string(row.offset) + ", file size: " +
                                      std::to_string(file_size) + "): " + read.error().text()));
  }
  return into;
}

// Runs of records that lie back to back, as indexes into the rows.
using Run = std::span<const std::size_t>;

std::size_t bytes_of(std::span<const format::IndexEntry* const> rows, Run run) {
  std::size_t size = 0;
  for (std::size_t i : run) size += rows[i]->length;
  return size;
}

// `to_read` (indexes into `rows`, in offset order) cut into runs of at most
// about `share_bytes`, and the runs gathered into shares of about as much,
// each share a list of runs read into one block. A vault just saved is one
// long run: cut, it still spreads over the cores.
std::vector<std::vector<Run>> shares_of_runs(std::span<const format::IndexEntry* const> rows, Run to_read) {
  constexpr std::uint64_t share_bytes = std::uint64_t{8} << 20;
  std::vector<std::vector<Run>> shares(1);
  std::uint64_t share_size = 0;
  while (!to_read.empty()) {
    std::size_t length = 1;
    std::uint64_t run_size = rows[to_read[0]]->length;
    while (length < to_read.size() && run_size < share_bytes &&
           rows[to_read[length]]->offset == rows[to_read[length - 1]]->offset + rows[to_read[length - 1]]->length) {
      run_size += rows[to_read[length]]->length;
      ++length;
    }
    if (share_size >= share_bytes) {
      shares.emplace_back();
      share_size = 0;
    }
    shares.back().push_back(to_read.first(length));
    share_size += run_size;
    to_read = to_read.subspan(length);
  }
  return shares;
}

// Reads the runs of `share` into a new block, each run with one read; when
// that fails, each record of the run is read alone so that it gets its own
// result.
os::RecordBlock read_share(const os::PosixFile& file, std::uint64_t file_size, std::span<const format::IndexEntry* const> rows,
                       std::span<const Run> share, std::vector<StoredResult<os::SealedRecord>>& results) {
  std::size_t share_size = 0;
  for (const Run& run : share) share_size += bytes_of(rows, run);
  os::RecordBlock block(share_size);
  std::span<std::uint8_t> free = block.bytes();
  for (const Run& run : share) {
    const auto into = free.first(bytes_of(rows, run));
    free = free.subspan(into.size());
    const bool read = file.read_exact_at(rows[run.front()]->offset, into).has_value();
    std::span<std::uint8_t> rest = into;
    for (std::size_t i : run) {
      const auto record = rest.first(rows[i]->length);
      rest = rest.subspan(record.size());
      results[i] = read ? StoredResult<os::SealedRecord>(record) : read_one(file, file_size, *rows[i], record);
    }
  }
  return block;
}

}  // namespace

Result<encoding::Bytes> read_entry_data(const std::filesystem::path& path, const format::IndexEntry& row) {
  return flattened(read_stored_record(path, row));
}

StoredResult<encoding::Bytes> read_stored_record(const std::filesystem::path& path, const format::IndexEntry& row) {
  const format::IndexEntry* rows[] = {&row};
  auto read = read_stored_records(path, rows);
  auto& record = read.results.front();
  if (!record) return std::unexpected(std::move(record.error()));
  return encoding::Bytes(record->begin(), record->end());
}

StoredRecords read_stored_records(const std::filesystem::path& path, std::span<const format::IndexEntry* const> rows) {
  StoredRecords read;
  read.results.resize(rows.size());
  // An empty record is read without the file.
  if (std::ranges::all_of(rows, [](const format::IndexEntry* row) { return row->length == 0; })) return read;
  auto file = os::PosixFile::open_read(path);
  auto file_size = file ? file->size() : Result<std::uint64_t>(std::unexpected(file.error()));
  if (!file_size) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i]->length > 0) read.results[i] = std::unexpected(file_size.error());
    }
    return read;
  }

  // Records to read are read below; the others get their result now.
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i]->length == 0) continue;
    if (lies_within(*rows[i], *file_size)) to_read.push_back(i);
    else read.results[i] = std::unexpected(past_end(*rows[i], *file_size));
  }
  std::ranges::stable_sort(to_read, {}, [&](std::size_t i) { return rows[i]->offset; });
  // Shares go to every core: making room for the records and copying them
  // in is most of the work of opening a large vault.
  const auto shares = shares_of_runs(rows, to_read);
  read.blocks.resize(shares.size());
  parallel::parallel_for(shares.size(), [&](std::size_t s) {
    read.blocks[s] = read_share(*file, *file_size, rows, shares[s], read.results);
  });
  return read;
}

}  // namespace vantoro::records
