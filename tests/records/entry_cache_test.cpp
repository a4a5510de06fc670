#include "records/entry_cache.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace vantoro::records {
namespace {

// Ids that differ only in their last bytes, as sequential ids do.
Uuid nth_id(std::uint32_t n) {
  Uuid id;
  for (std::size_t i = 0; i < 4; ++i) id.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return id;
}

// Caches records n for n in [from, to): record n is byte n % 251, n % 7 + 1
// times, viewed in `bytes`.
void add_records(EntryCache& cache, std::uint32_t from, std::uint32_t to, std::vector<std::vector<std::uint8_t>>& bytes) {
  std::vector<format::IndexEntry> rows(to - from);
  std::vector<const format::IndexEntry*> row_pointers;
  StoredRecords read;
  for (std::uint32_t n = from; n < to; ++n) {
    rows[n - from].entry_id = nth_id(n);
    row_pointers.push_back(&rows[n - from]);
    bytes.emplace_back(n % 7 + 1, static_cast<std::uint8_t>(n % 251));
    read.results.emplace_back(os::SealedRecord(bytes.back()));
  }
  cache.add(row_pointers, std::move(read));
}

std::map<Uuid, std::vector<std::uint8_t>> contents(const EntryCache& cache) {
  std::map<Uuid, std::vector<std::uint8_t>> all;
  cache.for_each([&](const Uuid& id, os::SealedRecord record) { all.emplace(id, std::vector(record.begin(), record.end())); });
  return all;
}

// Thousands of ids through growth, erasures in the middle of probe runs and
// a merge: every id finds its own record, erased ones none, and a record
// found early stays where it was.
TEST(EntryCacheTest, FindsEveryRecordThroughGrowthErasureAndMerge) {
  std::vector<std::vector<std::uint8_t>> bytes;
  bytes.reserve(20'000);
  EntryCache cache;
  add_records(cache, 0, 100, bytes);
  const os::SealedRecord* first = cache.find(nth_id(0));
  add_records(cache, 100, 6000, bytes);
  EXPECT_EQ(cache.find(nth_id(0)), first);

  for (std::uint32_t n = 0; n < 6000; n += 3) cache.erase(nth_id(n));
  cache.erase(nth_id(999'999));  // none: nothing happens
  EntryCache other;
  add_records(other, 5000, 8000, bytes);
  const os::SealedRecord* kept = cache.find(nth_id(5002));
  cache.merge(other);
  EXPECT_EQ(cache.find(nth_id(5002)), kept);  // a record present stays
  EXPECT_EQ(other.size(), 0u);
  EXPECT_EQ(other.find(nth_id(7000)), nullptr);

  std::map<Uuid, std::vector<std::uint8_t>> expected;
  for (std::uint32_t n = 0; n < 8000; ++n) {
    if (n < 5000 && n % 3 == 0) continue;  // erased, and not in `other`
    expected.emplace(nth_id(n), std::vector<std::uint8_t>(n % 7 + 1, static_cast<std::uint8_t>(n % 251)));
  }
  EXPECT_EQ(cache.size(), expected.size());
  EXPECT_EQ(contents(cache), expected);
  for (std::uint32_t n = 0; n < 8000; ++n) {
    const os::SealedRecord* found = cache.find(nth_id(n));
    ASSERT_EQ(found != nullptr, expected.contains(nth_id(n))) << n;
  }
  cache.clear();
  EXPECT_EQ(cache.find(nth_id(1)), nullptr);
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace vantoro::records
