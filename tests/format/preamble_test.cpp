/*
 * Checks the preamble codec: encode_preamble's exact bytes, preamble_size and index_end computing
 * the same offsets without encoding anything, and walk_preamble or PreambleWalk reading the fields
 * back from a file made by TempDirTest's write, stopping at the first field that fails.
 */
#include "format/preamble.hpp"

#include <vector>

#include "support/temp_dir.hpp"

namespace vantoro::format {
namespace {

using Bytes = std::vector<std::uint8_t>;
using PreambleTest = testing::TempDirTest;

// Salt and file_uuid are fixed runs of 0xAA and 0xBB so expected layouts can be written out byte
// by byte; only the recovery material varies between calls.
SecureHeader header_with(std::optional<Salt> recovery_salt, std::optional<Bytes> wrapped) {
  SecureHeader header;
  header.format_version = 4;
  header.salt.fill(0xAA);
  header.file_uuid.bytes.fill(0xBB);
  header.recovery_salt = recovery_salt;
  header.master_key_wrapped_with_recovery = std::move(wrapped);
  return header;
}

TEST(EncodePreamble, LaysOutTheHeadersValues) {
  Salt recovery;
  recovery.fill(0xCC);
  const auto header = header_with(recovery, Bytes{1, 2, 3});
  auto bytes = encode_preamble(header);
  ASSERT_TRUE(bytes);

  // Worked layout: the magic and a little-endian u16 version make 6 bytes, salt and uuid reach 54,
  // a flag and the recovery salt reach 87, then a flag, a u32 length of 3 and 3 key bytes end at
  // 95.
  Bytes expected = {'Q', 'O', 'L', 'T', 4, 0};
  expected.insert(expected.end(), 32, 0xAA);
  expected.insert(expected.end(), 16, 0xBB);
  expected.push_back(1);
  expected.insert(expected.end(), 32, 0xCC);
  expected.insert(expected.end(), {1, 3, 0, 0, 0, 1, 2, 3});
  EXPECT_EQ(*bytes, expected);
  EXPECT_EQ(preamble_size(header), 95u);
  // Two regions follow the preamble, each an 8-byte length and then its bytes: 95 + 18 + 28 = 141.
  EXPECT_EQ(index_end(header, 10, 20), 95u + 8 + 10 + 8 + 20);
}

TEST(EncodePreamble, RecoverySectionSizes) {
  Salt recovery{};
  struct Case {
    SecureHeader header;
    std::uint64_t size;
  };
  // 55 is the bare preamble with flag 0; a recovery salt adds 33 (88); an empty wrapped key adds
  // its 4-byte length (92); 7 key bytes then make 99.
  const std::vector<Case> cases = {
      {header_with(std::nullopt, std::nullopt), 55},
      {header_with(std::nullopt, Bytes(5)), 55},  // a wrapped key needs a recovery salt in front
      {header_with(recovery, std::nullopt), 88},
      {header_with(recovery, Bytes{}), 92},
      {header_with(recovery, Bytes(7)), 99},
  };
  for (const auto& c : cases) {
    auto bytes = encode_preamble(c.header);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), c.size);
    EXPECT_EQ(preamble_size(c.header), c.size);
    EXPECT_EQ(index_end(c.header, 0, 0), c.size + 16);  // 70 + recovery section when both regions are empty
  }
}

// The message shows max_wrapped_key_size + 1 is 1048577, so a key of exactly max_wrapped_key_size
// bytes is the largest size accepted.
TEST(EncodePreamble, RefusesAWrappedKeyNoReaderWouldAcceptBack) {
  Salt recovery{};
  EXPECT_TRUE(encode_preamble(header_with(recovery, Bytes(max_wrapped_key_size))));
  EXPECT_EQ(encode_preamble(header_with(recovery, Bytes(max_wrapped_key_size + 1))).error(),
            AppError(FormatError::SerializationError, "Invalid wrapped_key size: 1048577 bytes (max 1MB)"));
}

