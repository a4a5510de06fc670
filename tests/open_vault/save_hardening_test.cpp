// Saves and log appends among hostile names, other processes, other users
// and file systems that refuse a rename.
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <string>

#include "os/vault_lock.hpp"
#include "os/vault_names.hpp"
#include "support/sample_entries.hpp"
#include "vault_test.hpp"

namespace vantoro::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr uid_t other_uid = 4321;
constexpr gid_t other_gid = 5432;
constexpr gid_t shared_gid = 6543;
constexpr int cannot_run = 77;  // a child that could not set up what it tests

// How a child process ended: its exit status (-1 when it did not exit
// normally) and the text it reported.
struct ChildResult {
  int status = -1;
  std::string text;
};

// Runs `body(report)` in a child process; its return value is the status.
template <class Body>
ChildResult in_child(Body body) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    std::string report;
    const int status = body(report);
    const bool sent = ::write(ends[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(sent ? status : -1);
  }
  ::close(ends[1]);
  ChildResult result;
  char buffer[512];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    result.text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Becomes `uid` with the primary group `gid` and the extra groups `groups`.
bool become(uid_t uid, gid_t gid, std::vector<gid_t> groups = {}) {
  return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

struct stat status_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info;
}

class SaveHardeningTest : public VaultTest {
 protected:
  // A note, a password and a Document that moves in the re-layout, written
  // to `path_`; `before_open` runs between writing and opening.
  template <class BeforeOpen>
  std::unique_ptr<open_vault::SecureVaultFormat> open_sample(BeforeOpen before_open) {
    VaultBuilder builder(vault_password);
    Entry document = sample_entry(EntryType::Document, 7);
    document.created_at = DateTime{.seconds = 4'000'000'000, .nanos = 0};
    builder.add(document).add(sample_entry(EntryType::Password, 1)).add(sample_entry(EntryType::Note, 3));
    builder.write(path_);
    before_open();
    auto vault = open_file();
    ids_.clear();
    for (const auto& [id, row] : vault->index().entries()) ids_.push_back(id);
    return vault;
  }
  std::unique_ptr<open_vault::SecureVaultFormat> open_sample() {
    return open_sample([] {});
  }

  // The vault at `path` opens and every entry reads, the Document included.
  void expect_whole(const fs::path& path, std::uint64_t lamport) {
    const fs::path kept = path_;
    path_ = path;
    auto reopened = open_file();
    path_ = kept;
    EXPECT_EQ(reopened->header().sync_meta->lamport, lamport);
    for (const Uuid& id : ids_) EXPECT_TRUE(reopened->get_entry(id)) << id.to_string();
  }

  static std::uint64_t bump(open_vault::SecureVaultFormat& vault) { return ++vault.header().sync_meta->lamport; }

  std::vector<Uuid> ids_;
};

std::string saved_text(const Result<void>& saved) { return saved ? "saved" : saved.error().display(); }

// What a save or log append gets once another process has saved the vault.
const AppError refused(StorageError::IntegrityError,
                       "the vault file was changed by another process since it was opened; nothing was written. "
                       "Open the vault again");

enum class Planted { Symlink, ForeignFile, Fifo, SparseFile };
enum class Place { SaveTemp, LogTemp, Log };

// Puts `what` under `name`. A link points at `victim`.
void plant(Planted what, const fs::path& name, const fs::path& victim) {
  switch (what) {
    case Planted::Symlink:
      fs::create_symlink(victim, name);
      break;
    case Planted::ForeignFile:
      std::ofstream(name) << "not a vault's file";
      ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown(name.c_str(), other_uid, other_gid), 0);
      }
      break;
    case Planted::Fifo:
      ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
      break;
    case Planted::SparseFile:
      std::ofstream(name).close();
      fs::resize_file(name, std::uint64_t{1} << 40);  // 1 TiB of nothing
      break;
  }
}

