/*
 * Exercises PosixFile and the free functions rename_file and sync_directory. Reads and writes go
 * sequentially or at an offset. A failure of a read or write open, or of I/O on the handle,
 * carries the system's error text under ReadError or WriteError by how the file was opened.
 * Failures of open_regular, open_write, create_unique and the free functions compare to a bare
 * errno.
 */
#include "os/posix_file.hpp"

#include "support/temp_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace vantoro::os {
namespace {

namespace fs = std::filesystem;

using PosixFileTest = testing::TempDirTest;

TEST_F(PosixFileTest, WritesThenReadsSequentiallyAndAtOffsets) {
  const fs::path path = dir_ / "a";
  {
    auto file = PosixFile::create(path, 0600);
    ASSERT_TRUE(file);
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(file->write_all(bytes));
    // Overwrites byte 1 with 9, then truncate(5) drops the 6, leaving 1 9 3 4 5 on disk.
    ASSERT_TRUE(file->write_all_at(1, std::vector<std::uint8_t>{9}));
    ASSERT_TRUE(file->truncate(5));
    ASSERT_TRUE(file->sync());
    ASSERT_TRUE(file->close());
  }
  // Mode 0600 must reach the file as owner read and write with nothing else.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto file = PosixFile::open_read(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 5u);
  std::vector<std::uint8_t> two(2);
  ASSERT_TRUE(file->read_exact(two));
  EXPECT_EQ(two, (std::vector<std::uint8_t>{1, 9}));
  // skip(2) from position 2 returns the new position, 4.
  EXPECT_EQ(file->skip(2), 4u);
  EXPECT_EQ(file->position(), 4u);
  // Reads offsets 2 and 3 without moving off position 4.
  ASSERT_TRUE(file->read_exact_at(2, two));
  EXPECT_EQ(two, (std::vector<std::uint8_t>{3, 4}));
  EXPECT_EQ(file->position(), 4u);  // pread leaves the position alone
}

TEST_F(PosixFileTest, ShortReadsFailWithTheEndOfFileText) {
  const fs::path path = dir_ / "short";
  ASSERT_TRUE(PosixFile::create(path, 0600)->write_all(std::vector<std::uint8_t>{7, 7, 7}));
  auto file = PosixFile::open_read(path);
  ASSERT_TRUE(file);
  std::vector<std::uint8_t> four(4);
  EXPECT_EQ(file->read_exact(four).error(), AppError(StorageError::ReadError, "unexpected end of file"));
  EXPECT_EQ(file->read_exact_at(1, four).error(), AppError(StorageError::ReadError, "unexpected end of file"));
  ASSERT_TRUE(file->seek(100));  // past the end is allowed; reading there is not
  EXPECT_FALSE(file->read_exact(four));
  // 2^63 is one past the largest signed 64-bit offset, and the seek reports EINVAL's text.
  EXPECT_EQ(file->seek(std::uint64_t{1} << 63).error(), AppError(StorageError::ReadError, io_error_text(EINVAL)));
}

TEST_F(PosixFileTest, SystemFailuresCarryTheSystemTextAndTheModesKind) {
  // The same ENOENT becomes ReadError for a read open and WriteError for a create.
  EXPECT_EQ(PosixFile::open_read(dir_ / "missing").error(),
            AppError(StorageError::ReadError, io_error_text(ENOENT)));
  EXPECT_EQ(PosixFile::create(dir_ / "no" / "dir", 0600).error(),
            AppError(StorageError::WriteError, io_error_text(ENOENT)));
  // rename_file and sync_directory fail with the errno alone.
  EXPECT_EQ(rename_file(dir_ / "missing", dir_ / "b").error(), ENOENT);
  EXPECT_TRUE(sync_directory(dir_));
  EXPECT_EQ(sync_directory(dir_ / "missing").error(), ENOENT);
}

TEST_F(PosixFileTest, OpenRegularTakesOnlyARegularFileAndNeverWaits) {
  ASSERT_TRUE(PosixFile::create(dir_ / "file", 0600));
  fs::create_symlink(dir_ / "file", dir_ / "link");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "dir");
  // A symbolic link fails with ELOOP, a FIFO with EINVAL and a directory with EISDIR, so only the
  // regular file opens.
  const struct {
    const char* name;
    int error;  // 0: opens
  } cases[] = {{"file", 0}, {"missing", ENOENT}, {"link", ELOOP}, {"fifo", EINVAL}, {"dir", EISDIR}};
  for (const auto& [name, error] : cases) {
    auto file = PosixFile::open_regular(dir_ / name);
    EXPECT_EQ(file ? 0 : file.error(), error) << name;
  }
  EXPECT_EQ(PosixFile::open_write(dir_ / "fifo").error(), ENXIO);  // no reader, and no waiting for one
}

TEST_F(PosixFileTest, CreateUniqueMakesANewOwnerOnlyFileEachTime) {
  // create_unique treats the path as a prefix and rewrites it to the name it made, here "t." plus
  // six characters.
  fs::path first = dir_ / "t.";
  fs::path second = dir_ / "t.";
  ASSERT_TRUE(PosixFile::create_unique(first));
  ASSERT_TRUE(PosixFile::create_unique(second));
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.filename().string().starts_with("t.") && first.filename().string().size() == 8);
  EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::path missing = dir_ / "no" / "t.";
  // A missing directory gives the bare ENOENT.
  EXPECT_EQ(PosixFile::create_unique(missing).error(), ENOENT);
}

TEST_F(PosixFileTest, RenameReplacesTheTarget) {
  ASSERT_TRUE(PosixFile::create(dir_ / "new", 0600)->write_all(std::vector<std::uint8_t>{1}));
  ASSERT_TRUE(PosixFile::create(dir_ / "old", 0600)->write_all(std::vector<std::uint8_t>{2, 2}));
  // The rename replaces old, whose size becomes the 1 byte that new held.
  ASSERT_TRUE(rename_file(dir_ / "new", dir_ / "old"));
  EXPECT_EQ(fs::file_size(dir_ / "old"), 1u);
  EXPECT_FALSE(fs::exists(dir_ / "new"));
}

}  // namespace
}  // namespace vantoro::os
