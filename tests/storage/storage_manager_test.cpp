/*
 * Tests StorageManager and with_vault_extension. It covers how the extension is applied to typed
 * names, the temporary directory's lifetime, VaultLocked errors while no vault is open, path
 * checks made before the vault is opened, and the purge and save performed on opening. Each
 * storage operation is a coroutine spawned on a two-thread asio pool, and run() waits for it
 * through a future. TmpdirTest points TMPDIR at the test directory, so "quorvel" appears in dir_.
 */
#include "storage/storage_manager.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "open_vault/vault_test.hpp"
#include "support/sample_entries.hpp"

namespace vantoro::storage {
namespace {

namespace fs = std::filesystem;

// Runs one storage operation to completion on a small pool.
template <class Task>
auto run(asio::thread_pool& pool, Task task) {
  // use_future ties completion to a std::future; get() blocks the test thread until the coroutine
  // ends, rethrowing any exception it threw.
  return asio::co_spawn(pool, std::move(task), asio::use_future).get();
}

TEST(VaultExtension, IsPutOnTheFileName) {
  // Traced cases: "a.tar.gz" has only its last extension replaced, giving "a.tar.qolty"; "x.QOLTY"
  // is lowercased; a trailing dot or slash is dropped before the extension is added; "/" and ".."
  // are returned unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"x", "x.qolty"},           {"x.QOLTY", "x.qolty"},       {"a.tar.gz", "a.tar.qolty"},
      {"dir/v.qolty", "dir/v.qolty"}, {".hidden", ".hidden.qolty"}, {"x.", "x.qolty"},
      {"d/sub/", "d/sub.qolty"},  {"/", "/"},                   {"..", ".."},
  };
  for (const auto& [typed, expected] : cases) {
    EXPECT_EQ(with_vault_extension(typed).string(), expected) << typed;
  }
}

class StorageManagerTest : public testing::TmpdirTest {
 protected:
  // Members of the fixture outlive the StorageManager objects declared inside each test body, so
  // the pool is still alive when they are destroyed.
  asio::thread_pool pool_{2};
};

TEST_F(StorageManagerTest, TemporaryDirectoryLivesAsLongAsTheManager) {
  {
    StorageManager storage(pool_.get_executor());
    EXPECT_EQ(storage.temp_dir(), dir_ / "quorvel");
    EXPECT_TRUE(fs::is_directory(dir_ / "quorvel"));
  }
  // Destroying the manager removed the directory.
  EXPECT_FALSE(fs::exists(dir_ / "quorvel"));
}

TEST_F(StorageManagerTest, ListingAndLockingNeedAnOpenVault) {
  StorageManager storage(pool_.get_executor());
  // Both operations fail with VaultLocked when no vault has been opened.
  EXPECT_TRUE(run(pool_, storage.list_entries_unmasked()).error().is(ServiceError::VaultLocked));
  EXPECT_TRUE(run(pool_, storage.lock_vault()).error().is(ServiceError::VaultLocked));
}

TEST_F(StorageManagerTest, OpeningChecksThePathBeforeTakingTheLock) {
  StorageManager storage(pool_.get_executor());
  // A directory named d.qolty: opening "d" gets the extension added and is then rejected as not a
  // file, as the message's path shows.
  fs::create_directory(dir_ / "d.qolty");
  auto not_a_file = run(pool_, storage.open_vault(dir_ / "d", "pw"));
  EXPECT_EQ(not_a_file.error().display(), "Storage error: File not found: " + (dir_ / "d.qolty").string() + " is not a file");
  auto missing = run(pool_, storage.open_vault(dir_ / "none.qolty", "pw"));
  EXPECT_TRUE(missing.error().is(StorageError::FileNotFound));
  // Neither failed open leaves the vault unlocked or a passphrase held.
  EXPECT_TRUE(storage.is_locked());
  EXPECT_FALSE(storage.holds_passphrase());
}

TEST_F(StorageManagerTest, OpeningPurgesExpiredTrashAndSavesTheVault) {
  testing::VaultBuilder builder(testing::vault_password);
  const Entry live = testing::sample_entry(EntryType::Note, 1);
  const Entry expired = testing::sample_entry(EntryType::Note, 2);
  // The second entry is stored as trashed; the open is expected to purge it as expired.
  builder.add(live).add(testing::BuilderEntry{.entry = expired, .is_deleted = true});
  const fs::path path = dir_ / "v.qolty";
  builder.write(path);
  // The raw bytes are kept to show that the open rewrote the file.
  const auto stored = testing::read_bytes(path);
  StorageManager storage(pool_.get_executor());
  const DateTime start = DateTime::now();

  auto info = run(pool_, storage.open_vault(path, testing::vault_password));
  ASSERT_TRUE(info) << info.error().display();
  // The returned info counts only the one live entry.
  EXPECT_EQ(info->entry_count, 1u);
  // The summary loses the purged entries, whether it counted them or not.
  EXPECT_EQ(storage.vault_info()->entry_count, 0u);
  EXPECT_GE(storage.vault_info()->updated_at, start);
  EXPECT_NE(testing::read_bytes(path), stored);
  // Besides the vault, only the lock file and the temporary directory remain in dir_.
  EXPECT_EQ(testing::file_names(dir_), (std::vector<std::string>{"quorvel", "v.qolty", "v.qolty.lock"}));

  // An independent FormatManager reads the saved file, proving that the live entry survived and
  // the expired one is gone from it.
  open_vault::FormatManager reopened(Uuid{});
  ASSERT_TRUE(reopened.open_vault(path, testing::vault_password));
  EXPECT_TRUE(reopened.vault().index().contains(live.id));
  EXPECT_FALSE(reopened.vault().index().contains(expired.id));

  // Maintenance needs an open vault.
  ASSERT_TRUE(run(pool_, storage.lock_vault()));
  EXPECT_TRUE(run(pool_, storage.cleanup_expired_trash(30)).error().is(ServiceError::VaultLocked));
}

}  // namespace
}  // namespace vantoro::storage
