// The public vault, used as a program keeping its secrets would: every
// change saved and read back, by this facade and by the checker.
#include "vault/vault.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "checker/compat_check.hpp"
#include "open_vault/secure_format.hpp"
#include "os/vault_names.hpp"
#include "support/sample_entries.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_builder.hpp"

namespace vantoro::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view password = "correct horse";

// A fresh folder that is also TMPDIR (for the checker) and XDG_DATA_HOME
// (for this machine's device id), with the vault path "v.qolty" in it.
class VaultFacade : public TmpdirTest {
 protected:
  // Points XDG_DATA_HOME at a data folder inside the temporary directory, so the device id lands
  // there and the read-only test can delete it.
  void SetUp() override {
    TmpdirTest::SetUp();
    data_.emplace("XDG_DATA_HOME", (dir_ / "data").string());
    path_ = dir_ / "v.qolty";
  }
  void TearDown() override {
    // Undoes SetUp in reverse order: the XDG_DATA_HOME override ends before the base class tears
    // down its own state.
    data_.reset();
    TmpdirTest::TearDown();
  }

  Vault created() {
    auto vault = Vault::create(path_, password);
    // On failure the test is marked failed with the error's display text.
    EXPECT_TRUE(vault) << vault.error().display();
    return std::move(*vault);
  }
  Vault opened(OpenMode mode, std::string_view with = password) {
    // Uses the shared password unless another is passed, as the change-password test does.
    auto vault = Vault::open(path_, with, mode);
    EXPECT_TRUE(vault) << vault.error().display();
    return std::move(*vault);
  }

  // The checker's whole run on the vault: its exit status and report.
  std::pair<int, std::string> check(std::string_view with = password) {
    std::ostringstream out, err;
    const std::vector<std::string> args{path_.string(), std::string(with)};
    // Runs the checker in-process with exactly two arguments, the vault path and the password; it
    // must write nothing to its error stream.
    const int status = checker::run_compat_check(args, out, err);
    EXPECT_EQ(err.str(), "");
    return {status, out.str()};
  }

  // The vault's header as the file holds it.
  format::SecureHeader stored_header(std::string_view with = password) {
    // Reads the header through the format layer instead of Vault, so tests see what the file
    // itself holds; the test fails if the password does not open it.
    auto vault = open_vault::SecureVaultFormat::new_v4(Uuid{});
    EXPECT_TRUE(vault.open_vault(path_, with));
    return vault.header();
  }

  fs::path path_;
  // Holds the XDG_DATA_HOME override while engaged; optional so TearDown can end it at a chosen
  // point.
  std::optional<ScopedEnv> data_;
};

// What a change did, without the value it gave.
template <class T>
Result<void> outcome(const Result<T>& result) {
  // Keeps only the success or the error, so calls returning an id or a count fit one Result<void>
  // array beside the void-returning calls.
  if (result) return {};
  return std::unexpected(result.error());
}

// Projects a history onto its change kinds, so a whole history compares against a short list such
// as {Create, Update}.
std::vector<EntryChange> changes_of(const std::vector<EntryVersion>& versions) {
  std::vector<EntryChange> changes;
  for (const auto& version : versions) changes.push_back(version.change);
  return changes;
}

