/*
 * Tests that SecureFileManager::create makes a private "quorvel" directory under TMPDIR, owns it,
 * and removes it with its contents when the manager is destroyed. It also tests what happens when
 * something already sits at that path: the manager either refuses it with CreateError or, when it
 * is the user's own mode-0700 directory, uses it without owning or removing it. The fixture points
 * TMPDIR at the per-test directory and restores it before that directory is deleted. A
 * parameterised suite plants each kind of object in advance, and a root-only test gives the
 * directory to another owner.
 */
#include "storage/secure_file_manager.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"
#include "support/scoped_env.hpp"

namespace vantoro::storage {
namespace {

namespace fs = std::filesystem;

// TMPDIR points into the test's own directory, so "quorvel" is dir_/quorvel.
class SecureFileManagerTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // TMPDIR is set only after the base SetUp has made dir_, so the "quorvel" path that create()
    // resolves lands inside this test's directory.
    tmpdir_.emplace("TMPDIR", dir_.string());
    quorvel_ = dir_ / "quorvel";
  }
  void TearDown() override {
    // TMPDIR is restored before the base TearDown deletes dir_, which is the reverse of SetUp's
    // order.
    tmpdir_.reset();
    TempDirTest::TearDown();
  }

  // Held in an optional so the ScopedEnv can be built once dir_ is known and destroyed at a chosen
  // point in TearDown.
  std::optional<testing::ScopedEnv> tmpdir_;
  fs::path quorvel_;
};

TEST_F(SecureFileManagerTest, MakesAPrivateDirectoryAndRemovesItAtRelease) {
  {
    auto manager = SecureFileManager::create();
    ASSERT_TRUE(manager) << manager.error().display();
    EXPECT_EQ(manager->temp_dir(), quorvel_);
    EXPECT_TRUE(manager->owns_directory());
    struct stat made{};
    ASSERT_EQ(::lstat(quorvel_.c_str(), &made), 0);
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    // Masking with 07777 keeps the setuid, setgid and sticky bits as well as the permissions, so
    // only exactly 0700 passes.
    EXPECT_EQ(made.st_mode & 07777, 0700u);
    // Leaving a file inside checks that release removes a directory that is not empty.
    std::ofstream(quorvel_ / "scratch") << "x";
  }
  // Checked after the scope ends, so it is the manager's destructor that must have removed the
  // directory.
  EXPECT_FALSE(fs::exists(quorvel_));
}

// Whatever was at the path before is never removed, nor anything in it.
struct Planted {
  std::string name;
  // plant receives the quorvel path and a sibling directory holding "victim", so the link cases
  // can point outside quorvel.
  std::function<void(const fs::path& quorvel, const fs::path& elsewhere)> plant;
  bool usable;  // an own private directory is taken over (but still not removed)
};

class PlantedTempPath : public SecureFileManagerTest, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedTempPath, IsUsedOnlyWhenSafeAndNeverRemoved) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "victim") << "keep";
  GetParam().plant(quorvel_, elsewhere);
  // symlink_status records a link as a link rather than as its target, so the comparison below
  // catches a link that was replaced or followed.
  const auto before = fs::symlink_status(quorvel_).type();
  {
    auto manager = SecureFileManager::create();
    EXPECT_EQ(manager.has_value(), GetParam().usable);
    if (manager) {
      // Even a usable directory is not owned, so the manager's release leaves it in place.
      EXPECT_FALSE(manager->owns_directory());
    } else {
      EXPECT_TRUE(manager.error().is(StorageError::CreateError));
    }
  }
  (void)SecureFileManager::without_directory();
  // The planted object keeps its type after both create() and without_directory().
  EXPECT_EQ(fs::symlink_status(quorvel_).type(), before);
  EXPECT_TRUE(fs::exists(elsewhere / "victim"));
  // Only the directory cases planted "inside" through make_dir, and it must survive.
  if (fs::is_directory(fs::symlink_status(quorvel_))) {
    EXPECT_TRUE(fs::exists(quorvel_ / "inside"));
  }
}

// fs::permissions replaces the mode outright, and the "inside" file is written afterwards, while
// the owner can still write to the directory.
void make_dir(const fs::path& path, fs::perms mode) {
  fs::create_directory(path);
  fs::permissions(path, mode);
  std::ofstream(path / "inside") << "keep";
}

// Each case's name becomes its test name; only own_private_directory is expected to be usable.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedTempPath,
    ::testing::Values(
        Planted{"regular_file", [](const fs::path& q, const fs::path&) { std::ofstream(q) << "a user's file"; }, false},
        Planted{"link_to_directory", [](const fs::path& q, const fs::path& e) { fs::create_directory_symlink(e, q); },
                false},
        Planted{"dangling_link", [](const fs::path& q, const fs::path& e) { fs::create_symlink(e / "none", q); },
                false},
        Planted{"open_directory",
                [](const fs::path& q, const fs::path&) { make_dir(q, fs::perms::all); }, false},
        Planted{"own_private_directory",
                [](const fs::path& q, const fs::path&) { make_dir(q, fs::perms::owner_all); }, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(SecureFileManagerTest, ForeignDirectoryIsRefusedAndKept) {
  // chown to another uid needs root, so the test is skipped for other users.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
  make_dir(quorvel_, fs::perms::owner_all);
  // Gives a directory that would otherwise pass the mode check to an owner other than the running
  // user.
  ASSERT_EQ(::chown(quorvel_.c_str(), 4242, 4242), 0);
  {
    auto manager = SecureFileManager::create();
    ASSERT_FALSE(manager);
    // The message chains the storage error, the create error and the system reason.
    EXPECT_EQ(manager.error().display(), "Storage error: File create error: Permission denied");
  }
  EXPECT_TRUE(fs::exists(quorvel_ / "inside"));
}

}  // namespace
}  // namespace vantoro::storage
