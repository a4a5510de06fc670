// Writing through the open vault: a new vault file, entries added and
// updated in memory and saved, and a new master password.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "crypto/checksum.hpp"
#include "os/vault_replacement.hpp"
#include "support/sample_entries.hpp"
#include "vault_test.hpp"

namespace vantoro::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Takes the vault's name just before the new vault would be put there.
class NameTakenSteps : public os::SaveSteps {
 public:
  // Writes a one-byte file at the target before delegating, so the no-replace rename finds the
  // name already taken.
  os::SysResult<void> rename_no_replace(const fs::path& from, const fs::path& to) const override {
    write_bytes(to, {7});
    return os::SaveSteps::rename_no_replace(from, to);
  }
};

// Refuses every temporary file, as a folder the user cannot write does.
class NoTempSteps : public os::SaveSteps {
 public:
  // Fails with EACCES, which is reported as "Permission denied".
  os::SysResult<os::PosixFile> create_temp(fs::path&) const override { return std::unexpected(EACCES); }
};

class VaultWrites : public VaultTest {
 protected:
  // A new vault at path_, open.
  std::unique_ptr<open_vault::SecureVaultFormat> created() {
    auto vault = fresh();
    auto made = vault->create_vault(path_, vault_password);
    EXPECT_TRUE(made) << made.error().display();
    return vault;
  }

  // A vault built with new_v4 for device but not yet tied to a file; callers either create or open
  // one with it.
  static std::unique_ptr<open_vault::SecureVaultFormat> fresh() {
    return std::unique_ptr<open_vault::SecureVaultFormat>(
        new open_vault::SecureVaultFormat(open_vault::SecureVaultFormat::new_v4(device)));
  }

  // The vault at path_ opened anew with `password`.
  Result<std::unique_ptr<open_vault::SecureVaultFormat>> reopened(std::string_view password = vault_password) {
    auto vault = fresh();
    // An open failure is passed on as this call's error.
    if (auto opened = vault->open_vault(path_, password); !opened) return std::unexpected(opened.error());
    return vault;
  }
};

Entry with_content(Entry document, std::string_view text) {
  // Replaces the Document's content bytes and returns the changed copy.
  std::get<DocumentData>(document.data).content.assign(text.begin(), text.end());
  return document;
}

TEST_F(VaultWrites, ANewVaultIsOwnerOnlyAndNeverTakesAName) {
  // A file, a dangling link and a name taken while the vault is written stay
  // as they are; nothing is left beside them.
  write_bytes(dir_ / "taken.qolty", {1, 2, 3});
  // A dangling link also counts as an existing name.
  fs::create_symlink(dir_ / "nowhere", dir_ / "link.qolty");
  for (const char* name : {"taken.qolty", "link.qolty"}) {
    // create_vault refuses both names with "File exists".
    auto refused = fresh()->create_vault(dir_ / name, vault_password);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError(StorageError::CreateError, "File exists"));
  }
  NameTakenSteps racing;
  // The name is taken between writing the new vault and moving it into place.
  auto raced = fresh()->create_vault(path_, vault_password, racing);
  ASSERT_FALSE(raced);
  EXPECT_EQ(raced.error(), AppError(StorageError::CreateError, "File exists"));
  // The racing file keeps its single byte, and nothing else remains beside it.
  EXPECT_EQ(read_bytes(path_), Bytes{7});
  EXPECT_EQ(read_bytes(dir_ / "taken.qolty"), (Bytes{1, 2, 3}));
  EXPECT_EQ(file_names(dir_), (std::vector<std::string>{"link.qolty", "taken.qolty", "v.qolty", "v.qolty.lock"}));

  // Frees the name so that a normal create can go ahead.
  fs::remove(path_);
  auto vault = created();
  struct stat status {};
  ASSERT_EQ(::stat(path_.c_str(), &status), 0);
  // A new vault is readable and writable by its owner alone.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(vault->header().kdf_params, crypto::KdfParams{});
  EXPECT_EQ(vault->header().sync_meta->device_id, device);
  auto again = reopened();
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ((*again)->header(), vault->header());
  EXPECT_TRUE((*again)->index().empty());
  // A new vault starts with an empty journal, not without one.
  EXPECT_EQ((*again)->tables().journal, history::HistoryJournal{});
}