TEST_F(VaultFacade, EveryChangeIsSavedWithItsVersionsAndOpensInTheChecker) {
  using enum EntryChange;
  // live tracks what should still be live when reread; each sample entry carries its own id and
  // times.
  std::vector<Entry> live = sample_entries_of_every_kind();
  Vault vault = created();
  for (const Entry& entry : live) ASSERT_EQ(vault.add(entry).value(), entry.id);  // as an importer gives them

  // Neither id nor times: made.
  Entry fresh = sample_entry(EntryType::Note, 40);
  // A nil id and zeroed times ask add to fill them in: the id must come back non-nil, both times
  // no earlier than before, and updated_at equal to created_at.
  fresh.id = Uuid{};
  fresh.created_at = fresh.updated_at = DateTime{};
  const DateTime before = DateTime::now();
  fresh.id = vault.add(fresh).value();
  // Rereads so fresh holds the id and times the vault assigned, which the later whole-entry
  // comparisons need.
  fresh = vault.get(fresh.id).value();
  EXPECT_FALSE(fresh.id.is_nil());
  EXPECT_GE(fresh.created_at, before);
  EXPECT_EQ(fresh.updated_at, fresh.created_at);
  live.push_back(fresh);

  // Returns a reference into live, so editing changed also edits the expected copy.
  auto of_kind = [&](EntryType type) -> Entry& { return *std::ranges::find(live, type, &Entry::entry_type); };
  Entry& changed = of_kind(EntryType::Password);
  std::get<PasswordData>(changed.data).password = "changed";
  ASSERT_TRUE(vault.update(changed));
  // Rereads after update so the expected copy carries the updated_at the vault stamped.
  changed = vault.get(changed.id).value();
  EXPECT_GE(changed.updated_at, before);
  const Entry login = changed;
  const Uuid restored = of_kind(EntryType::SSHKey).id;
  const Uuid trashed = of_kind(EntryType::WiFi).id;
  const Uuid purged = of_kind(EntryType::CreditCard).id;
  // All three are trashed first, since restore and purge act only on trashed entries.
  for (const Uuid& id : {restored, trashed, purged}) ASSERT_TRUE(vault.trash(id));
  ASSERT_TRUE(vault.restore(restored));
  ASSERT_TRUE(vault.purge(purged));
  // Neither the trashed nor the purged entry is live any more; the restored one is.
  std::erase_if(live, [&](const Entry& entry) { return entry.id == trashed || entry.id == purged; });
  const Uuid folder = vault.add_folder("Work").value();
  ASSERT_TRUE(vault.save());

  // A second, read-only instance, so every check below is of what the save wrote.
  Vault again = opened(OpenMode::ReadOnly);
  const VaultDetails details = again.info();
  EXPECT_EQ(details.live_entries, live.size());
  EXPECT_EQ(details.trashed_entries, 1u);
  // A new vault gets this key cost and format version 4, and the writable session recorded a
  // device id.
  EXPECT_EQ(details.key_cost, (KeyCost{65536, 3, 4}));
  EXPECT_EQ(details.format_version, 4);
  ASSERT_TRUE(details.device_id);
  for (const Entry& entry : live) EXPECT_EQ(again.get(entry.id).value(), entry) << entry.title;
  // A purged entry cannot be read back, yet its history still answers below.
  EXPECT_TRUE(again.get(purged).error().is(ServiceError::EntryNotFound));
  EXPECT_EQ(again.folders().at(0).id, folder);

  for (const EntryRow& row : again.rows()) {
    const auto history = again.history(row.id).value();
    EXPECT_EQ(row.version_count, history.size());
    EXPECT_EQ(row.head_version_id, history.back().version_id);
    EXPECT_EQ(row.in_trash, row.id == trashed);
    for (const auto& version : history) EXPECT_EQ(version.device_id, *details.device_id);
    // Expected kinds: the updated login, the entry trashed and restored, the one left in the
    // trash, and every other entry with its single Create.
    const auto expected = row.id == login.id      ? std::vector{Create, Update}
                          : row.id == restored    ? std::vector{Create, Delete, Restore}
                          : row.id == trashed     ? std::vector{Create, Delete}
                                                  : std::vector{Create};
    EXPECT_EQ(changes_of(history), expected) << row.title;
    // Versions chain: the first has no parent and the second points at the first.
    EXPECT_EQ(history.front().parent_version_id, std::nullopt);
    if (history.size() > 1) {
      EXPECT_EQ(history[1].parent_version_id, history[0].version_id);
    }
  }
  // Rows include the trashed entry but not the purged one, hence one more than live.
  EXPECT_EQ(again.rows().size(), live.size() + 1);
  // The purged entry's history keeps its Create and trash Delete, then a second Delete that purge
  // wrote.
  EXPECT_EQ(changes_of(again.history(purged).value()), (std::vector{Create, Delete, Delete}));
  const auto first_login = again.history(login.id).value().front();
  // The first version holds the login as created, before the password edit, so it differs from the
  // updated copy.
  EXPECT_NE(again.version(login.id, first_login.version_id).value(), login);

  // The checker opens it, lists every live entry and saves it; what it saved
  // still opens here the same.
  const auto [status, report] = check();
  EXPECT_EQ(status, 0) << report;
  // The reported count covers live entries only, and each live id must appear in the report.
  EXPECT_NE(report.find("Found " + std::to_string(live.size()) + " entry(ies)"), std::string::npos) << report;
  for (const Entry& entry : live) EXPECT_NE(report.find("ID: " + entry.id.to_string()), std::string::npos);
  Vault checked = opened(OpenMode::ReadOnly);
  // After the checker's own save, this facade still sees the same rows and entries.
  EXPECT_EQ(checked.rows(), again.rows());
  for (const Entry& entry : live) EXPECT_EQ(checked.get(entry.id).value(), entry);
}