TEST_F(SaveHardeningTest, PlantedNamesAreNeitherFollowedNorWaitedOnNorReadWhole) {
  const fs::path victim = dir_ / "victim";
  const struct {
    Place place;
    const char* name;
  } places[] = {{Place::SaveTemp, "v.qolty.save-tmp"}, {Place::LogTemp, "v.qolty.tmp"}, {Place::Log, "v.qolty.wal"}};
  const struct {
    Planted what;
    std::string log_error;  // what reading it as the log gives
  } planted[] = {
      {Planted::Symlink, os::io_error_text(ELOOP)},
      {Planted::ForeignFile, "WAL decryption error"},
      {Planted::Fifo, os::io_error_text(EINVAL)},
      {Planted::SparseFile, os::io_error_text(EFBIG)},
  };
  for (const auto& [place, name] : places) {
    for (const auto& [what, log_error] : planted) {
      SCOPED_TRACE(std::string(name) + " planted as kind " + std::to_string(static_cast<int>(what)));
      for (const auto& item : fs::directory_iterator(dir_)) fs::remove(item.path());
      std::ofstream(victim) << "the victim's own bytes";
      const fs::path at = dir_ / name;
      auto vault = open_sample([&] { plant(what, at, victim); });  // a log is replayed by the open
      const struct stat before = status_of(at);
      const Uuid gone = ids_.back();

      // The log append reads the log first: a planted log refuses it.
      auto deleted = vault->permanently_delete_entry(gone);
      if (place == Place::Log) {
        ASSERT_FALSE(deleted);
        EXPECT_NE(deleted.error().display().find(log_error), std::string::npos) << deleted.error().display();
      } else {
        EXPECT_TRUE(deleted) << deleted.error().display();
        ids_.pop_back();
      }
      const std::uint64_t lamport = bump(*vault);
      EXPECT_EQ(saved_text(vault->save_vault_impl()), "saved");

      EXPECT_EQ(testing::read_text(victim), "the victim's own bytes");
      if (place == Place::Log) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(at)));  // the save cleared the log: the name, not its target
      } else {
        const struct stat after = status_of(at);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
      }
      expect_whole(path_, lamport);
    }
  }
}

TEST_F(SaveHardeningTest, OfTwoProcessesSavingOneVaultOneSavesAndTheOtherIsRefused) {
  std::vector<Entry> entries;
  for (std::uint32_t i = 0; i < 40; ++i) entries.push_back(sample_entry(EntryType::Note, i));
  entries.push_back(sample_entry(EntryType::Document, 40));
  write_bytes(path_, facade_vault_file(vault_password, entries));
  std::unique_ptr<open_vault::SecureVaultFormat> vault;
  for (std::uint64_t round = 1; round <= 6; ++round) {
    vault = open_file();  // the file each round starts from
    if (ids_.empty()) {
      for (const auto& [id, row] : vault->index().entries()) ids_.push_back(id);
    }
    const std::uint64_t first = 100 * round;
    auto save_as = [&](std::uint64_t lamport) {
      return [&vault, lamport](std::string& report) {
        vault->header().sync_meta->lamport = lamport;
        report = saved_text(vault->save_vault_impl());
        return 0;
      };
    };
    // Each child reports to the parent on a pipe of its own: 0 saved, 1 refused.
    const pid_t a = ::fork();
    if (a == 0) {
      const ChildResult saved = in_child(save_as(first));
      ::_exit(saved.status != 0 ? 2 : saved.text == "saved" ? 0 : saved.text == refused.display() ? 1 : 3);
    }
    const ChildResult b = in_child(save_as(first + 1));
    EXPECT_EQ(b.status, 0);
    int status = 0;
    ::waitpid(a, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << round;
    const bool a_saved = WEXITSTATUS(status) == 0;
    EXPECT_EQ(WEXITSTATUS(status), a_saved ? 0 : 1) << round;
    EXPECT_EQ(b.text, a_saved ? refused.display() : "saved") << round;

    EXPECT_EQ(file_names(dir_), (std::vector<std::string>{"v.qolty", "v.qolty.lock"})) << round;
    auto reopened = open_file();
    EXPECT_EQ(reopened->header().sync_meta->lamport, a_saved ? first : first + 1);
    for (const Uuid& id : ids_) EXPECT_TRUE(reopened->get_entry(id)) << round;
  }
}

TEST_F(SaveHardeningTest, AVaultAnotherOpenSavedSinceIsNeitherSavedNorLoggedAndEveryDocumentStays) {
  auto first = open_sample();
  auto second = open_file();
  std::map<EntryType, Uuid> id_of;
  for (const Uuid& id : ids_) id_of[first->index().find(id)->entry_type] = id;
  // The first erases an entry and saves: the records after it move.
  ASSERT_TRUE(first->permanently_delete_entry(id_of[EntryType::Password]));
  ASSERT_TRUE(first->save_vault_impl());
  const Bytes saved = read_bytes(path_);

  auto logged = second->permanently_delete_entry(id_of[EntryType::Note]);
  ASSERT_FALSE(logged);
  EXPECT_EQ(logged.error().display(), "Format error: WAL write error: Critical error writing WAL: " + refused.display());
  const auto rows = second->index().entries();
  auto again = second->save_vault_impl();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), refused);
  EXPECT_EQ(second->index().entries(), rows);
  EXPECT_EQ(read_bytes(path_), saved);
  EXPECT_EQ(file_names(dir_), (std::vector<std::string>{"v.qolty", "v.qolty.lock"}));

  auto reopened = open_file();
  EXPECT_EQ(reopened->index().size(), 2u);
  EXPECT_TRUE(reopened->get_entry(id_of[EntryType::Document]));
  EXPECT_TRUE(reopened->get_entry(id_of[EntryType::Note]));
}

