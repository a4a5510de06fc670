/*
 * Checks what save_vault_impl puts on disk and in memory: the byte layout, which records stay
 * cached, recovery material, file mode and links, older header versions, and what happens when a
 * save step fails. layout_of walks a saved file's length prefixes into a SavedLayout, and slice
 * cuts regions out of it so that two files, or a file and the expected payloads, can be compared
 * byte for byte. FailingSteps is passed to save_vault_impl to make one OS step fail with a chosen
 * errno. The failure tests check that every step before the rename leaves the old file, the log
 * and the in-memory index, cache and header exactly as they were.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "crypto/checksum.hpp"
#include "format/preamble.hpp"
#include "os/vault_replacement.hpp"
#include "support/sample_entries.hpp"
#include "vault_test.hpp"

namespace vantoro::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The regions of a saved file, found by walking its length prefixes.
struct SavedLayout {
  std::uint64_t header_start = 0;  // the header's length prefix
  // Offset just past the second length-prefixed region after the preamble, where the entry
  // payloads begin.
  std::uint64_t index_end = 0;
  // index_end plus the summed row lengths, so this assumes the payloads form one run with no gaps.
  std::uint64_t blocks_start = 0;
  // One value per side block, read from its 8-byte prefix; it holds fewer than side_block_count
  // values when the file ends first.
  std::vector<std::uint64_t> block_sizes;
  std::uint64_t end = 0;
};

// Reads eight bytes in host byte order with no bounds check, so callers must keep at + 8 within
// the file.
std::uint64_t u64_at(const Bytes& file, std::uint64_t at) {
  std::uint64_t value = 0;
  std::memcpy(&value, file.data() + at, 8);
  return value;
}

// Starts after the preamble, skips two regions of the form 8-byte length plus body, then the
// payload run, then reads block prefixes. For example, with a preamble of P bytes, a header prefix
// giving H and an index prefix giving I, index_end = P + 8 + H + 8 + I.
SavedLayout layout_of(const Bytes& file, const format::SecureHeader& header, std::uint64_t entry_bytes) {
  SavedLayout layout;
  layout.header_start = format::preamble_size(header);
  std::uint64_t at = layout.header_start;
  at += 8 + u64_at(file, at);
  at += 8 + u64_at(file, at);
  layout.index_end = at;
  // entry_bytes is taken as the payload run's whole length, so the first block prefix is expected
  // right after it.
  layout.blocks_start = at + entry_bytes;
  at = layout.blocks_start;
  // Stops after side_block_count blocks or when fewer than 8 bytes remain. A file with no side
  // blocks therefore gives an empty list and end == blocks_start.
  for (std::size_t i = 0; i < format::side_block_count && at + 8 <= file.size(); ++i) {
    layout.block_sizes.push_back(u64_at(file, at));
    at += 8 + layout.block_sizes.back();
  }
  // Tests compare this with the file size to show that nothing follows the last block.
  layout.end = at;
  return layout;
}

// The cache's records, copied out by id.
std::map<Uuid, Bytes> cached_records(const records::EntryCache& cache) {
  std::map<Uuid, Bytes> records;
  // Each record is copied out, so later cache changes cannot alter a snapshot taken before them.
  cache.for_each([&](const Uuid& id, os::SealedRecord record) { records.emplace(id, Bytes(record.begin(), record.end())); });
  return records;
}

// Half-open range [from, to); both ends must lie within the file.
Bytes slice(const Bytes& file, std::uint64_t from, std::uint64_t to) {
  return {file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(to)};
}

std::uint64_t entry_bytes(const open_vault::SecureVaultFormat& vault) {
  std::uint64_t total = 0;
  // Counts every row in all_entries, deleted ones included, because their payloads are also in the
  // file.
  for (const auto& row : vault.index().all_entries()) total += row.length;
  return total;
}

// Six entries of several types, one stored compressed and one marked deleted, so the save has each
// kind of row to carry over.
VaultBuilder mixed_vault() {
  VaultBuilder builder(vault_password);
  builder.add(sample_entry(EntryType::Password, 1)).add(sample_entry(EntryType::Document, 2));
  builder.add(sample_entry(EntryType::Note, 3)).add(sample_entry(EntryType::NationalID, 4));
  builder.add(BuilderEntry{.entry = sample_entry(EntryType::WiFi, 5), .compress = true});
  builder.add(BuilderEntry{.entry = sample_entry(EntryType::Note, 6), .is_deleted = true});
  return builder;
}

// Leaves a write-ahead log beside the vault.
Result<void> log_a_deletion(const open_vault::SecureVaultFormat& vault) {
  // An uncommitted Delete with a nil id. It is there only so that a log file exists for a save to
  // clear or keep.
  const wal::WalOperation deletion{.operation_type = wal::WalOperationType::Delete,
                                      .entry_id = Uuid{},
                                      .old_ref = 1,
                                      .new_ref = std::nullopt,
                                      .timestamp = DateTime::now(),
                                      .committed = false};
  // Sealed under the master key and bound to this vault's file_uuid.
  return vault.wal_service()->write_operation(deletion, vault.keys().master_key()->get(), vault.header().file_uuid);
}

class SaveTest : public VaultTest {};

TEST_F(SaveTest, WritesTheLayoutAndReopensWithTheSameContent) {
  auto vault = open_built(mixed_vault());
  // Payloads as stored; the Document is read from the file only by the save.
  std::map<Uuid, Bytes> payloads;
  for (const auto& row : vault->index().all_entries()) payloads[row.entry_id] = *records::read_entry_data(path_, row);
  const auto entries = vault->list_entries_unmasked();
  // A pending log, so the test can show that a successful save removes it.
  ASSERT_TRUE(log_a_deletion(*vault));

  ASSERT_TRUE(vault->save_vault_impl());

  EXPECT_EQ(file_names(dir_), (std::vector<std::string>{"v.qolty", "v.qolty.lock"}));  // log cleared, nothing left over
  // Every record is cached but the Document's, which is read at every use.
  for (const auto& row : vault->index().all_entries()) {
    EXPECT_EQ(vault->entry_cache().contains(row.entry_id), row.entry_type != EntryType::Document);
  }
  const Bytes file = read_bytes(path_);
  const auto& header = vault->header();
  const SavedLayout layout = layout_of(file, header, entry_bytes(*vault));
  // The file must begin with exactly the preamble that the saved header encodes to.
  EXPECT_EQ(slice(file, 0, layout.header_start), *format::encode_preamble(header));
  EXPECT_EQ(layout.end, file.size());
  ASSERT_EQ(layout.block_sizes.size(), format::side_block_count);
  // The mixed vault fills every side table, so no block may be empty.
  EXPECT_TRUE(std::ranges::none_of(layout.block_sizes, [](auto size) { return size == 0; }));
  // The blocks are expected in this fixed order, each as long as the header says.
  EXPECT_EQ(layout.block_sizes,
            (std::vector<std::uint64_t>{header.journal_size, header.shares_size, header.stats_size, header.folders_size,
                                        header.backup_settings_size, header.sync_settings_size}));
  for (const auto& row : vault->index().all_entries()) {
    // Each payload is copied byte for byte, whatever offset its row now has.
    EXPECT_EQ(slice(file, row.offset, row.offset + row.length), payloads.at(row.entry_id)) << row.entry_id.to_string();
  }

  auto reopened = open_file();
  // Reopening must give back the header, index rows, entries and journal that were in memory after
  // the save.
  EXPECT_EQ(reopened->header(), header);
  EXPECT_EQ(reopened->index().entries(), vault->index().entries());
  EXPECT_EQ(reopened->list_entries_unmasked(), entries);
  EXPECT_EQ(reopened->tables().journal, vault->tables().journal);
}

TEST_F(SaveTest, AbsentTablesAreZeroLengthsAndALogThatWillNotGoIsNoFailure) {
  auto vault = open_written({});
  // Empties every side table, so the save must write each of them as a bare zero-length prefix.
  vault->tables() = format::SideTables{};
  std::filesystem::create_directory(vault->wal_service()->wal_path());  // cannot be unlinked as a file

  // The save still succeeds although the log path is a directory and cannot be removed as a file.
  ASSERT_TRUE(vault->save_vault_impl());
  const Bytes file = read_bytes(path_);
  const SavedLayout layout = layout_of(file, vault->header(), 0);
  // All side_block_count prefixes are still present, each giving length 0.
  EXPECT_EQ(layout.block_sizes, std::vector<std::uint64_t>(format::side_block_count, 0));
  EXPECT_EQ(layout.end, file.size());
  // The header records the absent tables as size 0.
  EXPECT_EQ(vault->header().backup_settings_size, 0u);
  EXPECT_EQ(vault->header().sync_settings_size, 0u);
}

TEST_F(SaveTest, SavingTwiceSealsAfreshAndCopiesPayloads) {
  auto vault = open_built(mixed_vault());
  ASSERT_TRUE(vault->save_vault_impl());
  const Bytes first = read_bytes(path_);
  ASSERT_TRUE(vault->save_vault_impl());
  const Bytes second = read_bytes(path_);

  // The content has not changed, so the two files have the same length and every region has the
  // same bounds.
  ASSERT_EQ(first.size(), second.size());
  const SavedLayout layout = layout_of(second, vault->header(), entry_bytes(*vault));
  // Entry payloads are copied over unchanged, so this region is identical in both files.
  EXPECT_EQ(slice(first, layout.index_end, layout.blocks_start), slice(second, layout.index_end, layout.blocks_start));
  // The header and index are sealed again on every save, so their bytes differ even though their
  // content does not.
  EXPECT_NE(slice(first, layout.header_start, layout.index_end), slice(second, layout.header_start, layout.index_end));
  // The side blocks are also sealed again, so they differ from the first save's.
  EXPECT_NE(slice(first, layout.blocks_start, layout.end), slice(second, layout.blocks_start, layout.end));
}

TEST_F(SaveTest, TakesRecoveryMaterialFromThePreambleIntoBoth) {
  VaultBuilder builder(vault_password);
  // Arbitrary fill values; only their equality after the save matters.
  builder.header().recovery_salt.emplace().fill(0x5a);
  builder.header().master_key_wrapped_with_recovery = Bytes(40, 0x77);
  auto vault = open_built(builder);
  auto& header = vault->header();
  // The in-memory header is cleared after opening, so the save can only get the recovery material
  // from the preamble in the existing file.
  header.recovery_salt.reset();
  header.master_key_wrapped_with_recovery.reset();
  header.recovery_enabled = false;

  ASSERT_TRUE(vault->save_vault_impl());
  // The save copied the recovery material back into the header in memory and turned
  // recovery_enabled on again.
  EXPECT_EQ(header.recovery_salt, builder.header().recovery_salt);
  EXPECT_EQ(header.master_key_wrapped_with_recovery, builder.header().master_key_wrapped_with_recovery);
  EXPECT_TRUE(header.recovery_enabled);
  const Bytes preamble = *format::encode_preamble(header);
  // It is also written into the new file's preamble.
  EXPECT_EQ(slice(read_bytes(path_), 0, preamble.size()), preamble);
}

TEST_F(SaveTest, KeepsTheModeAndTheSymbolicLink) {
  // The Document is read through the link by the save.
  auto vault = open_written({sample_entry(EntryType::Password, 1), sample_entry(EntryType::Document, 2)});
  fs::rename(path_, dir_ / "real.qolty");
  // path_ becomes a relative link to the renamed file.
  fs::create_symlink("real.qolty", path_);
  ASSERT_EQ(::chmod((dir_ / "real.qolty").c_str(), 0666), 0);  // wider than the umask lets a new file be
  const Bytes before = read_bytes(path_);

  ASSERT_TRUE(vault->save_vault_impl());
  // The link itself is kept; only its target is replaced.
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_NE(read_bytes(path_), before);
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  // The new file takes the old file's mode, not the one a fresh file would get.
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  // No temporary file is left behind, and the lock file is named after the link's target.
  EXPECT_EQ(file_names(dir_), (std::vector<std::string>{"real.qolty", "real.qolty.lock", "v.qolty"}));
}

TEST_F(SaveTest, HeaderOfAnotherVersionStillGivesAVaultThatOpens) {
  auto vault = open_built(mixed_vault());
  // The header in memory claims an older format than the one the library writes.
  vault->header().format_version = 3;
  ASSERT_TRUE(vault->save_vault_impl());

  const Bytes file = read_bytes(path_);
  // Bytes 4 and 5 of the preamble hold the library's format version, whatever the header in memory
  // says.
  EXPECT_EQ(file[4], format::vault_format_version);
  EXPECT_EQ(file[5], 0);
  // Below format 4 there are no side blocks: the file ends with the entries.
  EXPECT_TRUE(layout_of(file, vault->header(), entry_bytes(*vault)).block_sizes.empty());
  auto reopened = open_file();
  // The reopened header still reports 3, because only the header, not the preamble, carries that
  // value.
  EXPECT_EQ(reopened->header().format_version, 3);
  EXPECT_EQ(reopened->index().entries(), vault->index().entries());
}

// Fails the one step it is told to, with the errno it is given.
enum class Step { OpenVault, CreateTemp, Write, Truncate, Sync, Rename, SyncDirectory };

class FailingSteps : public os::SaveSteps {
 public:
  explicit FailingSteps(Step step, int errnum = EIO) : step_(step), errnum_(errnum) {}

  // open_vault, create_temp, rename and sync_directory report a bare errno. write, truncate and
  // sync report an AppError built by failure(). Any step that was not chosen passes through to
  // SaveSteps.
  os::SysResult<os::PosixFile> open_vault(const fs::path& path) const override {
    if (step_ == Step::OpenVault) return std::unexpected(errnum_);
    return os::SaveSteps::open_vault(path);
  }
  os::SysResult<os::PosixFile> create_temp(fs::path& path) const override {
    if (step_ == Step::CreateTemp) return std::unexpected(errnum_);
    return os::SaveSteps::create_temp(path);
  }
  Result<void> write(os::PosixFile& file, std::uint64_t offset,
                     std::span<const std::span<const std::uint8_t>> parts) const override {
    return step_ == Step::Write ? failure() : os::SaveSteps::write(file, offset, parts);
  }
  Result<void> truncate(os::PosixFile& file, std::uint64_t length) const override {
    return step_ == Step::Truncate ? failure() : os::SaveSteps::truncate(file, length);
  }
  Result<void> sync(os::PosixFile& file) const override {
    return step_ == Step::Sync ? failure() : os::SaveSteps::sync(file);
  }
  os::SysResult<void> rename(const fs::path& from, const fs::path& to) const override {
    if (step_ == Step::Rename) return std::unexpected(errnum_);
    return os::SaveSteps::rename(from, to);
  }
  os::SysResult<void> sync_directory(const fs::path& directory) const override {
    if (step_ == Step::SyncDirectory) return std::unexpected(errnum_);
    return os::SaveSteps::sync_directory(directory);
  }

 private:
  // Builds a WriteError whose text is the system's description of errnum_.
  std::unexpected<AppError> failure() const { return fail(StorageError::WriteError, os::io_error_text(errnum_)); }

  Step step_;
  int errnum_;
};

// A vault whose Document moves in the re-layout: stored first, created last.
VaultBuilder vault_with_a_moving_document() {
  // Added first, but with the latest created_at, so the save's re-layout gives it a different
  // offset.
  VaultBuilder builder(vault_password);
  Entry document = sample_entry(EntryType::Document, 7);
  document.created_at = DateTime{.seconds = 4'000'000'000, .nanos = 0};
  builder.add(document).add(sample_entry(EntryType::Password, 1)).add(sample_entry(EntryType::Note, 3));
  return builder;
}

TEST_F(SaveTest, AFailedStepLeavesTheOldVaultTheMemoryAndNoTemporaryFile) {
  auto vault = open_built(vault_with_a_moving_document());
  const Bytes old_file = read_bytes(path_);
  const fs::path wal = vault->wal_service()->wal_path();
  ASSERT_TRUE(log_a_deletion(*vault));
  const Bytes old_wal = read_bytes(wal);

  // The length of the new vault, from a save in a child process; then the
  // old files back, opened again (the replay of the log included), as the
  // vault refuses to save over a file that changed since it was opened.
  const pid_t child = ::fork();
  // The child saves its own copy of the vault; the parent's memory is untouched. _exit ends the
  // child without running atexit handlers or static destructors in the forked process.
  if (child == 0) ::_exit(vault->save_vault_impl() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The new file's length; the truncate and sync messages quote it.
  const std::string length = std::to_string(read_bytes(path_).size());
  // The old file and log are put back and opened again, because the child's save replaced them on
  // disk.
  write_bytes(path_, old_file);
  write_bytes(wal, old_wal);
  vault = open_file();
  const auto rows = vault->index().entries();
  const auto offsets = vault->index().offset_map();
  const auto cache = cached_records(vault->entry_cache());
  const auto header = vault->header();

  const struct {
    Step step;
    std::string text;
  } cases[] = {
      {Step::OpenVault, "Input/output error"},
      {Step::CreateTemp, "Input/output error"},
      {Step::Write, "Input/output error"},
      {Step::Truncate, "Could not truncate file at position " + length + ": Input/output error"},
      {Step::Sync, "Could not sync file (final position: " + length + "): Input/output error"},
      {Step::Rename, "Input/output error"},
  };
  // Each case fails one step that comes before the rename. SyncDirectory is left out here because
  // it runs after the rename.
  for (const auto& [step, text] : cases) {
    auto saved = vault->save_vault_impl(FailingSteps(step));
    ASSERT_FALSE(saved) << text;
    EXPECT_EQ(saved.error(), AppError(StorageError::WriteError, text));
    EXPECT_EQ(read_bytes(path_), old_file) << text;
    EXPECT_EQ(read_bytes(wal), old_wal) << text;
    // No temporary file is left beside the vault, and the log is still there.
    EXPECT_EQ(file_names(dir_), (std::vector<std::string>{"v.qolty", "v.qolty.lock", "v.qolty.wal"})) << text;
    EXPECT_EQ(vault->index().entries(), rows) << text;
    EXPECT_EQ(vault->index().offset_map(), offsets) << text;
    // The index checksum still matches its rows, so no half-done change has been made to it.
    EXPECT_EQ(vault->index().checksum(), vault->index().calculate_checksum()) << text;
    EXPECT_EQ(cached_records(vault->entry_cache()), cache) << text;
    EXPECT_EQ(vault->header(), header) << text;
    // Every entry still reads where it is stored, the Document included.
    for (const auto& [id, row] : rows) EXPECT_TRUE(vault->get_entry(id)) << text << " " << id.to_string();
  }

  // Once renamed, the new vault is in place and memory describes it; a
  // failed folder sync is still reported, and the log kept, as the rename
  // may not last.
  auto renamed = vault->save_vault_impl(FailingSteps(Step::SyncDirectory));
  // An EIO from the folder sync is reported as a WriteError even though the rename has already
  // happened.
  EXPECT_EQ(renamed.error(), AppError(StorageError::WriteError, "Input/output error"));
  EXPECT_NE(read_bytes(path_), old_file);
  EXPECT_EQ(read_bytes(wal), old_wal);
  // The rows changed, because the Document now sits at another offset in the new layout.
  EXPECT_NE(vault->index().entries(), rows);
  for (const auto& [id, row] : rows) EXPECT_TRUE(vault->get_entry(id)) << id.to_string();
  auto reopened = open_file();
  // The index in memory describes the file that is now on disk.
  EXPECT_EQ(reopened->index().entries(), vault->index().entries());
  for (const auto& [id, row] : rows) EXPECT_TRUE(reopened->get_entry(id)) << id.to_string();
}

TEST_F(SaveTest, WhereNoRenameCanReplaceTheVaultItIsRewrittenInPlace) {
  auto vault = open_built(vault_with_a_moving_document());
  const auto ids = vault->index().entries();
  fs::create_hard_link(path_, dir_ / "link.qolty");  // shows the vault's inode is the one rewritten
  // Errnos for which the save does not give up but writes over the vault's own file instead.
  for (const auto& [step, errnum] : {std::pair{Step::CreateTemp, EACCES}, std::pair{Step::CreateTemp, EROFS},
                                     std::pair{Step::CreateTemp, ENAMETOOLONG}, std::pair{Step::Rename, EBUSY},
                                     std::pair{Step::Rename, EXDEV}}) {
    const Bytes before = read_bytes(path_);
    // Bumped so that each save's bytes differ from those of the save before.
    ++vault->header().sync_meta->lamport;
    ASSERT_TRUE(vault->save_vault_impl(FailingSteps(step, errnum))) << errnum;
    EXPECT_NE(read_bytes(path_), before) << errnum;
    // The hard link sees the new bytes, so the existing inode was overwritten, not replaced.
    EXPECT_EQ(read_bytes(dir_ / "link.qolty"), read_bytes(path_)) << errnum;
    // Neither a temporary file nor a log is left behind.
    EXPECT_EQ(file_names(dir_), (std::vector<std::string>{"link.qolty", "v.qolty", "v.qolty.lock"})) << errnum;
    auto reopened = open_file();
    EXPECT_EQ(reopened->header(), vault->header()) << errnum;
    for (const auto& [id, row] : ids) EXPECT_TRUE(reopened->get_entry(id)) << errnum;
  }
  // A folder that cannot be synced is no failure.
  EXPECT_TRUE(vault->save_vault_impl(FailingSteps(Step::SyncDirectory, EINVAL)));
}

}  // namespace
}  // namespace vantoro::testing
