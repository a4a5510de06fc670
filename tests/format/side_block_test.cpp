/*
 * Checks each side-block kind in the format's table against `expected_kinds`, paired by position.
 * Sealing a kind's default gives the expected size and a new ciphertext each time, and opening it
 * gives the default back. Short input fails with the kind's own text, and twelve zero bytes fail
 * decryption. A block opens only under its own kind, file UUID and master key, and an undecodable
 * plaintext reports the decoder's message. `block_kinds` builds the seal and open closures once.
 * The later tests round-trip filled tables through `seal_side_block` and `open_side_block`, where
 * the sealed size is the encoded size plus `crypto::min_blob_length`.
 */
#include "format/side_blocks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/keys.hpp"
#include "support/ids.hpp"
#include "support/sealed_side_block.hpp"

namespace vantoro {
namespace {

using crypto::Bytes;
using crypto::Key;
using format::open_side_block;
using testing::seal_side_block;
using format::side_block_of;

// What each kind of side block must do, in file order.
struct Expected {
  std::string_view name;
  // Derives this kind's key from the master key and the file UUID. The tests use it to seal a raw
  // plaintext without the kind's encoder.
  Key (*derive_key)(const Key&, const Uuid&);
  // Exact error text for a block shorter than twelve bytes.
  std::string_view too_short_text;
  std::size_t default_block_size;             // 0: depends on the clock
  std::string_view one_byte_plaintext_error;  // opening a sealed {7}
};

// The two messages a sealed one-byte plaintext {7} can give: either the decoder runs out of input
// after it, or the settings kinds read 7 as a bool and reject it.
constexpr std::string_view eof = "io error: unexpected end of file";
constexpr std::string_view bad_bool = "invalid u8 while decoding bool, expected 0 or 1, found 7";

// Order must match `format::for_each_side_block`, because `block_kinds` pairs the entries by
// index.
constexpr std::array<Expected, format::side_block_count> expected_kinds = {{
    {"journal", crypto::derive_journal_key, "Journal block too short", 60, eof},
    {"shares", crypto::derive_shares_key, "Shares block too short", 44, eof},
    {"stats", crypto::derive_stats_key, "Stats block too short", 0, eof},
    {"folders", crypto::derive_folders_key, "Folders block too short", 36, eof},
    {"backup settings", crypto::derive_backup_settings_key, "Backup settings block too short", 43, bad_bool},
    {"sync settings", crypto::derive_sync_settings_key, "Sync settings block too short", 43, bad_bool},
}};

// One kind of side block from the format's table, driven through the
// generic seal and open with the table's default value.
struct BlockKind : Expected {
  // Seals the default value captured when the list was built.
  std::function<Result<Bytes>(const Key&, const Uuid&)> seal_default;
  // Opens a block; true when it holds the default value.
  std::function<Result<bool>(const Key&, const Uuid&, Bytes)> open_is_default;
};

// Built on the first call and kept as a static, so every test sees the same captured defaults.
const std::vector<BlockKind>& block_kinds() {
  static const std::vector<BlockKind> kinds = [] {
    std::vector<BlockKind> all;
    // Kinds are visited in table order. `all.size()` before each push is the kind's index into
    // `expected_kinds`, and `at` throws if more kinds arrive than `side_block_count`.
    format::for_each_side_block([&](const auto& kind) {
      // Made once and captured by both closures, so sealing and comparing use the very same value
      // even where a later default could differ.
      auto fresh = kind.make_default();
      all.push_back({expected_kinds.at(all.size()),
                     [&kind, fresh](const Key& key, const Uuid& file) { return seal_side_block(kind, key, file, fresh); },
                     [&kind, fresh](const Key& key, const Uuid& file, Bytes block) -> Result<bool> {
                       // A failed open passes its error through unchanged. A successful one yields
                       // true only when the decoded table equals the captured default.
                       auto table = open_side_block(kind, key, file, block);
                       if (!table) return std::unexpected(table.error());
                       return *table == fresh;
                     }});
    });
    return all;
  }();
  return kinds;
}

// Every block here is sealed for this UUID. Opening under `id(0xF2)` instead must fail.
const Uuid file_uuid = testing::id(0xF1);

TEST(SideBlocks, DefaultTablesSealToTheirSizeAndOpenToTheDefault) {
  for (const BlockKind& kind : block_kinds()) {
    SCOPED_TRACE(kind.name);
    auto block = kind.seal_default(testing::master_key(), file_uuid);
    ASSERT_TRUE(block);
    // A zero size in the table skips this check for the kind whose sealed size varies.
    if (kind.default_block_size != 0) {
      EXPECT_EQ(block->size(), kind.default_block_size);
    }
    auto again = kind.seal_default(testing::master_key(), file_uuid);
    EXPECT_NE(*again, *block);  // a fresh nonce every time
    auto opened = kind.open_is_default(testing::master_key(), file_uuid, *block);
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_TRUE(*opened);
  }
}

TEST(SideBlocks, UnderTwelveBytesIsTooShortAndTwelveFailsTheAeadOpen) {
  for (const BlockKind& kind : block_kinds()) {
    SCOPED_TRACE(kind.name);
    // Lengths 0 and 11 are the edges below twelve. They are rejected as DeserializationError
    // before any decryption is tried.
    for (std::size_t length : {0, 11}) {
      auto opened = kind.open_is_default(testing::master_key(), file_uuid, Bytes(length, 0));
      ASSERT_FALSE(opened);
      EXPECT_TRUE(opened.error().is(FormatError::DeserializationError));
      EXPECT_EQ(opened.error().text(), kind.too_short_text);
    }
    // Twelve bytes pass the length check, so the all-zero block reaches the AEAD open and fails
    // there.
    auto opened = kind.open_is_default(testing::master_key(), file_uuid, Bytes(12, 0));
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is(CryptoError::DecryptionError));
  }
}

TEST(SideBlocks, ABlockOpensOnlyUnderItsOwnKeyFileAndMasterKey) {
  const auto& kinds = block_kinds();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(kinds[i].name);
    auto block = kinds[i].seal_default(testing::master_key(), file_uuid);
    ASSERT_TRUE(block);
    // The next kind in the list, wrapping from the last back to the first. Its open must fail to
    // decrypt this block.
    const BlockKind& other_kind = kinds[(i + 1) % kinds.size()];
    // Three opens that each change one input: the kind, the file UUID, or the master key.
    for (auto opened : {other_kind.open_is_default(testing::master_key(), file_uuid, *block),
                        kinds[i].open_is_default(testing::master_key(), testing::id(0xF2), *block),
                        kinds[i].open_is_default(testing::master_key(8), file_uuid, *block)}) {
      ASSERT_FALSE(opened);
      EXPECT_TRUE(opened.error().is(CryptoError::DecryptionError));
    }
    // Flipping a bit of the last byte must make the open fail. Only the failure is asserted, not
    // its kind.
    Bytes flipped = *block;
    flipped.back() ^= 1;
    EXPECT_FALSE(kinds[i].open_is_default(testing::master_key(), file_uuid, flipped));
  }
}