// Whether /proc/locks shows `pid` waiting for a lock.
bool waits_for_a_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string waiting = "-> FLOCK  ADVISORY  WRITE " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find(waiting) != std::string::npos) return true;
  }
  return false;
}

TEST_F(SaveHardeningTest, ASecondProcessWaitsWhileTheFolderIsLocked) {
  auto vault = open_sample();
  const Bytes old_file = read_bytes(path_);
  int go[2];
  int held[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(held), 0);
  // The holder is a process of its own: a lock inherited through fork would
  // be the saver's own.
  const pid_t holder = ::fork();
  if (holder == 0) {
    auto lock = os::VaultLock::acquire(path_);
    char byte = lock ? 1 : 0;
    if (::write(held[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);

  const std::uint64_t lamport = bump(*vault);
  const pid_t saver = ::fork();
  if (saver == 0) ::_exit(vault->save_vault_impl() ? 0 : 1);
  // Bounded only so that a saver that never waits fails instead of hanging.
  for (int tries = 0; tries < 300'000 && !waits_for_a_lock(saver); ++tries) ::usleep(1000);
  ASSERT_TRUE(waits_for_a_lock(saver));
  int status = 0;
  EXPECT_EQ(::waitpid(saver, &status, WNOHANG), 0);
  EXPECT_EQ(read_bytes(path_), old_file);

  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  ::waitpid(holder, &status, 0);
  ASSERT_EQ(::waitpid(saver, &status, 0), saver);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  expect_whole(path_, lamport);
  for (int fd : {go[0], go[1], held[0], held[1]}) ::close(fd);
}

TEST_F(SaveHardeningTest, AVaultNameTooLongForTheTemporaryNamesIsStillReplacedByARename) {
  // Up to the longest name a file may have: the log's, the save's and the
  // lock's names in turn no longer fit after it.
  for (const std::size_t length : {240u, 246u, 250u, 255u}) {
    SCOPED_TRACE(length);
    for (const auto& item : fs::directory_iterator(dir_)) fs::remove(item.path());
    path_ = dir_ / (std::string(length - 6, 'n') + ".qolty");
    auto vault = open_sample();
    const ino_t inode = status_of(path_).st_ino;
    if (length + 4 <= 255) {  // the log's own name, ".wal" after the vault's, fits
      ASSERT_TRUE(vault->permanently_delete_entry(ids_.back()));
      ids_.pop_back();
    }
    const std::uint64_t lamport = bump(*vault);
    EXPECT_EQ(saved_text(vault->save_vault_impl()), "saved");
    EXPECT_NE(status_of(path_).st_ino, inode);
    std::vector<std::string> names = {os::lock_path_for(path_).filename().string(), path_.filename().string()};
    std::ranges::sort(names);
    EXPECT_EQ(file_names(dir_), names);
    expect_whole(path_, lamport);
  }
}

TEST_F(SaveHardeningTest, AVaultOnABindMountIsRewrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root (made in a private mount namespace)";
  auto vault = open_sample();
  const fs::path source = dir_ / "source.qolty";
  fs::copy_file(path_, source);
  const Bytes old_file = read_bytes(path_);
  const std::uint64_t lamport = bump(*vault);
  const ChildResult child = in_child([&](std::string& report) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(source.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      report = os::io_error_text(errno);
      return cannot_run;
    }
    // What the vault's path shows now is another file: opened as it is.
    auto mounted = open_file();
    bump(*mounted);
    report = saved_text(mounted->save_vault_impl());
    return 0;
  });
  if (child.status == cannot_run) GTEST_SKIP() << "no private mount namespace here: " << child.text;
  ASSERT_EQ(child.status, 0);
  EXPECT_EQ(child.text, "saved");
  EXPECT_EQ(read_bytes(path_), old_file);  // under the mount, untouched
  EXPECT_EQ(file_names(dir_), (std::vector<std::string>{"source.qolty", "v.qolty", "v.qolty.lock"}));
  expect_whole(source, lamport);
}

TEST_F(SaveHardeningTest, AWritableVaultInAFolderTheUserCannotWriteIsRewrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a user who owns the vault but not its folder";
  auto vault = open_sample();
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chown(path_.c_str(), other_uid, other_gid), 0);
  const ino_t inode = status_of(path_).st_ino;
  const std::uint64_t lamport = bump(*vault);
  const ChildResult child = in_child([&](std::string& report) {
    if (!become(other_uid, other_gid)) return cannot_run;
    report = saved_text(vault->save_vault_impl());
    return 0;
  });
  ASSERT_EQ(child.status, 0);
  EXPECT_EQ(child.text, "saved");
  EXPECT_EQ(status_of(path_).st_ino, inode);
  EXPECT_EQ(file_names(dir_), std::vector<std::string>{"v.qolty"});
  expect_whole(path_, lamport);
}

TEST_F(SaveHardeningTest, AVaultTheUserCannotWriteIsRefusedAndLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user: root may write any file";
  auto vault = open_sample();
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);  // a rename would have replaced it
  ASSERT_EQ(::chown(path_.c_str(), other_uid, other_gid), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0400), 0);
  const Bytes old_file = read_bytes(path_);
  bump(*vault);
  const ChildResult child = in_child([&](std::string& report) {
    if (!become(other_uid, other_gid)) return cannot_run;
    report = saved_text(vault->save_vault_impl());
    return 0;
  });
  ASSERT_EQ(child.status, 0);
  EXPECT_EQ(child.text, AppError(StorageError::WriteError, os::io_error_text(EACCES)).display());
  EXPECT_EQ(read_bytes(path_), old_file);
  EXPECT_EQ(status_of(path_).st_mode & 07777, 0400u);
  EXPECT_EQ(file_names(dir_), (std::vector<std::string>{"v.qolty", "v.qolty.lock"}));
}

