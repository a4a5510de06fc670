// Reading many records at once: each result must be exactly the bytes its
// row names, whatever the order of the rows, across runs and blocks.
#include <gtest/gtest.h>

#include <variant>

#include "records/entry_cache.hpp"
#include "records/stored_records.hpp"
#include "support/ids.hpp"
#include "support/temp_dir.hpp"

namespace vantoro::records {
namespace {

using Bytes = std::vector<std::uint8_t>;

class StoredRecordsTest : public testing::TempDirTest {};

format::IndexEntry row_at(int id, std::uint64_t offset, std::uint32_t length) {
  format::IndexEntry row;
  row.entry_id = testing::id(id);
  row.offset = offset;
  row.length = length;
  return row;
}

TEST_F(StoredRecordsTest, EachRecordIsTheBytesItsRowNamesAcrossRunsAndBlocks) {
  // 20 MiB of distinct bytes: more than one block's worth of records.
  Bytes file(20u << 20);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 131 + (i >> 16));
  const auto path = write(file);

  // Back to back from 100, large and small records in a run longer than a
  // block, then a gap; rows listed out of offset order, an empty record and
  // one past the end.
  std::vector<format::IndexEntry> rows;
  std::uint64_t offset = 100;
  for (int i = 0; i < 12; ++i) {
    const std::uint32_t length = i % 3 == 0 ? (3u << 20) + 17 : 3000 + i;
    rows.push_back(row_at(i + 1, offset, length));
    offset += length;
  }
  rows.push_back(row_at(50, offset + 4096, 5000));
  rows.push_back(row_at(51, 0, 0));
  rows.push_back(row_at(52, file.size() - 10, 11));
  std::ranges::reverse(rows);
  std::vector<const format::IndexEntry*> asked;
  for (const format::IndexEntry& row : rows) asked.push_back(&row);

  const auto read = read_stored_records(path, asked);
  ASSERT_EQ(read.results.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& result = read.results[i];
    const format::IndexEntry& row = rows[i];
    if (row.entry_id == testing::id(52)) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(std::holds_alternative<RecordPastEnd>(result.error()));
      continue;
    }
    ASSERT_TRUE(result) << row.entry_id.to_string();
    const auto at = file.begin() + static_cast<std::ptrdiff_t>(row.offset);
    EXPECT_EQ(Bytes(result->begin(), result->end()), Bytes(at, at + row.length)) << row.entry_id.to_string();
  }

  // The cache keeps what was read, the blocks with it, and leaves out the
  // record it could not read.
  EntryCache cache;
  cache.add(asked, read_stored_records(path, asked));
  EXPECT_EQ(cache.size(), rows.size() - 1);
  EXPECT_FALSE(cache.contains(testing::id(52)));
  const auto cached = cache.at(testing::id(1));
  EXPECT_EQ(Bytes(cached.begin(), cached.end()), Bytes(file.begin() + 100, file.begin() + 100 + (3 << 20) + 17));
}

}  // namespace
}  // namespace vantoro::records
