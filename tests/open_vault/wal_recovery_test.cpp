/*
 * Checks how a write-ahead log's operations reach a B-tree index. replay_wal applies a log to an
 * index and returns how many rows it changed, while recover_from_wal first reads the log through a
 * WalService with the KeyManager's master key and the file's UUID, then replays it. WalReplay
 * starts each test from three live rows, and WalRecovery gives each test its own log file and one
 * indexed row.
 */
#include "open_vault/wal_recovery.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "index/sample_rows.hpp"
#include "support/temp_dir.hpp"

namespace vantoro::open_vault {
namespace {

using testing::id;
using testing::sample_row;

// Builds an uncommitted delete of the row id(seed), timed at `seconds` and `nanos`; a test that
// needs a committed one sets the flag on the result.
wal::WalOperation delete_of(std::uint8_t seed, std::int64_t seconds, std::uint32_t nanos = 0) {
  return wal::WalOperation{wal::WalOperationType::Delete, id(seed), 1000u + seed, std::nullopt,
                           DateTime{seconds, nanos}, false};
}

wal::DbWal log_of(std::vector<wal::WalOperation> operations) {
  wal::DbWal log{std::move(operations), {}};
  // The checksum is computed only after the operations are moved in, so it covers the final list.
  log.checksum = log.calculate_checksum();
  return log;
}

class WalReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::uint8_t seed : {1, 2, 3}) {
      format::IndexEntry row = sample_row(seed, seed * 100u, 50);
      // Clearing the deletion time makes all three rows start without one.
      row.deleted_at.reset();
      ASSERT_TRUE(index_.add_entry(row));
    }
  }
  const format::IndexEntry& row(std::uint8_t seed) { return *index_.find(id(seed)); }

  index::BTreeIndex index_;
};

// Row 1 has uncommitted deletes at 300 s and at 200 s 7 ns, and a committed one at 5 s: the
// committed one is passed over, 200 s 7 ns is the earliest, and row 1 counts once, so with row 2
// the result is 2.
TEST_F(WalReplay, TheEarliestUncommittedDeleteWinsAndCountsOnce) {
  wal::WalOperation committed = delete_of(1, 5);
  committed.committed = true;
  wal::DbWal log = log_of({delete_of(1, 300), committed, delete_of(1, 200, 7), delete_of(2, 400)});

  EXPECT_EQ(replay_wal(log, index_), 2u);
  EXPECT_TRUE(row(1).is_deleted);
  EXPECT_EQ(row(1).deleted_at, (DateTime{200, 7}));
  EXPECT_EQ(row(2).deleted_at, (DateTime{400, 0}));
  EXPECT_FALSE(row(3).is_deleted);
  EXPECT_TRUE(index_.validate());
}

// Row 3 gets the four other operation kinds and row 9 is not indexed, so nothing changes and the
// count is 0.
TEST_F(WalReplay, OnlyADeleteOfAnIndexedRowHasAnEffect) {
  std::vector<wal::WalOperation> others;
  for (auto type : {wal::WalOperationType::Insert, wal::WalOperationType::Update, wal::WalOperationType::Move,
                    wal::WalOperationType::Checkpoint}) {
    others.push_back(delete_of(3, 100));
    others.back().operation_type = type;
  }
  others.push_back(delete_of(9, 1));  // no such row
  EXPECT_EQ(replay_wal(log_of(others), index_), 0u);
  EXPECT_FALSE(row(3).is_deleted);
  EXPECT_EQ(index_.size(), 3u);
}

// Even a delete earlier than the stored time, 10 s against 50 s, leaves a trashed row as it is and
// is not counted.
TEST_F(WalReplay, ARowAlreadyInTheTrashKeepsItsTime) {
  format::IndexEntry trashed = row(1);
  trashed.is_deleted = true;
  trashed.deleted_at = DateTime{50, 0};
  ASSERT_TRUE(index_.update_entry(trashed.entry_id, trashed));
  EXPECT_EQ(replay_wal(log_of({delete_of(1, 10)}), index_), 0u);
  EXPECT_EQ(row(1).deleted_at, (DateTime{50, 0}));
}

// The log beside a vault path in a private directory, under a derived key.
class WalRecovery : public testing::TempDirTest {
 protected:
  static void SetUpTestSuite() {
    const std::array<std::uint8_t, 4> passphrase = {'p', 'a', 's', 's'};
    // Static, so every test in the suite shares the one derived master key.
    ASSERT_TRUE(keys_.derive_master_key(passphrase, std::array<std::uint8_t, 32>{1}));
  }
  void SetUp() override {
    TempDirTest::SetUp();
    // Each test's log sits beside a vault path in that test's own temporary directory.
    log_ = wal::WalService(dir_ / "a.qolty");
    format::IndexEntry row;
    row.entry_id = id(1);
    row.offset = 100;
    ASSERT_TRUE(index_.add_entry(row));
  }

  static inline crypto::KeyManager keys_;
  wal::WalService log_{std::filesystem::path("unused")};
  Uuid file_uuid_ = id(0xF1);
  index::BTreeIndex index_;
};

TEST_F(WalRecovery, ReplaysTheLogIntoTheIndexAndKeepsTheLog) {
  // No service, and a service with no log written yet, both recover 0 rows.
  EXPECT_EQ(recover_from_wal(nullptr, keys_, file_uuid_, index_), 0u);
  EXPECT_EQ(recover_from_wal(&log_, keys_, file_uuid_, index_), 0u);

  ASSERT_TRUE(log_.write_operation(delete_of(1, 20), keys_.master_key()->get(), file_uuid_));
  EXPECT_EQ(recover_from_wal(&log_, keys_, file_uuid_, index_), 1u);
  EXPECT_EQ(index_.find(id(1))->deleted_at, (DateTime{20, 0}));
  EXPECT_TRUE(log_.wal_exists());
}

TEST_F(WalRecovery, FailsWithoutAMasterKeyOrWithADamagedLog) {
  crypto::KeyManager no_key;
  EXPECT_EQ(recover_from_wal(&log_, no_key, file_uuid_, index_).error().display(),
            "Format error: WAL recovery error: Could not get master key: No master key available");

  // Overwrites the log with 11 bytes of junk: the read fails and row 1 stays live, so a damaged
  // log changes nothing in the index.
  std::ofstream(log_.wal_path(), std::ios::binary) << std::string(11, 'x');
  EXPECT_TRUE(recover_from_wal(&log_, keys_, file_uuid_, index_).error().is(FormatError::WalReadError));
  EXPECT_FALSE(index_.find(id(1))->is_deleted);
}

}  // namespace
}  // namespace vantoro::open_vault