TEST_F(VaultWrites, AddedAndUpdatedEntriesAreSavedWithTheirRowsAndVersions) {
  auto vault = created();
  std::vector<Entry> entries = sample_entries_of_every_kind();
  // Each add commits a Create version and moves the counter by one.
  for (const Entry& entry : entries) ASSERT_TRUE(vault->add_entry(entry, device));
  // A Document changed before any save is read from memory, not the file.
  Entry& document = *std::ranges::find(entries, EntryType::Document, &Entry::entry_type);
  // Changed before any save, so the only copy of the new content is in memory.
  document = with_content(document, "second draft");
  ASSERT_TRUE(vault->update_entry(document, device));
  EXPECT_EQ(vault->get_entry(document.id).value(), document);

  // Refused changes leave memory as it was.
  const auto rows_before = vault->index().get_all_entries();
  const auto header_before = vault->header();
  // Adding an existing id and updating an unknown one are both refused, and neither call changes
  // the rows or the header.
  EXPECT_TRUE(vault->add_entry(entries[0], device).error().is(ServiceError::EntryAlreadyExists));
  EXPECT_TRUE(vault->update_entry(sample_entry(EntryType::Note, 99), device).error().is(ServiceError::EntryNotFound));
  EXPECT_EQ(vault->index().get_all_entries(), rows_before);
  EXPECT_EQ(vault->header(), header_before);

  ASSERT_TRUE(vault->save_vault_impl());
  auto saved = reopened();
  ASSERT_TRUE(saved) << saved.error().display();
  auto& again = **saved;
  // Sorted by id, the order in which list_entries_unmasked returns entries.
  std::ranges::sort(entries, {}, &Entry::id);
  EXPECT_EQ(again.list_entries_unmasked(), entries);
  EXPECT_EQ(again.header().entry_count, entries.size());
  // One step for each add plus one for the update, counting from zero; for example, 8 entries give
  // 9.
  EXPECT_EQ(again.header().sync_meta->lamport, entries.size() + 1);
  for (const Entry& entry : entries) {
    const format::IndexEntry& row = *again.index().find(entry.id);
    EXPECT_EQ(row.title, entry.title);
    EXPECT_EQ(row.tags, entry.tags);
    EXPECT_EQ(row.created_at, entry.created_at);
    EXPECT_FALSE(row.compressed);
    // The Document has its Create version and its Update version; every other entry has only its
    // Create version.
    EXPECT_EQ(row.version_count, entry.id == document.id ? 2u : 1u);
    const auto* head = again.tables().journal->get_head_version(entry.id);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(row.head_version_id, head->meta.version_id);
    EXPECT_EQ(head->meta.op, entry.id == document.id ? history::EntryOpKind::Update : history::EntryOpKind::Create);
    EXPECT_EQ(head->meta.device_id, device);
    auto stored = records::read_entry_data(path_, row);
    ASSERT_TRUE(stored);
    // The checksum in each row matches the bytes read from the file at that row's offset.
    EXPECT_EQ(row.checksum, crypto::calculate_checksum(*stored));
  }
}

TEST_F(VaultWrites, ANewPasswordSealsEverythingAgainAndKeepsTheVaultsIdentity) {
  auto vault = created();
  Entry document = sample_entry(EntryType::Document, 1);
  const Entry login = sample_entry(EntryType::Password, 2);
  ASSERT_TRUE(vault->add_entry(document, device));
  ASSERT_TRUE(vault->add_entry(login, device));
  ASSERT_TRUE(vault->save_vault_impl());
  // An unsaved change, which the new password's save must carry along.
  document = with_content(document, "unsaved change");
  ASSERT_TRUE(vault->update_entry(document, device));
  const auto old_file = read_bytes(path_);

  // Where no new file can be put beside it, the old one is not written over.
  NoTempSteps no_temp;
  // With no temporary file possible, the vault is not rewritten in place.
  auto refused = vault->change_password("new password", no_temp);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError(StorageError::WriteError, "Permission denied"));
  EXPECT_EQ(read_bytes(path_), old_file);
  // The unsaved change is still in memory after the refusal.
  EXPECT_EQ(vault->get_entry(document.id).value(), document);

  // A vault with recovery material is refused with InvalidInput.
  vault->header().recovery_salt.emplace();
  EXPECT_TRUE(vault->change_password("new password").error().is(ServiceError::InvalidInput));
  vault->header().recovery_salt.reset();

  const auto header_before = vault->header();
  ASSERT_TRUE(vault->change_password("new password"));
  // The old password can no longer open the file.
  EXPECT_TRUE(reopened().error().is(CryptoError::DecryptionError));
  auto saved = reopened("new password");
  ASSERT_TRUE(saved) << saved.error().display();
  auto& again = **saved;
  // The file's identity and sync state stay the same; only the salt is new.
  EXPECT_EQ(again.header().file_uuid, header_before.file_uuid);
  EXPECT_EQ(again.header().sync_meta, header_before.sync_meta);
  EXPECT_NE(again.header().salt, header_before.salt);
  std::vector<Entry> expected{document, login};
  std::ranges::sort(expected, {}, &Entry::id);
  // The reopened vault includes the change that had not been saved before.
  EXPECT_EQ(again.list_entries_unmasked(), expected);
  for (const auto& [version_id, record] : again.tables().journal->version_records) {
    // Every version snapshot can be read under the new key.
    EXPECT_TRUE(again.get_version_snapshot(record.meta.entry_id, version_id)) << version_id.to_string();
  }
  const format::IndexEntry& document_row = *again.index().find(document.id);
  EXPECT_EQ(document_row.checksum, crypto::calculate_checksum(records::read_entry_data(path_, document_row).value()));
  // The vault in memory goes on under the new key.
  EXPECT_EQ(vault->get_entry(login.id).value(), login);
  // The vault in memory saves again under the new key.
  ASSERT_TRUE(vault->save_vault_impl());
}

}  // namespace
}  // namespace vantoro::testing