TEST_F(VaultFacade, AReadOnlyVaultRefusesEveryChangeAndWritesNothing) {
  {
    Vault vault = created();
    ASSERT_TRUE(vault.add(sample_entry(EntryType::Password, 1)));
    ASSERT_TRUE(vault.save());
  }
  // A machine that has no device id yet reads without making one.
  fs::remove_all(dir_ / "data");
  const auto file = read_bytes(path_);
  // Sorted so two listings compare regardless of iteration order; it would show any lock,
  // temporary or data file the session made.
  const auto names = [&] {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(dir_)) names.push_back(item.path().string());
    std::ranges::sort(names);
    return names;
  };
  const auto names_before = names();
  {
    Vault vault = opened(OpenMode::ReadOnly);
    const Uuid id = sample_entry(EntryType::Password, 1).id;
    EXPECT_EQ(vault.get(id).value(), sample_entry(EntryType::Password, 1));
    EXPECT_EQ(vault.info().device_id, std::nullopt);
    // Every mutating call, save included; outcome() drops the value of those that return one.
    const Result<void> refusals[] = {
        outcome(vault.add(sample_entry(EntryType::Note, 2))),
        vault.update(sample_entry(EntryType::Password, 1)),
        vault.trash(id),
        vault.restore(id),
        vault.purge(id),
        outcome(vault.purge_expired_trash()),
        vault.change_password("other"),
        outcome(vault.add_folder("Work")),
        vault.rename_folder(Uuid{}, "Home"),
        vault.remove_folder(Uuid{}),
        vault.save(),
    };
    for (const auto& refused : refusals) {
      ASSERT_FALSE(refused);
      // Every refusal is the same read-only error, even for a nil folder id, so the read-only
      // check comes before each call's own rules.
      EXPECT_EQ(refused.error(), AppError(ServiceError::InvalidInput, "the vault is open read-only"));
    }
  }
  // Both the file's bytes and the set of paths are unchanged after the session ends.
  EXPECT_EQ(read_bytes(path_), file);
  EXPECT_EQ(names(), names_before);
}

