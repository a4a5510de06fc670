/*
 * Checks the sealed record format of the write-ahead log. The tests cover a DbWal's encoded size
 * and checksum, sealing and opening under a key derived from the master key and the vault's
 * file_uuid, and the exact error text each failure gives. They also check which operation fields
 * the checksum covers and that operations lacking references are rejected. log_of builds a log
 * whose checksum matches, seal_as_is seals one unchanged so a stale checksum reaches open_wal, and
 * open_error reduces an open to its error text.
 */
#include "wal/wal.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "crypto/keys.hpp"
#include "crypto/seal.hpp"
#include "index/sample_rows.hpp"
#include "record_encoding/codec.hpp"
#include "wal_operations.hpp"

namespace vantoro::wal {
namespace {

using encoding::Bytes;
using testing::delete_of;
using testing::id;
using testing::sample_row;

const crypto::Key master_key = [] {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(0x42);
  return crypto::Key(bytes);
}();
const Uuid file_uuid = id(0xF1);

DbWal log_of(std::vector<WalOperation> operations) {
  DbWal wal{std::move(operations), {}};
  wal.checksum = wal.calculate_checksum();
  return wal;
}

// Seals `wal` exactly as given, a stale checksum included.
Bytes seal_as_is(const DbWal& wal, const Uuid& uuid = file_uuid) {
  // seal_wal fills in the checksum itself (the round trip below seals an empty one and opens), so
  // this seals the encoded record directly under the same WAL key.
  return *crypto::seal_blob(crypto::derive_wal_key(master_key, uuid), encoding::encode_record(wal));
}

std::string open_error(std::span<const std::uint8_t> file) {
  auto wal = open_wal(file, master_key, file_uuid);
  return wal ? "(opened)" : wal.error().display();
}

TEST(WalRecords, EmptyLogIsFortyBytesWithTheDigestOfNothing) {
  DbWal wal = log_of({});
  // Forty bytes: an eight-byte operation count, zero here, then the 32-byte digest.
  EXPECT_EQ(encoding::encode_record(wal).size(), 40u);
  const format::Digest sha256_of_nothing = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4,
                                    0xc8, 0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b,
                                    0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
  EXPECT_EQ(wal.checksum, sha256_of_nothing);
}

TEST(WalRecords, SealAndOpenRoundTripAndEveryWriteUsesAFreshNonce) {
  DbWal wal{{delete_of(1, 1'700'000'000, 5), delete_of(2, -5)}, {}};
  // A Checkpoint with a new reference and a negative timestamp, so other types and times before
  // the epoch round-trip too.
  wal.operations[1].operation_type = WalOperationType::Checkpoint;
  wal.operations[1].new_ref = 7;
  auto first = seal_wal(wal, master_key, file_uuid);
  auto second = seal_wal(wal, master_key, file_uuid);
  ASSERT_TRUE(first && second);
  // Two seals of one log begin with different 12-byte nonces.
  EXPECT_NE(Bytes(first->begin(), first->begin() + 12), Bytes(second->begin(), second->begin() + 12));

  auto opened = open_wal(*first, master_key, file_uuid);
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(opened->operations, wal.operations);
  // The stored checksum is the computed one, though wal's own was left empty.
  EXPECT_EQ(opened->checksum, wal.calculate_checksum());
}

TEST(WalRecords, OpenFailuresCarryTheirTexts) {
  DbWal wal = log_of({delete_of(1, 10)});
  const Bytes sealed = *seal_wal(wal, master_key, file_uuid);
  const std::string auth_failed =
      "Format error: WAL decrypt error: WAL decryption error: Format error: WAL decrypt error: "
      "Decryption error: " + std::string(crypto::aead_failure_text);
  const std::string too_short = "Format error: WAL read error: WAL file too short (missing nonce)";

  EXPECT_EQ(open_error({}), too_short);
  // Below 12 bytes there is no whole nonce; at 12 the length check passes and authentication
  // fails.
  EXPECT_EQ(open_error(std::span(sealed).first(11)), too_short);
  EXPECT_EQ(open_error(std::span(sealed).first(12)), auth_failed);
  // Sealed under another file_uuid's key, it fails just as tampering does.
  EXPECT_EQ(open_error(seal_as_is(log_of({delete_of(1, 10)}), id(0xF2))), auth_failed);
  Bytes flipped = sealed;
  flipped.back() ^= 1;
  EXPECT_EQ(open_error(flipped), auth_failed);

  // Three bytes authenticate but cannot hold the eight-byte count, so decoding reaches end of
  // input.
  EXPECT_EQ(open_error(*crypto::seal_blob(crypto::derive_wal_key(master_key, file_uuid), Bytes{1, 0, 0})),
            "Format error: WAL read error: WAL deserialization error: io error: unexpected end of file");
  Bytes type5 = encoding::encode_record(log_of({delete_of(1, 10)}));
  // Byte 8, just after the count, is the first operation's type; 5 is one past the last variant.
  type5[8] = 5;
  EXPECT_EQ(open_error(*crypto::seal_blob(crypto::derive_wal_key(master_key, file_uuid), type5)),
            "Format error: WAL read error: WAL deserialization error: invalid value: integer `5`, expected "
            "variant index 0 <= i < 5");
}

TEST(WalRecords, ChecksumCoversTypeIdWholeSecondsAndCommittedOnly) {
  struct Case {
    const char* name;
    std::function<void(WalOperation&)> edit;
    bool still_valid;
  };
  // Type, entry id, whole seconds and committed are covered; the references and the nanosecond
  // fraction are not, so editing them keeps the log valid.
  const std::vector<Case> cases = {
      {"timestamp moved by a second", [](WalOperation& op) { op.timestamp.seconds += 1; }, false},
      {"committed set", [](WalOperation& op) { op.committed = true; }, false},
      {"type changed", [](WalOperation& op) { op.operation_type = WalOperationType::Update; }, false},
      {"entry changed", [](WalOperation& op) { op.entry_id = id(9); }, false},
      {"old_ref changed", [](WalOperation& op) { op.old_ref = 1; }, true},
      {"new_ref added", [](WalOperation& op) { op.new_ref = 2; }, true},
      {"fraction changed", [](WalOperation& op) { op.timestamp.nanos = 999; }, true},
  };
  for (const auto& c : cases) {
    DbWal wal = log_of({delete_of(1, 10), delete_of(2, 20)});
    c.edit(wal.operations[1]);
    auto opened = open_wal(seal_as_is(wal), master_key, file_uuid);
    EXPECT_EQ(opened.has_value(), c.still_valid) << c.name;
    if (!c.still_valid) {
      EXPECT_EQ(opened.error().display(), "Format error: WAL read error: Invalid WAL checksum (corrupt file)") << c.name;
    }
  }
}

TEST(WalRecords, AnOperationWithoutReferencesIsCorruptEvenWithARightChecksum) {
  WalOperation op = delete_of(1, 10);
  op.old_ref.reset();
  // log_of gives a right checksum, yet an operation with neither reference is still corrupt.
  EXPECT_EQ(open_error(seal_as_is(log_of({delete_of(2, 5), op}))), "Format error: Corrupted WAL");
}

}  // namespace
}  // namespace vantoro::wal
