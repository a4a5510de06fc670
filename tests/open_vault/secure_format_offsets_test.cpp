/*
 * Tests the secure vault format's re-layout and its permanent deletion on vault files written to a
 * temporary directory. The RelayoutTest cases build or write vaults, call recalculate_offsets, and
 * then check where each index row was placed. They also check which failures stop a later
 * save_vault_impl without changing the file. The PermanentDeletionTest cases read the write-ahead
 * log back with the vault's own master key and file uuid, to check what a deletion logs before it
 * drops the row and its cached payload. The helpers packing_start and without_layout give the
 * expected start offset and rows with their layout fields cleared.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/checksum.hpp"
#include "crypto/seal.hpp"
#include "format/preamble.hpp"
#include "support/sample_entries.hpp"
#include "vault_test.hpp"

namespace vantoro::testing {
namespace {

using format::IndexEntry;

// Sets the creation time in whole seconds on a copy, so each test fixes the creation order the
// re-layout follows.
Entry created_at(Entry entry, std::int64_t seconds) {
  entry.created_at = DateTime{.seconds = seconds, .nanos = 0};
  return entry;
}

// The index end the re-layout packs from.
std::uint64_t packing_start(const open_vault::SecureVaultFormat& vault) {
  // The header is encrypted only to learn its size; the index adds its serialized size plus
  // crypto::min_blob_length to find where packing begins.
  const auto header = format::encrypt_header(vault.header(), vault.keys());
  return format::index_end(vault.header(), header->size(), vault.index().serialize().size() + crypto::min_blob_length);
}

// A row with what the re-layout may change set aside.
format::IndexEntry without_layout(format::IndexEntry row) {
  // Offset, length and checksum are cleared so that two rows compare equal when only their
  // placement differs.
  row.offset = 0;
  row.length = 0;
  row.checksum = {};
  return row;
}

class RelayoutTest : public VaultTest {};

TEST_F(RelayoutTest, PacksPayloadsFromTheIndexEndInCreationOrder) {
  VaultBuilder builder(vault_password);
  // Stored in the order a, b, c, d; created b, then d and c at the same time
  // (ids in seed order), then a.
  const Entry a = created_at(sample_entry(EntryType::Document, 4), 4'000);
  const Entry b = created_at(sample_entry(EntryType::Password, 1), 1'000);
  const Entry c = created_at(sample_entry(EntryType::Note, 3), 2'000);
  const Entry d = created_at(sample_entry(EntryType::WiFi, 2), 2'000);
  builder.add(a).add(b).add(c).add(d);
  auto vault = open_built(builder);
  // A Document row keeps its stored checksum, whatever its payload hashes to.
  format::IndexEntry document = *vault->index().find(a.id);
  // A checksum no payload hashes to, so the loop below can show that the Document's row keeps it
  // through the re-layout.
  document.checksum.fill(0xd0);
  ASSERT_TRUE(vault->index().update_entry(a.id, document));
  const auto before = vault->index().entries();

  ASSERT_TRUE(vault->recalculate_offsets());

  // Expected offsets start at the index end and grow by each row's length, so rows must be
  // contiguous, with d starting where b's bytes end.
  std::uint64_t offset = packing_start(*vault);
  // Creation times 1000, 2000, 2000, 4000 give b, d, c, a; d comes before c at the equal time
  // because its seed is 2 and c's is 3.
  for (const Uuid& id : {b.id, d.id, c.id, a.id}) {
    const format::IndexEntry& row = *vault->index().find(id);
    const auto& payload = vault->entry_cache().at(id);
    EXPECT_EQ(row.offset, offset) << id.to_string();
    EXPECT_EQ(row.length, payload.size());
    EXPECT_EQ(without_layout(row), without_layout(*before.find(id)));
    const auto expected_checksum = id == a.id ? document.checksum : crypto::calculate_checksum(payload);
    EXPECT_EQ(row.checksum, expected_checksum);
    offset += row.length;
  }
  // The stored index checksum must equal a fresh computation, so the re-layout refreshed it after
  // moving rows.
  EXPECT_EQ(vault->index().checksum(), vault->index().calculate_checksum());
  EXPECT_TRUE(vault->index().validate());
}

TEST_F(RelayoutTest, APayloadThatIsNotItsEntrysKeepsItsLengthAndFailsTheSaveWithoutTouchingTheFile) {
  const Entry note = created_at(sample_entry(EntryType::Note, 1), 1'000);
  const Entry lost = created_at(sample_entry(EntryType::Document, 2), 2'000);
  auto vault = open_written({note, lost});
  // Documents are read when needed: one byte of this one's record goes bad
  // on the disk, while the file keeps its size and times.
  const format::IndexEntry old_row = *vault->index().find(lost.id);
  // The flip lands mid-record, so only reading the record, not the file's metadata, can reveal the
  // damage.
  flip_byte_keeping_times(path_, old_row.offset + old_row.length / 2);
  const auto stored = read_bytes(path_);

  // The re-layout still succeeds: the damaged Document is placed right after the note, keeps its
  // old length, and has no cached payload.
  ASSERT_TRUE(vault->recalculate_offsets());
  const format::IndexEntry& row = *vault->index().find(lost.id);
  EXPECT_EQ(row.offset, vault->index().find(note.id)->offset + vault->index().find(note.id)->length);
  EXPECT_EQ(row.length, old_row.length);
  EXPECT_FALSE(vault->entry_cache().contains(lost.id));

  // With no ciphertext for that entry, the save fails, the file's bytes stay as before and only
  // the vault and its lock remain in the directory.
  auto saved = vault->save_vault_impl();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().display(), "Storage error: Write error: Missing ciphertext for entry " + lost.id.to_string() +
                                         " after truncate (cache not preloaded)");
  EXPECT_EQ(read_bytes(path_), stored);
  EXPECT_EQ(file_names(dir_), (std::vector<std::string>{"v.qolty", "v.qolty.lock"}));
}

TEST_F(RelayoutTest, EmptyPayloadBeforeOthersFailsAndKeepsEveryRow) {
  VaultBuilder builder(vault_password);
  const Entry first = created_at(sample_entry(EntryType::Note, 1), 1'000);
  const Entry empty = created_at(sample_entry(EntryType::Note, 2), 2'000);
  const Entry last = created_at(sample_entry(EntryType::Note, 3), 3'000);
  // The middle entry is sealed as empty bytes, so it takes up no length in the packed layout.
  builder.add(first).add(BuilderEntry{.entry = empty, .sealed = encoding::Bytes{}, .offset = 1}).add(last);
  auto vault = open_built(builder);
  const auto stored = read_bytes(path_);
  const auto rows = vault->index().entries();
  // With zero length, the empty row would start at the same offset as the last one, right after
  // the first payload; the error carries that offset.
  const std::uint64_t shared = packing_start(*vault) + vault->entry_cache().at(first.id).size();

  auto laid_out = vault->recalculate_offsets();
  ASSERT_FALSE(laid_out);
  EXPECT_EQ(laid_out.error(), AppError(FormatError::InvalidOffset, shared));
  // Had the index kept only the rows placed so far, the next save would have
  // written a vault without the last entry.
  EXPECT_EQ(vault->index().entries(), rows);
  EXPECT_TRUE(vault->index().validate());

  // The save hits the same layout error and writes nothing.
  EXPECT_EQ(vault->save_vault_impl().error(), laid_out.error());
  EXPECT_EQ(read_bytes(path_), stored);
}

TEST_F(RelayoutTest, EmptyVaultOnlyMeasures) {
  // With no rows, the re-layout only measures the index end and has nothing to place.
  auto vault = open_written({});
  ASSERT_TRUE(vault->recalculate_offsets());
  EXPECT_TRUE(vault->index().empty());
}

class PermanentDeletionTest : public VaultTest {
 protected:
  // A failed log read is recorded as a test failure and yields no operations.
  std::vector<wal::WalOperation> logged(const open_vault::SecureVaultFormat& vault) {
    auto wal = wal::WalService::read_wal_internal(vault.wal_service()->wal_path(),
                                                       vault.keys().master_key()->get(), vault.header().file_uuid);
    EXPECT_TRUE(wal);
    return *wal ? (**wal).operations : std::vector<wal::WalOperation>{};
  }
};

TEST_F(PermanentDeletionTest, LogsFirstThenForgetsTheRowAndItsPayload) {
  const Entry kept = sample_entry(EntryType::Note, 1);
  const Entry gone = sample_entry(EntryType::Password, 2);
  const Entry refused = sample_entry(EntryType::WiFi, 3);
  auto vault = open_written({kept, gone, refused});
  const auto wal_path = vault->wal_service()->wal_path();
  const std::uint32_t count = vault->header().entry_count;

  // An id without a row: nothing logged, no row touched, the count still drops.
  const DateTime start = DateTime::now();
  // Deleting the nil id, which has no row, still lowers entry_count and moves updated_at past the
  // time taken just before the call.
  ASSERT_TRUE(vault->permanently_delete_entry(Uuid{}));
  EXPECT_FALSE(std::filesystem::exists(wal_path));
  EXPECT_EQ(vault->index().size(), 3u);
  EXPECT_EQ(vault->header().entry_count, count - 1);
  EXPECT_GE(vault->header().updated_at, start);

  // The offset is read before deletion because the logged operation must carry it as old_ref.
  const std::uint64_t offset = vault->index().find(gone.id)->offset;
  ASSERT_TRUE(vault->permanently_delete_entry(gone.id));
  const auto operations = logged(*vault);
  ASSERT_EQ(operations.size(), 1u);
  EXPECT_EQ(operations[0].operation_type, wal::WalOperationType::Delete);
  EXPECT_EQ(operations[0].entry_id, gone.id);
  EXPECT_EQ(operations[0].old_ref, offset);
  EXPECT_EQ(operations[0].new_ref, std::nullopt);
  // The operation stays uncommitted in the log while the row, its cached payload and one more
  // count are already gone.
  EXPECT_FALSE(operations[0].committed);
  EXPECT_FALSE(vault->index().contains(gone.id));
  EXPECT_FALSE(vault->entry_cache().contains(gone.id));
  EXPECT_EQ(vault->index().checksum(), vault->index().calculate_checksum());
  EXPECT_EQ(vault->header().entry_count, count - 2);

  // A log that cannot be read refuses the deletion and changes nothing.
  write_bytes(wal_path, {1, 2, 3});
  // A copy of the header, to show that the refused deletion leaves every header field as it was.
  const auto header = vault->header();
  auto refused_delete = vault->permanently_delete_entry(refused.id);
  ASSERT_FALSE(refused_delete);
  EXPECT_EQ(refused_delete.error().display(),
            "Format error: WAL write error: Critical error writing WAL: " +
                AppError(FormatError::WalReadError, "WAL file too short (missing nonce)").display());
  EXPECT_TRUE(vault->index().contains(refused.id));
  EXPECT_TRUE(vault->entry_cache().contains(refused.id));
  EXPECT_EQ(vault->header(), header);

  // At a count of zero, a deletion leaves it at zero rather than wrapping the unsigned count.
  vault->header().entry_count = 0;
  ASSERT_TRUE(vault->permanently_delete_entry(Uuid{}));
  EXPECT_EQ(vault->header().entry_count, 0u);
}

}  // namespace
}  // namespace vantoro::testing