TEST_F(SaveHardeningTest, TheVaultKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the vault to other users";
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  {
    // Saved by root: everything kept. Closing the vault joins the thread that
    // closes the replaced file: a fork while it runs would leave the child a
    // lock that no thread of its own can release.
    auto vault = open_sample();
    ASSERT_EQ(::chown(path_.c_str(), other_uid, shared_gid), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    EXPECT_EQ(saved_text(vault->save_vault_impl()), "saved");
  }
  struct stat after = status_of(path_);
  EXPECT_EQ(after.st_uid, other_uid);
  EXPECT_EQ(after.st_gid, shared_gid);
  EXPECT_EQ(after.st_mode & 07777, 0640u);

  // A shared vault saved by a member of its group, who cannot give it back
  // to its owner: the group and mode stay.
  auto vault = open_file();
  ASSERT_EQ(::chown(path_.c_str(), 0, shared_gid), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0660), 0);
  const std::uint64_t lamport = bump(*vault);
  const ChildResult child = in_child([&](std::string& report) {
    if (!become(other_uid, other_gid, {shared_gid})) return cannot_run;
    report = saved_text(vault->save_vault_impl());
    return 0;
  });
  ASSERT_EQ(child.status, 0);
  EXPECT_EQ(child.text, "saved");
  after = status_of(path_);
  EXPECT_EQ(after.st_uid, other_uid);
  EXPECT_EQ(after.st_gid, shared_gid);
  EXPECT_EQ(after.st_mode & 07777, 0660u);
  expect_whole(path_, lamport);
}