TEST(SideBlocks, UndecodablePlaintextGivesTheDecodersMessage) {
  for (const BlockKind& kind : block_kinds()) {
    SCOPED_TRACE(kind.name);
    const std::uint8_t plaintext[] = {7};
    // Sealed with the kind's own key, so decryption succeeds and only decoding the one byte 7
    // fails.
    auto block = crypto::seal_blob(kind.derive_key(testing::master_key(), file_uuid), plaintext);
    ASSERT_TRUE(block);
    auto opened = kind.open_is_default(testing::master_key(), file_uuid, *block);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is(FormatError::DeserializationError));
    EXPECT_EQ(opened.error().text(), kind.one_byte_plaintext_error);
  }
}

// Dereferences the parse without a check, so it is only for literals that parse.
DateTime at(std::string_view text) { return *DateTime::parse_rfc3339(text); }

// Seals `table` in its kind of block, opens it and expects it back.
template <class T>
void expect_block_round_trip(const T& table) {
  auto block = seal_side_block(side_block_of<T>, testing::master_key(), file_uuid, table);
  ASSERT_TRUE(block);
  // The sealed size is predictable: the table's encoded size plus the fixed overhead
  // `crypto::min_blob_length`.
  EXPECT_EQ(block->size(), encoding::encoded_size(table) + crypto::min_blob_length);
  auto opened = open_side_block(side_block_of<T>, testing::master_key(), file_uuid, *block);
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(*opened, table);
}