TEST_F(VaultFacade, ASaveTakesInWhatAnotherProcessSavedSinceItWasOpened) {
  const Entry document = sample_entry(EntryType::Document, 3);
  {
    Vault vault = created();
    ASSERT_TRUE(vault.add(document));
    ASSERT_TRUE(vault.save());
  }
  // Two writable sessions from the same saved file, each unaware of the other's changes.
  Vault first = opened(OpenMode::Writable);
  Vault second = opened(OpenMode::Writable);
  Entry kept = sample_entry(EntryType::Password, 1);
  ASSERT_TRUE(first.add(kept));
  const Entry added = sample_entry(EntryType::Note, 2);
  ASSERT_TRUE(second.add(added));
  ASSERT_TRUE(second.trash(document.id));
  ASSERT_TRUE(first.save());
  // second saves after first, so its save must take in first's new entry rather than overwrite it
  // with its own view.
  ASSERT_TRUE(second.save());
  // And back: the first takes in the second's save.
  std::get<PasswordData>(kept.data).password = "changed";
  ASSERT_TRUE(first.update(kept));
  kept = first.get(kept.id).value();
  ASSERT_TRUE(first.save());

  Vault again = opened(OpenMode::ReadOnly);
  // kept, added and document, the last in the trash with its contents unchanged.
  EXPECT_EQ(again.rows().size(), 3u);
  EXPECT_EQ(again.get(kept.id).value(), kept);
  EXPECT_EQ(again.get(added.id).value(), added);
  EXPECT_EQ(again.get(document.id).value(), document);
  EXPECT_EQ(again.info().trashed_entries, 1u);

  // A Document restored here, unedited, while another process changed
  // its content: the content comes from the file as it now is.
  Vault third = opened(OpenMode::Writable);
  ASSERT_TRUE(third.restore(document.id));
  Entry edited = document;
  std::get<DocumentData>(edited.data).content = {1, 2, 3};
  // first edits the trashed Document's content and saves before third saves its restore.
  ASSERT_TRUE(first.update(edited));
  ASSERT_TRUE(first.save());
  ASSERT_TRUE(third.save());
  Vault last = opened(OpenMode::ReadOnly);
  // third restored without editing, so its save keeps first's content and applies only the
  // restore.
  EXPECT_EQ(std::get<DocumentData>(last.get(document.id).value().data).content, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(last.info().trashed_entries, 0u);
}

// Whether another process could take the vault's lock without waiting.
bool lock_is_free(const fs::path& vault) {
  // The attempt runs in a forked child, which exits at once and so drops any lock it got.
  const pid_t child = ::fork();
  if (child == 0) {
    // A lock file that cannot be opened counts as not free, as does one whose lock is held.
    const int fd = ::open(os::lock_path_for(vault).c_str(), O_RDONLY | O_CLOEXEC);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Free only when the child exited normally with status 0.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(VaultFacade, AnExclusiveVaultHoldsTheLockFromOpenToReleaseAndSavesUnderIt) {
  // The returned Vault is a temporary, so that session ends before the exclusive open.
  created();
  {
    Vault vault = opened(OpenMode::Exclusive);
    EXPECT_FALSE(lock_is_free(path_));
    ASSERT_TRUE(vault.add(sample_entry(EntryType::Password, 1)));
    ASSERT_TRUE(vault.save());
    ASSERT_TRUE(vault.add(sample_entry(EntryType::Note, 2)));
    ASSERT_TRUE(vault.save());
    // Still held after two saves: saving does not release the lock.
    EXPECT_FALSE(lock_is_free(path_));
  }
  // Released once the Vault is destroyed; the lock file stays, since a missing one would read as
  // not free.
  EXPECT_TRUE(lock_is_free(path_));
  EXPECT_EQ(opened(OpenMode::ReadOnly).rows().size(), 2u);
}

TEST_F(VaultFacade, AReadOnlyVaultReadsItsHistoryAndFoldersFromTheFileItOpenedWhenAskedFor) {
  const Entry entry = sample_entry(EntryType::Password, 1);
  {
    Vault vault = created();
    ASSERT_TRUE(vault.add(entry));
    ASSERT_TRUE(vault.add_folder("Home"));
    ASSERT_TRUE(vault.save());
  }
  // The reader opens before the writer changes the file.
  Vault reader = opened(OpenMode::ReadOnly);
  {
    Vault writer = opened(OpenMode::Writable);
    Entry changed = writer.get(entry.id).value();
    changed.title = "Changed";
    ASSERT_TRUE(writer.update(changed));
    ASSERT_TRUE(writer.add_folder("Later"));
    ASSERT_TRUE(writer.save());
  }
  // The reader's folders and history are those of the file when it opened: the later folder and
  // Update are not seen.
  ASSERT_EQ(reader.folders().size(), 1u);
  EXPECT_EQ(reader.folders().front().name, "Home");
  EXPECT_EQ(changes_of(reader.history(entry.id).value()), std::vector<EntryChange>{EntryChange::Create});
  EXPECT_EQ(changes_of(opened(OpenMode::ReadOnly).history(entry.id).value()),
            (std::vector<EntryChange>{EntryChange::Create, EntryChange::Update}));
}

TEST_F(VaultFacade, ChangesAreRefusedWhereTheEntryIsNotAsTheyNeed) {
  Vault vault = created();
  const Entry entry = sample_entry(EntryType::Note, 1);
  ASSERT_TRUE(vault.add(entry));
  // Adding an existing id is refused rather than replacing it.
  EXPECT_TRUE(vault.add(entry).error().is(ServiceError::EntryAlreadyExists));
  EXPECT_TRUE(vault.update(sample_entry(EntryType::Note, 2)).error().is(ServiceError::EntryNotFound));
  EXPECT_TRUE(vault.trash(Uuid{}).error().is(ServiceError::EntryNotFound));
  EXPECT_EQ(vault.restore(entry.id).error(),
            AppError(ServiceError::InvalidInput, "entry " + entry.id.to_string() + " is not in the trash"));
  // purge, like restore, needs a trashed entry; a live one gets InvalidInput.
  EXPECT_TRUE(vault.purge(entry.id).error().is(ServiceError::InvalidInput));
  ASSERT_TRUE(vault.trash(entry.id));
  EXPECT_EQ(vault.trash(entry.id).error(),
            AppError(ServiceError::InvalidInput, "entry " + entry.id.to_string() + " is already in the trash"));
  // Only the accepted trash wrote a version, Create plus one Delete; the refusals wrote none.
  EXPECT_EQ(vault.rows().at(0).version_count, 2u);
}

TEST_F(VaultFacade, FoldersChangeWithTheirCounterAndAreSaved) {
  Vault vault = created();
  // Read from the file, so it reflects only what save wrote.
  const auto lamport = [&] { return stored_header().sync_meta->folders_lamport; };
  const Uuid work = vault.add_folder("Work").value();
  const Uuid old = vault.add_folder("Old", work).value();
  EXPECT_TRUE(vault.add_folder("Work").error().is(ServiceError::FolderAlreadyExists));
  EXPECT_TRUE(vault.add_folder(" \t").error().is(ServiceError::FolderInvalidName));
  EXPECT_TRUE(vault.add_folder("Lost", Uuid{}).error().is(ServiceError::FolderNotFound));
  EXPECT_TRUE(vault.remove_folder(work).error().is(ServiceError::FolderNotEmpty));
  ASSERT_TRUE(vault.rename_folder(old, "Archive"));
  // Accepted although Archive exists, because that one sits under Work and this one at the top
  // level: the duplicate refusal is per parent.
  ASSERT_TRUE(vault.add_folder("Archive"));  // another parent
  // Old, now Archive under Work, is empty and can go.
  ASSERT_TRUE(vault.remove_folder(old));
  ASSERT_TRUE(vault.save());
  // Five folder changes succeeded (Work, Old, the rename, the top-level Archive, the removal) and
  // four were refused, so the counter moved once per accepted change.
  EXPECT_EQ(lamport(), 5u);
  EXPECT_TRUE(stored_header().sync_meta->folders_local_edit_at);

  Vault again = opened(OpenMode::ReadOnly);
  const auto folders = again.folders();
  // Left are the top-level Archive and Work; the Archive under Work is gone.
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].name, "Archive");
  EXPECT_EQ(folders[0].parent_id, std::nullopt);
  EXPECT_EQ(folders[1].id, work);
}

// A new password seals the vault again and leaves what it holds as it was:
// its identity, sync state, folders, rows and every version.
TEST_F(VaultFacade, ANewPasswordOpensTheVaultWithAllItHeldAndTheOldOneNoLonger) {
  Vault vault = created();
  const Entry entry = sample_entry(EntryType::NationalID, 1);
  const Entry trashed = sample_entry(EntryType::Document, 2);
  ASSERT_TRUE(vault.add(entry));
  ASSERT_TRUE(vault.add(trashed));
  ASSERT_TRUE(vault.add_folder("Work"));
  ASSERT_TRUE(vault.save());
  // The header as saved before the password change, with the trash still unsaved.
  const format::SecureHeader before = stored_header();
  ASSERT_TRUE(vault.trash(trashed.id));  // saved with the new password
  // Captured after the unsaved trash, so they include its Delete version.
  const auto rows = vault.rows();
  const auto history = vault.history(trashed.id).value();

  ASSERT_TRUE(vault.change_password("battery staple"));
  // The old password no longer opens the file and fails as a decryption error.
  EXPECT_TRUE(Vault::open(path_, password, OpenMode::ReadOnly).error().is(CryptoError::DecryptionError));
  Vault again = opened(OpenMode::ReadOnly, "battery staple");
  EXPECT_EQ(again.get(entry.id).value(), entry);
  EXPECT_EQ(again.get(trashed.id).value(), trashed);
  EXPECT_EQ(again.rows(), rows);
  EXPECT_EQ(again.history(trashed.id).value(), history);
  Entry snapshot = trashed;
  // Versions of a Document do not keep its content, so each version is compared with the entry
  // with its content emptied.
  std::get<DocumentData>(snapshot.data).content.clear();
  for (const auto& version : history) EXPECT_EQ(again.version(trashed.id, version.version_id).value(), snapshot);
  EXPECT_EQ(again.folders(), vault.folders());
  const format::SecureHeader after = stored_header("battery staple");
  EXPECT_EQ(after.file_uuid, before.file_uuid);
  EXPECT_NE(after.salt, before.salt);
  sync::SyncMeta sync_meta = *before.sync_meta;
  // change_password saved the pending trash, whose version moved the counter once; nothing else in
  // the sync state changed.
  ++sync_meta.lamport;  // the trash's version
  EXPECT_EQ(after.sync_meta, sync_meta);
  EXPECT_EQ(check("battery staple").first, 0);
}

TEST_F(VaultFacade, ExpiredTrashIsPurgedWithAFinalDeleteFromThisMachine) {
  VaultBuilder builder(password);
  const Entry expired = sample_entry(EntryType::Password, 1);
  const Entry recent = sample_entry(EntryType::Note, 2);
  const DateTime now = DateTime::now();
  // Deleted 31 days ago at 86,400 seconds a day, against one deleted now: only the first has
  // expired.
  builder.add({.entry = expired, .is_deleted = true, .deleted_at = DateTime{.seconds = now.seconds - 31 * 86'400}});
  builder.add({.entry = recent, .is_deleted = true, .deleted_at = now});
  builder.write(path_);

  Vault vault = opened(OpenMode::Writable);
  EXPECT_EQ(vault.purge_expired_trash().value(), 1u);
  const auto history = vault.history(expired.id).value();
  // After the purge, its history is a single Delete from this machine that still holds the entry
  // as it was.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].change, EntryChange::Delete);
  EXPECT_EQ(history[0].device_id, vault.info().device_id);
  EXPECT_EQ(vault.version(expired.id, history[0].version_id).value(), expired);
  ASSERT_TRUE(vault.save());
  // Once saved, the purged entry has no row; the recent one remains.
  const auto rows = opened(OpenMode::ReadOnly).rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, recent.id);
}

}  // namespace
}  // namespace vantoro::testing