TEST_F(PreambleTest, WalkReadsBackWhatTheWriterWrote) {
  Salt recovery;
  recovery.fill(0xCC);
  for (const auto& header : {header_with(std::nullopt, std::nullopt), header_with(recovery, std::nullopt),
                             header_with(recovery, Bytes{9, 9})}) {
    auto bytes = *encode_preamble(header);
    // A u64 header size of 5 follows the preamble, so header_size_at must equal preamble_size, the
    // offset where that field starts.
    bytes.insert(bytes.end(), {5, 0, 0, 0, 0, 0, 0, 0});
    auto file = os::PosixFile::open_read(write(bytes));
    ASSERT_TRUE(file);
    const auto walked = walk_preamble(*file, bytes.size(), {.read_wrapped_key = true});
    ASSERT_FALSE(walked.error) << walked.error->display();
    EXPECT_EQ(walked.reached, PreambleField::HeaderSize);
    const PreambleLayout& layout = walked.layout;
    EXPECT_EQ(layout.version, 4);
    EXPECT_EQ(layout.salt, header.salt);
    EXPECT_EQ(layout.file_uuid, header.file_uuid);
    EXPECT_EQ(layout.recovery_salt, header.recovery_salt);
    EXPECT_EQ(layout.wrapped_key, header.master_key_wrapped_with_recovery);
    EXPECT_EQ(layout.header_size_at, preamble_size(header));
    EXPECT_EQ(layout.header_size, 5u);
  }
}

TEST_F(PreambleTest, MagicAndVersionChecks) {
  struct Case {
    Bytes bytes;
    AppError error;
  };
  const std::vector<Case> cases = {
      {{'Q', 'O', 'L', 'X', 4, 0}, AppError(FormatError::InvalidMagicNumber)},
      {{'Q', 'O', 'L', 'T', 3, 0}, AppError(FormatError::UnsupportedVersion, std::uint16_t{3})},
      {{'Q', 'O', 'L', 'T', 5, 0}, AppError(FormatError::UnsupportedVersion, std::uint16_t{5})},
      {{'Q', 'O', 'L', 'T', 4}, AppError(StorageError::ReadError, "unexpected end of file")},
  };
  for (const auto& c : cases) {
    auto file = os::PosixFile::open_read(write(c.bytes));
    PreambleWalk walk(*file);
    auto checked = walk.read_magic();
    // The version is checked only after a good magic, so each case reports its first failing
    // check; the five-byte case ends inside the version and fails as a read error.
    if (checked) checked = walk.read_supported_version();
    EXPECT_EQ(checked.error(), c.error);
  }
  // The field itself is read as stored; the check is the walk's.
  const Bytes version5 = {'Q', 'O', 'L', 'T', 5, 0};
  auto file = os::PosixFile::open_read(write(version5));
  PreambleWalk walk(*file);
  ASSERT_TRUE(walk.read_magic());
  EXPECT_EQ(walk.read_version(), 5);
  auto again = os::PosixFile::open_read(write(version5));
  const auto walked = walk_preamble(*again, version5.size(), {});
  EXPECT_EQ(walked.reached, PreambleField::Version);
  EXPECT_EQ(walked.error, AppError(FormatError::UnsupportedVersion, std::uint16_t{5}));
}

TEST_F(PreambleTest, OnlyAFlagOfExactlyOneMeansPresent) {
  Bytes bytes = *encode_preamble(header_with(std::nullopt, std::nullopt));
  // This last byte is the recovery-salt flag; with 2 and 40 padding bytes a salt could still be
  // read, so only the flag check keeps header_size_at at 55.
  bytes.back() = 2;
  bytes.insert(bytes.end(), 40, 0);
  auto file = os::PosixFile::open_read(write(bytes));
  const auto walked = walk_preamble(*file, bytes.size(), {});
  ASSERT_FALSE(walked.error);
  EXPECT_FALSE(walked.layout.recovery_salt);
  EXPECT_EQ(walked.layout.header_size_at, 55u);
}

}  // namespace
}  // namespace vantoro::format
