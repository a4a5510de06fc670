/*
 * Checks that the device id is made on the first load, written as its text and a newline into an
 * owner-only file inside an owner-only directory below XDG_DATA_HOME, and then returned unchanged
 * by later loads and by the lookup, which never creates anything. It also checks that a file
 * holding no id, or a symlink to one, is refused with a read error. SetUp points XDG_DATA_HOME at
 * a fresh temporary directory, and TearDown drops that override before the base class removes the
 * directory.
 */
#include "vault/device_id.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace vantoro::testing {
namespace {

namespace fs = std::filesystem;

class DeviceId : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    data_.emplace("XDG_DATA_HOME", (dir_ / "data").string());
  }
  void TearDown() override {
    data_.reset();
    TempDirTest::TearDown();
  }

  fs::path path() const { return dir_ / "data" / "vantoro" / "device-id"; }

  std::optional<ScopedEnv> data_;
};

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  // The mask keeps only the permission bits, including setuid, setgid and sticky, so 0600 means
  // exactly owner read and write; lstat reports on a symlink itself rather than on its target.
  return status.st_mode & 07777;
}

TEST_F(DeviceId, IsMadeOnceOwnerOnlyAndKept) {
  EXPECT_EQ(vault::find_device_id(), std::nullopt);
  EXPECT_FALSE(fs::exists(dir_ / "data"));
  auto made = vault::load_device_id();
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(read_text(path()), made->to_string() + "\n");
  EXPECT_EQ(mode_of(path()), 0600u);
  EXPECT_EQ(mode_of(path().parent_path()), 0700u);
  EXPECT_EQ(vault::load_device_id().value(), *made);
  EXPECT_EQ(vault::find_device_id(), *made);
  EXPECT_EQ(fs::directory_iterator(path().parent_path())->path(), path()) << "a temporary file was left behind";
}

TEST_F(DeviceId, AFileThatHoldsNoIdOrIsALinkIsNotTaken) {
  fs::create_directories(path().parent_path());
  std::ofstream(path()) << "not an id\n";
  auto garbage = vault::load_device_id();
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), AppError(StorageError::ReadError, path().string() + " holds no device id"));
  EXPECT_EQ(vault::find_device_id(), std::nullopt);

  fs::remove(path());
  std::ofstream(dir_ / "elsewhere") << "01234567-89ab-4def-8123-456789abcdef\n";
  fs::create_symlink(dir_ / "elsewhere", path());
  auto linked = vault::load_device_id();
  ASSERT_FALSE(linked);
  EXPECT_TRUE(linked.error().is(StorageError::ReadError));
}

}  // namespace
}  // namespace vantoro::testing
