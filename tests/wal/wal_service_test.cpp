/*
 * Exercises WalService, which keeps an encrypted log of operations in a file beside a vault. The
 * tests cover how the log path is derived from the vault path, how each write_operation appends
 * through a temporary file and refuses to touch a log it cannot open, how read_wal_internal
 * reports a missing, short or unreadable file, how clear_wal deletes the log, and whether logs
 * from fixture scenarios read here. Within one test, writes and reads share the fixture's key and
 * file_uuid, because the log is sealed under both.
 */
#include "wal/wal_service.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "crypto/random.hpp"
#include "index/sample_rows.hpp"
#include "os/vault_names.hpp"
#include "support/temp_dir.hpp"
#include "wal_operations.hpp"

namespace vantoro::wal {
namespace {

namespace fs = std::filesystem;
using testing::delete_of;
using testing::id;

// A private directory with a vault path in it, removed afterwards. The vault
// file itself is never needed: the log lives beside it.
class WalServiceTest : public testing::TempDirTest {
 protected:
  void write_file(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  Result<std::optional<DbWal>> read() const {
    return WalService::read_wal_internal(wal_.wal_path(), key_, file_uuid_);
  }

  // Placeholder until use_vault binds the service to a vault path in the temporary directory.
  WalService wal_{fs::path("unused")};
  // A fixed key and file id, shared by writes and read(), so each test reads back what it wrote.
  crypto::Key key_ = crypto::Key(std::array<std::uint8_t, 32>{7});
  Uuid file_uuid_ = id(0xF1);

  void use_vault(const std::string& name) { wal_ = WalService(dir_ / name); }
};

TEST(WalServicePaths, ExtensionIsReplacedByTheLogsOwn) {
  struct Case {
    const char* vault;
    const char* wal;
    const char* temp;
  };
  // The log path is the vault path with .qolty kept or supplied, then .wal; dots in a directory or
  // earlier in the name do not count. The temporary prefix swaps .wal for .tmp.
  const Case cases[] = {
      {"/home/u/personal.qolty", "/home/u/personal.qolty.wal", "/home/u/personal.qolty.tmp."},
      {"/home/u/store", "/home/u/store.qolty.wal", "/home/u/store.qolty.tmp."},
      {"a.b.qolty", "a.b.qolty.wal", "a.b.qolty.tmp."},
      {"dir.d/Old phone.qolty", "dir.d/Old phone.qolty.wal", "dir.d/Old phone.qolty.tmp."},
  };
  for (const auto& c : cases) {
    WalService wal{fs::path(c.vault)};
    EXPECT_EQ(wal.wal_path(), fs::path(c.wal)) << c.vault;
    EXPECT_EQ(os::log_temp_prefix(wal.wal_path()), fs::path(c.temp)) << c.vault;
  }
}

TEST_F(WalServiceTest, AppendsCreateThenExtendTheLogAndLeaveNoTemporaryFile) {
  use_vault("a.qolty");
  EXPECT_FALSE(wal_.wal_exists());
  ASSERT_TRUE(wal_.write_operation(delete_of(1, 20), key_, file_uuid_));
  // This operation has the earlier timestamp, yet it reads back second: the log keeps append
  // order.
  ASSERT_TRUE(wal_.write_operation(delete_of(2, 10), key_, file_uuid_));

  auto log = read();
  ASSERT_TRUE(log && *log) << (log ? "" : log.error().display());
  EXPECT_EQ((*log)->operations, (std::vector<WalOperation>{delete_of(1, 20), delete_of(2, 10)}));
  // Only the log and the vault's lock file may remain; no temporary file is left.
  for (const auto& item : fs::directory_iterator(dir_)) {
    EXPECT_TRUE(item.path() == wal_.wal_path() || item.path() == os::lock_path_for(dir_ / "a.qolty")) << item.path();
  }
  struct stat status {};
  ASSERT_EQ(::stat(wal_.wal_path().c_str(), &status), 0);
  // The log is readable and writable by its owner only.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(WalServiceTest, AnUnreadableLogIsNeitherExtendedNorReplaced) {
  use_vault("a.qolty");
  ASSERT_TRUE(wal_.write_operation(delete_of(1, 20), key_, file_uuid_));
  const std::string before = testing::read_text(wal_.wal_path());

  // Another file_uuid cannot open the existing log, so the append fails instead of starting a new
  // log over it.
  auto appended = wal_.write_operation(delete_of(2, 30), key_, id(0xF2));
  ASSERT_FALSE(appended);
  EXPECT_TRUE(appended.error().is(FormatError::WalDecryptionError));
  EXPECT_EQ(testing::read_text(wal_.wal_path()), before);
}

TEST_F(WalServiceTest, ReadingReportsAMissingLogShortFileAndOsErrors) {
  use_vault("a.qolty");
  // A missing log is success with no value, not an error.
  auto missing = read();
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  // Eleven bytes fall short of the nonce the log starts with.
  write_file(wal_.wal_path(), std::string(11, 'x'));
  EXPECT_EQ(read().error().display(), "Format error: WAL read error: WAL file too short (missing nonce)");

  fs::remove(wal_.wal_path());
  // A directory at the log path surfaces the OS error text.
  fs::create_directory(wal_.wal_path());
  EXPECT_EQ(read().error().display(), "Format error: WAL read error: WAL read error: Is a directory");
}

TEST_F(WalServiceTest, AnUnwritableTemporaryFileFailsTheAppendAndCreatesNoLog) {
  use_vault("a.qolty");
  // Its folder does not exist, so the temporary file cannot be made and no log appears.
  WalService elsewhere(wal_.wal_path().parent_path() / "missing" / "a.qolty");
  auto appended = elsewhere.write_operation(delete_of(1, 20), key_, file_uuid_);
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error().display(),
            "Format error: WAL write error: WAL temp file write error: No such file or directory");
  EXPECT_FALSE(elsewhere.wal_exists());
}

TEST_F(WalServiceTest, ClearWalDeletesTheLogAndAcceptsNone) {
  use_vault("a.qolty");
  // Clearing when there is no log succeeds.
  EXPECT_TRUE(wal_.clear_wal());
  ASSERT_TRUE(wal_.write_operation(delete_of(1, 20), key_, file_uuid_));
  EXPECT_TRUE(wal_.clear_wal());
  EXPECT_FALSE(wal_.wal_exists());

  // A non-empty directory at the log path cannot be deleted; the error carries the OS text.
  fs::create_directories(wal_.wal_path() / "occupied");
  auto cleared = wal_.clear_wal();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().display(), "Storage error: Delete error: Failed to delete WAL file: Directory not empty");
}

// Logs written by an independent implementation of the format, read with the
// key of their vault (password, preamble salt and file_uuid).
TEST(WalFixtures, LogsWrittenElsewhereReadHere) {
  struct Case {
    const char* scenario;
    const char* vault;
    const char* error;  // display text, or null when the log must read
  };
  const Case cases[] = {
      {"wal-recent", "Old phone.qolty", nullptr},
      {"wal-old", "Shared.qolty", nullptr},
      {"wal-wrong-key", "Work.qolty", "Format error: WAL decrypt error: WAL decryption error: "},
      {"wal-short", "Everyday.qolty", "Format error: WAL read error: WAL file too short (missing nonce)"},
  };
  for (const auto& c : cases) {
    const fs::path dir = testing::fixtures_root() / c.scenario;
    const auto preamble = testing::read_bytes(dir / c.vault);
    // The salt is bytes 6 to 37 and the file_uuid bytes 38 to 53, so 54 bytes are the fewest that
    // hold both.
    ASSERT_GE(preamble.size(), 54u) << c.scenario;
    const std::string password = testing::read_text(dir / "password");
    Uuid file_uuid;
    std::copy_n(preamble.begin() + 38, 16, file_uuid.bytes.begin());
    crypto::KeyManager keys;
    // A key is derived only where the log must read or fail decryption; wal-short fails its length
    // check first, so the default key serves there.
    if (!c.error || std::string_view(c.error).contains("decrypt")) {
      ASSERT_TRUE(keys.derive_master_key(std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()),
                                         std::span(preamble).subspan(6, 32)));
    }
    const crypto::Key key = keys.has_master_key() ? keys.master_key()->get() : crypto::Key();
    auto log = WalService::read_wal_internal(WalService(dir / c.vault).wal_path(), key, file_uuid);
    if (c.error) {
      ASSERT_FALSE(log) << c.scenario;
      EXPECT_TRUE(log.error().display().starts_with(c.error)) << c.scenario << ": " << log.error().display();
      continue;
    }
    ASSERT_TRUE(log && *log) << c.scenario << ": " << (log ? "no log" : log.error().display());
    ASSERT_FALSE((*log)->operations.empty()) << c.scenario;
    for (const auto& op : (*log)->operations) {
      EXPECT_EQ(op.operation_type, WalOperationType::Delete) << c.scenario;
      // Every operation in these fixtures is an uncommitted Delete carrying an old reference.
      EXPECT_TRUE(op.old_ref.has_value()) << c.scenario;
      EXPECT_FALSE(op.committed) << c.scenario;
    }
  }
}

}  // namespace
}  // namespace vantoro::wal
