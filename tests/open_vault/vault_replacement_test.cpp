// Replacing a vault with a large image, whose data is synced ahead while it
// is written.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "os/vault_replacement.hpp"
#include "vault_test.hpp"

namespace vantoro::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Counts the syncs ahead, and fails them all when told to.
class SyncAheadSteps : public os::SaveSteps {
 public:
  explicit SyncAheadSteps(bool fail) : fail_(fail) {}

  Result<void> sync_data(const os::PosixFile& file) const override {
    ++calls;
    if (fail_) return fail(StorageError::WriteError, os::io_error_text(EIO));
    return os::SaveSteps::sync_data(file);
  }

  mutable std::atomic<int> calls = 0;

 private:
  bool fail_;
};

class VaultReplacementTest : public VaultTest {};

TEST_F(VaultReplacementTest, ALargeImageIsSyncedAheadAndAFailedSyncAheadFailsTheSave) {
  // 17 MiB: one sync ahead is asked for. Each MiB is filled with its number.
  constexpr std::size_t mib = std::size_t{1} << 20;
  std::vector<Bytes> pieces;
  for (std::size_t i = 0; i < 17; ++i) pieces.emplace_back(mib, static_cast<std::uint8_t>(i));
  const std::vector<std::span<const std::uint8_t>> parts(pieces.begin(), pieces.end());
  const os::WriteImage image = [&](os::ImageWriter& out) { return out.write_at(0, parts); };
  const Bytes old_file = {1, 2, 3};

  // The kernel reports a failed write-back to one sync only: the last sync
  // succeeding does not make up for a sync ahead that failed.
  write_bytes(path_, old_file);
  SyncAheadSteps failing(true);
  auto failed = os::replace_vault(path_, failing, image);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError(StorageError::WriteError, "Could not sync file (final position: " +
                                                                   std::to_string(17 * mib) +
                                                                   "): Input/output error"));
  EXPECT_GE(failing.calls, 1);
  EXPECT_EQ(read_bytes(path_), old_file);
  EXPECT_EQ(file_names(dir_), std::vector<std::string>{"v.qolty"});

  SyncAheadSteps syncing(false);
  ASSERT_TRUE(os::replace_vault(path_, syncing, image));
  EXPECT_GE(syncing.calls, 1);
  const Bytes written = read_bytes(path_);
  ASSERT_EQ(written.size(), 17 * mib);
  for (std::size_t i = 0; i < 17; ++i) EXPECT_EQ(written[i * mib + mib - 1], i) << i;
  EXPECT_EQ(file_names(dir_), std::vector<std::string>{"v.qolty"});
}

}  // namespace
}  // namespace vantoro::testing