TEST_F(SaveHardeningTest, TheLockIsTheOwnersOwnAndAPlantedOneIsNeverUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  const fs::path lock = dir_ / "v.qolty.lock";
  const fs::path victim = dir_ / "victim";
  {
    auto vault = open_sample();
    ASSERT_EQ(::chown(path_.c_str(), other_uid, other_gid), 0);
    ASSERT_EQ(saved_text(vault->save_vault_impl()), "saved");
  }
  // Made for the vault's owner, whoever saved first, and for no one else.
  struct stat made = status_of(lock);
  EXPECT_EQ(made.st_uid, other_uid);
  EXPECT_EQ(made.st_mode & 07777, 0600u);
  const ChildResult stranger = in_child([&](std::string& report) {
    if (!become(other_uid + 1, other_gid + 1)) return cannot_run;
    auto held = os::VaultLock::acquire(path_);
    report = held ? "held" : held.error().display();
    return 0;
  });
  EXPECT_EQ(stranger.text, AppError(StorageError::WriteError, os::io_error_text(EACCES)).display());

  // A lock planted by another user is refused, and nothing is saved.
  const struct {
    Planted what;
    std::string error;
  } planted[] = {
      {Planted::Symlink, os::io_error_text(ELOOP)},
      {Planted::ForeignFile, "lock file " + lock.string() + " belongs to another user"},
      {Planted::Fifo, os::io_error_text(EINVAL)},
  };
  for (const auto& [what, error] : planted) {
    SCOPED_TRACE(static_cast<int>(what));
    fs::remove(lock);
    std::ofstream(victim) << "the victim's own bytes";
    ASSERT_EQ(::chown(path_.c_str(), 0, 0), 0);
    auto vault = open_file();
    plant(what, lock, victim);
    const Bytes before = read_bytes(path_);
    bump(*vault);
    EXPECT_EQ(saved_text(vault->save_vault_impl()), AppError(StorageError::WriteError, error).display());
    EXPECT_EQ(read_bytes(path_), before);
    EXPECT_EQ(testing::read_text(victim), "the victim's own bytes");
  }
}

TEST_F(SaveHardeningTest, ASaveRemovesWhatKilledSavesOfItsOwnVaultLeft) {
  const fs::path long_name = dir_ / (std::string(249, 'n') + ".qolty");  // its temporary names are short
  const std::string ours = "v.qolty.save-tmp.Ab3xY9";
  const std::string other_long = os::save_temp_prefix(long_name).filename().string() + "Ab3xY9";
  const std::vector<std::string> kept = {
      "v.qolty.save-tmp.Ab3xY",    // not a name a save draws
      "v.qolty.save-tmp.Ab3xY9z",  // nor this one
      "v.qolty.save-tmp.Ab3-Y9",   // nor this one
      "w.qolty.save-tmp.Ab3xY9",   // another vault's
      other_long,                  // another vault's, named short
      "v.qolty.save-tmp.Link99",   // a link
      "v.qolty.save-tmp.Folder",   // a folder
  };
  auto vault = open_sample();
  for (const auto& name : kept) std::ofstream(dir_ / name) << "kept";
  fs::remove(dir_ / "v.qolty.save-tmp.Link99");
  fs::create_symlink(path_, dir_ / "v.qolty.save-tmp.Link99");
  fs::remove(dir_ / "v.qolty.save-tmp.Folder");
  fs::create_directory(dir_ / "v.qolty.save-tmp.Folder");
  std::ofstream(dir_ / ours) << "a killed save's copy";
  if (::geteuid() == 0) {
    std::ofstream(dir_ / "v.qolty.save-tmp.Other9") << "another user's";
    ASSERT_EQ(::chown((dir_ / "v.qolty.save-tmp.Other9").c_str(), other_uid, other_gid), 0);
  }

  bump(*vault);
  ASSERT_EQ(saved_text(vault->save_vault_impl()), "saved");
  auto names = file_names(dir_);
  EXPECT_EQ(std::ranges::count(names, ours), 0);
  for (const auto& name : kept) EXPECT_EQ(std::ranges::count(names, name), 1) << name;
  if (::geteuid() == 0) {
    EXPECT_EQ(std::ranges::count(names, "v.qolty.save-tmp.Other9"), 1);
  }

  // The vault with the long name removes its own short-named one.
  fs::copy_file(path_, long_name);
  path_ = long_name;
  auto long_vault = open_file();
  ASSERT_EQ(saved_text(long_vault->save_vault_impl()), "saved");
  EXPECT_EQ(std::ranges::count(file_names(dir_), other_long), 0);
}

}  // namespace
}  // namespace vantoro::testing
