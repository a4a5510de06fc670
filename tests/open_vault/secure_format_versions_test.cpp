/*
 * Tests commit_version and get_version_snapshot on an open vault: how versions chain through their
 * parent ids and the SyncMeta lamport counter, how index rows follow delete and restore, and how
 * reads of a stored snapshot can fail. VersionTest::open_vault writes one shared vault file and
 * opens it with the counter at 41, so every test expects the next commit to be numbered 42.
 * reseal_snapshot swaps a stored snapshot for chosen plaintext, letting a test feed the decoder
 * JSON, malformed bytes or truncated data.
 */
#include <gtest/gtest.h>

#include "crypto/checksum.hpp"
#include "crypto/keys.hpp"
#include "crypto/seal.hpp"
#include "support/sample_entries.hpp"
#include "vault_test.hpp"

namespace vantoro::testing {
namespace {

using history::EntryOpKind;

// Shared entries; the vault file built from them holds one Create version for each.
const Entry note = sample_entry(EntryType::Note, 1);
const Entry other = sample_entry(EntryType::Note, 2);
const Entry document = sample_entry(EntryType::Document, 3);

class VersionTest : public VaultTest {
 protected:
  // A vault holding `note`, `other` and `document`, each with the Create
  // version it was added with, open with its SyncMeta counter at 41. One
  // file for every test.
  std::unique_ptr<open_vault::SecureVaultFormat> open_vault() {
    // A function-local static, so the file is built once per process and written anew for each
    // test.
    static const std::vector<std::uint8_t> file = facade_vault_file(vault_password, {note, other, document});
    write_bytes(path_, file);
    auto vault = open_file();
    // Set to 41, so the first commit in a test gets lamport 42.
    vault->header().sync_meta->lamport = 41;
    return vault;
  }

