#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <variant>
#include <vector>

#include "error/app_error.hpp"
#include "index/btree_index.hpp"
#include "os/record_block.hpp"

namespace vantoro::records {

// A record whose offset and length run past the end of the file, which some
// callers take as absent. `error` reports it as a StorageError::ReadError.
struct RecordPastEnd {
  AppError error;
};

// A result that tells a record past the end of the file from other failures.
template <class T>
using StoredResult = std::expected<T, std::variant<RecordPastEnd, AppError>>;

// The same result, a record past the end reported by its error.
template <class T>
Result<T> flattened(StoredResult<T> result) {
  if (result) return std::move(*result);
  if (auto* past_end = std::get_if<RecordPastEnd>(&result.error())) return std::unexpected(std::move(past_end->error));
  return std::unexpected(std::get<AppError>(std::move(result.error())));
}

// Records read together: one result per row asked for, in the same order,
// each a view into `blocks` (an empty one for length 0) or the failure.
struct StoredRecords {
  std::vector<os::RecordBlock> blocks;
  std::vector<StoredResult<os::SealedRecord>> results;
};

// The records of `rows` where their rows say they lie, read through one
// handle on several threads into a few large blocks; records that lie back
// to back are read together.
[[nodiscard]] StoredRecords read_stored_records(const std::filesystem::path& path,
                                                std::span<const format::IndexEntry* const> rows);
// The sealed record described by `row`, read from `path` (empty for length 0).
[[nodiscard]] StoredResult<encoding::Bytes> read_stored_record(const std::filesystem::path& path,
                                                               const format::IndexEntry& row);
// As read_stored_record, a record past the end reported by its error.
[[nodiscard]] Result<encoding::Bytes> read_entry_data(const std::filesystem::path& path, const format::IndexEntry& row);

}  // namespace vantoro::records