TEST(SideBlocks, FilledJournalComesBack) {
  history::HistoryJournal journal;
  history::EntryVersionRecord record;
  record.meta = {.version_id = testing::id(2), .parent_version_id = testing::id(1), .entry_id = testing::id(3),
                 .op = history::EntryOpKind::Delete, .device_id = testing::id(4), .lamport = 42,
                 .timestamp = at("2026-10-05T10:46:41.000999Z"), .content_hash = {9}, .note = "edit", .reserved = {}};
  // A 40-byte snapshot gives the record a non-empty byte field to carry.
  record.encrypted_snapshot = Bytes(40, 0x5A);
  journal.add_version(record);
  expect_block_round_trip(journal);
}

TEST(SideBlocks, SharesComeBackAsStoredWhateverTheirPermissions) {
  share::ShareTable shares;
  shares.recipients = {{testing::id(1), {1, 2, 3}}, {testing::id(1), {}}};  // duplicates are kept
  // Permission 0xFF is stored and must come back as it is.
  shares.envelopes = {{testing::id(2), testing::id(3), Bytes{0xDE, 0xAD}, testing::id(4), at("2026-09-30T05:59:33.000000001Z"),
                       share::SharePerm{0xFF}}};
  // Fixed encoded size of an empty recipient.
  EXPECT_EQ(encoding::encoded_size(share::ShareRecipient{}), 56u);
  expect_block_round_trip(shares);
}

TEST(SideBlocks, FoldersComeBackWithDanglingParents) {
  folders::FoldersTable table;
  table[testing::id(1)] = {testing::id(1), "Banque & impôts", std::nullopt, at("2026-05-25T06:18:54Z"),
                        at("2026-11-21T06:02:21.120Z")};
  // Parent 0x85 is not in the table. The round trip keeps the dangling reference.
  table[testing::id(2)] = {testing::id(2), "orphan", testing::id(0x85), at("2026-10-22T06:19:43.123456789Z"),
                        at("2026-12-06T06:14:31Z")};
  expect_block_round_trip(table);
}

TEST(SideBlocks, StatsComeBackWithTheirCountsFloatAndHistogram) {
  stats::StatsAggregate stats;
  stats.updated_at = at("2026-12-08T06:33:05.000999Z");
  // Three `by_type` items, which account for 24 of the expected encoded bytes.
  stats.by_type = {{EntryType::Password, 13}, {EntryType::Note, 3}, {EntryType::WiFi, 2}};
  // 12.5 is exact in a float, so equality after the round trip is exact too.
  stats.avg_pw_age_days = 12.5F;
  stats.age_histogram = {1, 2, 3, 4, 5, 6, 7, 8};
  stats.total_entries = 20;
  // the timestamp text, then 64 fixed bytes and 8 per by_type item
  EXPECT_EQ(encoding::encoded_size(stats), 8 + 27 + 64 + 24u);
  expect_block_round_trip(stats);
}

TEST(SideBlocks, BackupSettingsSizesWithAndWithoutALocation) {
  mvc::VaultBackupSettings settings{.auto_backup = false, .backup_interval = 168, .max_backups = 5,
                                    .backup_location = "0123456789", .encrypt_backups = true};
  // The default encodes to 15 bytes. The filled value with a ten-character location encodes to 33,
  // 18 more.
  EXPECT_EQ(encoding::encoded_size(mvc::VaultBackupSettings{}), 15u);
  EXPECT_EQ(encoding::encoded_size(settings), 33u);
  expect_block_round_trip(settings);
}

}  // namespace
}  // namespace vantoro