  // Replaces a stored snapshot with `plaintext` sealed under the version's key.
  static void reseal_snapshot(open_vault::SecureVaultFormat& vault, const Uuid& entry_id, const Uuid& version_id,
                              std::span<const std::uint8_t> plaintext) {
    // The key depends on the entry id and the version id, so a snapshot read under another entry's
    // id cannot be decrypted.
    const auto key = crypto::derive_entry_version_key(vault.keys().master_key()->get(), entry_id, version_id);
    vault.tables().journal->version_records.at(version_id).encrypted_snapshot = *crypto::seal_blob(key, plaintext);
  }
};

TEST_F(VersionTest, CommitsChainTheirParentsCountersAndIndexRow) {
  auto vault = open_vault();
  const auto row_before = *vault->index().find(note.id);
  ASSERT_TRUE(row_before.head_version_id);

  auto first = vault->commit_version(note, EntryOpKind::Update, device, "made");
  ASSERT_TRUE(first) << first.error().display();
  auto second = vault->commit_version(note, EntryOpKind::Update, device, std::nullopt);
  ASSERT_TRUE(second);

  const auto& journal = *vault->tables().journal;
  const auto& meta = journal.version_records.at(*second).meta;
  // The first commit's parent is the row's earlier head, the Create version.
  EXPECT_EQ(journal.version_records.at(*first).meta.parent_version_id, row_before.head_version_id);
  EXPECT_EQ(journal.version_records.at(*first).meta.lamport, 42u);
  EXPECT_EQ(journal.version_records.at(*first).meta.note, "made");
  EXPECT_EQ(meta.parent_version_id, *first);
  EXPECT_EQ(meta.lamport, 43u);
  EXPECT_EQ(meta.device_id, device);
  EXPECT_EQ(meta.op, EntryOpKind::Update);
  // The hash covers the entry's encoded record, and the reserved bytes are all zero.
  EXPECT_EQ(meta.content_hash, crypto::calculate_checksum(encoding::encode_record(note)));
  EXPECT_EQ(meta.reserved, (std::array<std::uint8_t, 32>{}));
  EXPECT_EQ(vault->header().sync_meta->lamport, 43u);
  EXPECT_EQ(journal.head_by_entry.at(note.id), *second);

  const auto& row = *vault->index().find(note.id);
  EXPECT_EQ(row.head_version_id, *second);
  // Two commits, so two more versions on the row.
  EXPECT_EQ(row.version_count, row_before.version_count + 2);
  EXPECT_FALSE(row.is_deleted);
  EXPECT_EQ(vault->get_version_snapshot(note.id, *first), note);
}

TEST_F(VersionTest, DeleteAndRestoreMoveTheEntryInAndOutOfTheTrash) {
  auto vault = open_vault();
  const DateTime start = DateTime::now();

  ASSERT_TRUE(vault->commit_version(note, EntryOpKind::Delete, device, std::nullopt));
  const auto* row = vault->index().find(note.id);
  EXPECT_TRUE(row->is_deleted);
  ASSERT_TRUE(row->deleted_at);
  // deleted_at is set at commit time, no earlier than the start of the test.
  EXPECT_GE(*row->deleted_at, start);
  EXPECT_TRUE(vault->tables().journal->deleted_tombstones.contains(note.id));
  // The index checksum is recomputed after the row changes.
  EXPECT_EQ(vault->index().checksum(), vault->index().calculate_checksum());

  ASSERT_TRUE(vault->commit_version(note, EntryOpKind::Restore, device, std::nullopt));
  row = vault->index().find(note.id);
  EXPECT_FALSE(row->is_deleted);
  EXPECT_EQ(row->deleted_at, std::nullopt);
  EXPECT_FALSE(vault->tables().journal->deleted_tombstones.contains(note.id));
}

TEST_F(VersionTest, DocumentSnapshotsLeaveTheContentOut) {
  auto vault = open_vault();
  auto version = vault->commit_version(document, EntryOpKind::Update, device, std::nullopt);
  ASSERT_TRUE(version);

  Entry stripped = document;
  // A Document snapshot keeps every field except the content bytes; the hash is taken over this
  // stripped form too.
  std::get<DocumentData>(stripped.data).content.clear();
  EXPECT_EQ(vault->get_version_snapshot(document.id, *version), stripped);
  EXPECT_EQ(vault->tables().journal->version_records.at(*version).meta.content_hash,
            crypto::calculate_checksum(encoding::encode_record(stripped)));
  // The stored entry still has its content.
  EXPECT_EQ(vault->get_entry(document.id), document);
}

TEST_F(VersionTest, WithoutSyncMetaOrRowOnlyTheJournalChanges) {
  const Entry stranger = sample_entry(EntryType::Note, 7);  // in no index row, without versions
  auto vault = open_vault();
  // With no SyncMeta, each commit uses lamport 1 and the header gains no counter.
  vault->header().sync_meta.reset();
  const auto rows = vault->index().entries();

  std::optional<Uuid> parent;
  for (int i = 0; i < 2; ++i) {
    // stranger has no index row, yet its versions still chain through the journal's head.
    auto version = vault->commit_version(stranger, EntryOpKind::Update, device, std::nullopt);
    ASSERT_TRUE(version);
    const auto& meta = vault->tables().journal->version_records.at(*version).meta;
    EXPECT_EQ(meta.lamport, 1u);
    EXPECT_EQ(meta.parent_version_id, parent);  // none for the first
    parent = *version;
  }
  EXPECT_FALSE(vault->header().sync_meta);
  // Without an index row, the index stays as it was.
  EXPECT_EQ(vault->index().entries(), rows);
}

TEST_F(VersionTest, WithoutAJournalBothFailAndTheCounterStillMoves) {
  auto vault = open_vault();
  const auto row_before = *vault->index().find(note.id);
  // A vault with no history journal.
  vault->tables().journal.reset();

  auto committed = vault->commit_version(note, EntryOpKind::Update, device, std::nullopt);
  EXPECT_EQ(committed.error().display(),
            "Service error: Not implemented: History journal not available (pre-v4 vault?)");
  // The counter moves from 41 to 42 even though the commit fails, while the row stays as it was.
  EXPECT_EQ(vault->header().sync_meta->lamport, 42u);
  EXPECT_EQ(*vault->index().find(note.id), row_before);
  // Reading a snapshot fails with a shorter message than the one commit_version returns.
  EXPECT_EQ(vault->get_version_snapshot(note.id, Uuid{}).error().display(),
            "Service error: Not implemented: History journal not available");
}

TEST_F(VersionTest, SnapshotReadingFailures) {
  auto vault = open_vault();
  const Uuid version = *vault->commit_version(note, EntryOpKind::Update, device, std::nullopt);
  const Uuid unknown{.bytes = {0xab}};

  EXPECT_EQ(vault->get_version_snapshot(note.id, unknown).error().display(),
            "Service error: Entry not found: Version " + unknown.to_string() + " not found");
  // The version belongs to note, so deriving the key from other's id makes decryption fail.
  EXPECT_TRUE(vault->get_version_snapshot(other.id, version).error().is(CryptoError::DecryptionError));

  const std::string json = R"({"id": ")" + note.id.to_string() +
                           R"(", "entry_type": "Note", "title": "from json", "created_at": "2024-03-05T14:07:09Z",
                              "updated_at": "2024-03-05T14:07:09Z", "data": {"Note": {"content": "hi"}}})";
  // A snapshot whose plaintext is JSON can still be read.
  reseal_snapshot(*vault, note.id, version, text_payload(json));
  auto from_json = vault->get_version_snapshot(note.id, version);
  ASSERT_TRUE(from_json) << from_json.error().display();
  EXPECT_EQ(from_json->title, "from json");

  // Plaintext that is neither format gives a deserialization error that names both.
  reseal_snapshot(*vault, note.id, version, text_payload("{not an entry"));
  const auto garbage = vault->get_version_snapshot(note.id, version).error().display();
  EXPECT_TRUE(garbage.starts_with("Format error: Deserialization error: Bincode/JSON snapshot deserialize failed: "))
      << garbage;

  // Cut to 11 bytes, the snapshot is rejected as too short before decryption is tried.
  vault->tables().journal->version_records.at(version).encrypted_snapshot.resize(11);
  EXPECT_EQ(vault->get_version_snapshot(note.id, version).error().display(),
            "Format error: Deserialization error: Encrypted snapshot too short");
}

}  // namespace
}  // namespace vantoro::testing
