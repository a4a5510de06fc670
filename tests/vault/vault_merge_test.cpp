// Two copies of one vault changed on two devices, then merged: what the
// merge keeps, in which order it settles conflicts, and what it refuses.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "checker/compat_check.hpp"
#include "open_vault/secure_format.hpp"
#include "support/facade_vault.hpp"
#include "support/sample_entries.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "vault/vault.hpp"

namespace vantoro::testing::merging {
namespace {

namespace fs = std::filesystem;

// Every copy and writer process opens with this password; one test re-keys a copy to show that
// merging works across passwords.
constexpr std::string_view password = "correct horse";

// Logins and a Document.
std::vector<Entry> base_entries() {
  std::vector<Entry> entries;
  // Login seeds 0, 1 and 2 are looked up by id in later tests, and sample_entry gives the same id
  // for the same seed, so these seeds must stay.
  for (std::uint32_t seed = 0; seed < 5; ++seed) entries.push_back(sample_entry(EntryType::Password, seed));
  entries.push_back(sample_entry(EntryType::Document, 5));
  return entries;
}

// The vault both devices start from, written once: key derivations are
// what these tests spend their time on.
const std::vector<std::uint8_t>& base_vault() {
  // A function-local static, so the facade writes the file on the first call and every later copy
  // starts from identical bytes, with the same vault identity, entry ids and version ids.
  static const std::vector<std::uint8_t> file = facade_vault_file(password, base_entries());
  return file;
}

// An entry as a vault holds it, and where.
struct Held {
  Entry entry;
  bool in_trash = false;
  std::optional<DateTime> deleted_at;
  bool operator==(const Held&) const = default;
};

std::map<Uuid, Held> held_entries(Vault& vault) {
  std::map<Uuid, Held> held;
  // Keyed by id, so two maps compare equal only when both vaults hold the same ids with equal
  // contents and the same trash state, whatever the row order; trashed rows are included.
  for (const EntryRow& row : vault.rows()) held[row.id] = {vault.get(row.id).value(), row.in_trash, row.deleted_at};
  return held;
}

std::set<Uuid> version_ids(const Vault& vault, const std::set<Uuid>& entries) {
  std::set<Uuid> ids;
  for (const Uuid& id : entries) {
    const auto history = vault.history(id).value();
    // All ids go into one set across entries, so two vaults' version sets can be compared with
    // std::ranges::includes.
    for (const EntryVersion& version : history) ids.insert(version.version_id);
  }
  return ids;
}

// Two devices, each with its own device id (its own XDG_DATA_HOME), sharing
// one folder of vault copies.
class VaultMerge : public TmpdirTest {
 protected:
  // A copy of `from` (the base vault when empty) as `name`, opened on `device`.
  Vault copy(const std::string& name, const std::string& device, const std::string& from = "",
             std::string_view with = password) {
    // Writing the base bytes gives each fresh copy the shared starting vault; copying an existing
    // file instead carries over that device's saved state.
    if (from.empty()) write(base_vault(), name);
    else fs::copy_file(dir_ / from, dir_ / name);
    return open(name, device, OpenMode::Writable, with);
  }
  Vault open(const std::string& name, const std::string& device, OpenMode mode, std::string_view with = password) {
    // The override lasts only through Vault::open, so whatever device id the open takes comes from
    // dir_/device, and each device directory keeps its own id.
    const ScopedEnv data("XDG_DATA_HOME", (dir_ / device).string());
    auto vault = Vault::open(dir_ / name, with, mode);
    EXPECT_TRUE(vault) << vault.error().display();
    return std::move(*vault);
  }

  // The ids of the entries the checker lists in `name`, which it opens,
  // maintains and saves as the desktop application would.
  std::set<Uuid> checker_listing(const std::string& name) {
    std::ostringstream out, err;
    const std::vector<std::string> args{(dir_ / name).string(), std::string(password)};
    // A zero exit status is required, and both streams go into the failure message.
    EXPECT_EQ(checker::run_compat_check(args, out, err), 0) << out.str() << err.str();
    std::set<Uuid> ids;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
      // The 7 skipped characters are the three spaces and "ID: ", which leaves just the uuid text
      // to parse.
      if (line.starts_with("   ID: ")) ids.insert(Uuid::parse(line.substr(7)).value());
    }
    return ids;
  }
};

std::set<Uuid> live_ids(const std::map<Uuid, Held>& held) {
  std::set<Uuid> ids;
  for (const auto& [id, item] : held) {
    // Only rows outside the trash count, to match what the checker lists.
    if (!item.in_trash) ids.insert(id);
  }
  return ids;
}

// A random script of changes on one device: adds, edits of one field
// (a few values only, so both sides sometimes agree), trash, restore and
// purge. Every id it ever touches goes into `known`.
void run_script(Vault& vault, std::mt19937& random, int changes, std::set<Uuid>& known) {
  // Picks one random row with the requested trash state, or nothing when there is none, in which
  // case the caller skips that change.
  auto pick = [&](bool in_trash) -> std::optional<Uuid> {
    std::vector<Uuid> ids;
    for (const EntryRow& row : vault.rows()) {
      if (row.in_trash == in_trash) ids.push_back(row.id);
    }
    if (ids.empty()) return std::nullopt;
    return ids[random() % ids.size()];
  };
  auto value = [&] { return "v" + std::to_string(random() % 3); };
  for (int change = 0; change < changes; ++change) {
    // Six outcomes: 0 adds, 1 and 2 edit (so edits are twice as likely), 3 trashes a live entry, 4
    // restores a trashed one, and 5 purges one, picking only from the trash.
    switch (random() % 6) {
      case 0: {
        Entry entry = sample_entry(EntryType::Password, static_cast<std::uint32_t>(random()));
        // A nil id lets the vault assign one, and that assigned id is the one recorded in `known`.
        entry.id = Uuid{};
        known.insert(vault.add(entry).value());
        break;
      }
      case 1:
      case 2: {
        // One edit in four goes to a trashed entry, so merges also meet changes made inside the
        // trash.
        auto id = pick(random() % 4 == 0);
        if (!id) break;
        Entry entry = vault.get(*id).value();
        if (auto* login = std::get_if<PasswordData>(&entry.data)) {
          switch (random() % 5) {
            case 0: entry.title = value(); break;
            case 1: login->username = value(); break;
            case 2: login->password = value(); break;
            case 3: entry.tags = {value()}; break;
            default: entry.is_favorite = !entry.is_favorite; break;
          }
        } else {
          // The base vault holds only logins and documents, and the script adds only logins, so
          // anything that is not a login is a document.
          auto& document = std::get<DocumentData>(entry.data);
          // Three equal bytes out of three possible values, so the two sides' contents often
          // agree.
          document.content.assign(3, static_cast<std::uint8_t>(random() % 3));
        }
        ASSERT_TRUE(vault.update(entry));
        break;
      }
      case 3:
        if (auto id = pick(false)) {
          ASSERT_TRUE(vault.trash(*id));
        }
        break;
      case 4:
        if (auto id = pick(true)) {
          ASSERT_TRUE(vault.restore(*id));
        }
        break;
      default:
        if (auto id = pick(true)) {
          ASSERT_TRUE(vault.purge(*id));
        }
        break;
    }
  }
}

// True when the merge took nothing in: no entries added, changed or removed, no new versions and
// no commits.
bool unchanged(const MergeReport& report) {
  return report.added.empty() && report.changed.empty() && report.removed.empty() && report.versions_added == 0 &&
         report.commits == 0;
}

TEST_F(VaultMerge, RandomEditsOnTwoDevicesMergeAlikeEitherWayAndOnlyOnce) {
  // Eight fixed seeds keep the runs reproducible; each round clears the folder so copies and
  // device ids start fresh.
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::mt19937 random(seed);
    std::set<Uuid> known;
    for (const Entry& entry : base_entries()) known.insert(entry.id);
    Vault a = copy("a.qolty", "device-a");
    Vault b = copy("b.qolty", "device-b");
    // Both scripts draw from one generator, so B gets a different sequence of changes while still
    // touching the shared base entries.
    run_script(a, random, 12, known);
    run_script(b, random, 12, known);
    ASSERT_TRUE(a.save());
    ASSERT_TRUE(b.save());

    // The merges run on fresh copies of the saved files, so a and b stay as they were for the
    // idempotence and fast-forward checks below.
    Vault ab = copy("ab.qolty", "device-a", "a.qolty");
    ASSERT_TRUE(ab.merge(b));
    ASSERT_TRUE(ab.save());
    Vault ba = copy("ba.qolty", "device-b", "b.qolty");
    ASSERT_TRUE(ba.merge(a));
    ASSERT_TRUE(ba.save());
    const auto merged = held_entries(ab);
    // Merging either way round must give the same entries, contents and trash states.
    EXPECT_EQ(merged, held_entries(ba));

    // Every version of both copies is in the result.
    std::set<Uuid> versions = version_ids(a, known);
    // std::set::merge moves B's ids into the union; any id already present stays behind in the
    // temporary.
    versions.merge(version_ids(b, known));
    std::set<Uuid> kept = version_ids(ab, known);
    EXPECT_TRUE(std::ranges::includes(kept, versions));

    // Merging what is already in changes nothing.
    EXPECT_TRUE(unchanged(ab.merge(b).value()));
    EXPECT_EQ(held_entries(ab), merged);
    EXPECT_EQ(version_ids(ab, known), kept);
    // Reopens a's own saved file read-only; a has not changed since that save, so merging it back
    // must take nothing in.
    Vault a_again = open("a.qolty", "device-a", OpenMode::ReadOnly);
    const auto a_before = held_entries(a);
    EXPECT_TRUE(unchanged(a.merge(a_again).value()));
    EXPECT_EQ(held_entries(a), a_before);
    // A copy the result took in takes the result as it is, merge versions
    // and all.
    EXPECT_EQ(b.merge(ab).value().commits, 0u);
    EXPECT_EQ(held_entries(b), merged);

    // The checker reopens and saves the merged file as the desktop application would, and must
    // list exactly the entries outside the trash.
    EXPECT_EQ(checker_listing("ab.qolty"), live_ids(merged));
  }
}

// One entry changed on both devices after the copies parted.
class DivergedEntry : public VaultMerge {
 protected:
  void SetUp() override {
    VaultMerge::SetUp();
    // The login of seed 0, with the same id it has in the base vault.
    id_ = sample_entry(EntryType::Password, 0).id;
  }

  // Changes the login on `vault` with `edit`.
  void edit(Vault& vault, const std::function<void(Entry&, PasswordData&)>& edit) {
    // Reads, edits and updates the one entry, so each call adds one version on that device.
    Entry entry = vault.get(id_).value();
    edit(entry, std::get<PasswordData>(entry.data));
    ASSERT_TRUE(vault.update(entry));
  }
  // Reads the login again on every call, so the result reflects any merge done since.
  PasswordData login(Vault& vault) { return std::get<PasswordData>(vault.get(id_).value().data); }

  Uuid id_;
};

TEST_F(DivergedEntry, FieldsChangedOnOneSideEachAreBothKept) {
  Vault a = copy("a.qolty", "device-a");
  Vault b = copy("b.qolty", "device-b");
  edit(a, [](Entry&, PasswordData& login) { login.username = "ann"; });
  edit(b, [](Entry& entry, PasswordData& login) {
    login.password = "new secret";
    entry.tags = {"work"};
  });

  // Taken before the merge, to check that the merged entry carries the later of the two updated_at
  // times.
  const DateTime updated_here = a.get(id_).value().updated_at;
  const MergeReport report = a.merge(b).value();
  ASSERT_EQ(report.changed.size(), 1u);
  EXPECT_EQ(report.changed[0].id, id_);
  // The username changed only on A, and the password and tags only on B; no field changed on both
  // sides, so no conflict is named.
  EXPECT_EQ(report.changed[0].conflicts, std::vector<std::string>{});
  EXPECT_EQ(login(a).username, "ann");
  EXPECT_EQ(login(a).password, "new secret");
  EXPECT_EQ(a.get(id_).value().tags, std::vector<std::string>{"work"});
  EXPECT_EQ(a.get(id_).value().updated_at, std::max(updated_here, b.get(id_).value().updated_at));

  // Both branches stay in the history, under a merge version on this
  // device's head.
  const auto history = a.history(id_).value();
  const auto theirs = b.history(id_).value();
  const EntryVersion& head = history.back();
  EXPECT_EQ(head.change, EntryChange::Update);
  // The last three versions are A's edit, B's edit taken in, and the merge; the merge's parent is
  // A's edit, three from the end.
  EXPECT_EQ(head.parent_version_id, history[history.size() - 3].version_id);
  EXPECT_EQ(head.note, "Merged version " + theirs.back().version_id.to_string());
  EXPECT_EQ(head.device_id, a.info().device_id);
  // B's version, now held by A, reads as the same entry in both vaults.
  EXPECT_EQ(a.version(id_, theirs.back().version_id).value(), b.version(id_, theirs.back().version_id).value());
}

TEST_F(DivergedEntry, AFieldChangedOnBothSidesGoesToTheHigherHeadAndIsNamed) {
  Vault a = copy("a.qolty", "device-a");
  Vault b = copy("b.qolty", "device-b");
  edit(a, [](Entry&, PasswordData& login) { login.password = "from a"; });
  edit(b, [](Entry& entry, PasswordData& login) {
    login.password = "from b";
    entry.title = "Mail";
  });
  // B's second change puts its head after A's in the order.
  edit(b, [](Entry&, PasswordData& login) { login.url = "https://mail.example"; });
  const MergeReport report = a.merge(b).value();

  ASSERT_EQ(report.changed.size(), 1u);
  // The password changed on both sides, so it is named as a conflict and takes B's value; B's
  // title change came from one side only, so it is kept without a conflict.
  EXPECT_EQ(report.changed[0].conflicts, std::vector<std::string>{"password"});
  EXPECT_EQ(login(a).password, "from b");
  EXPECT_EQ(a.get(id_).value().title, "Mail");
  EXPECT_EQ(a.history(id_).value().back().note,
            "Merged version " + b.history(id_).value().back().version_id.to_string() +
                "; conflicting fields: password");
}

TEST_F(DivergedEntry, APurgeGivesWayToALaterEditOnly) {
  Vault a = copy("a.qolty", "device-a");
  Vault b = copy("b.qolty", "device-b");
  const Uuid untouched = sample_entry(EntryType::Password, 1).id;
  const Uuid trashed_there = sample_entry(EntryType::Password, 2).id;
  // A purges three logins: id_, which B then edits; one that B leaves alone; and one that B only
  // trashes.
  for (const Uuid& id : {id_, untouched, trashed_there}) {
    ASSERT_TRUE(a.trash(id));
    ASSERT_TRUE(a.purge(id));
  }
  edit(b, [](Entry&, PasswordData& login) { login.password = "kept"; });
  ASSERT_TRUE(b.trash(trashed_there));

  const MergeReport report = a.merge(b).value();
  // Only id_ comes back, counted as added, with a Restore as its latest version and outside the
  // trash; a purge wins over no change and over a trash.
  EXPECT_EQ(report.added.size(), 1u);
  EXPECT_EQ(login(a).password, "kept");
  EXPECT_EQ(a.history(id_).value().back().change, EntryChange::Restore);
  const auto rows = a.rows();
  EXPECT_FALSE(std::ranges::find(rows, id_, &EntryRow::id)->in_trash);
  EXPECT_TRUE(a.get(untouched).error().is(ServiceError::EntryNotFound));
  EXPECT_TRUE(a.get(trashed_there).error().is(ServiceError::EntryNotFound));

  // The other way round, the same.
  ASSERT_TRUE(b.merge(a));
  EXPECT_EQ(held_entries(b), held_entries(a));
}

TEST_F(VaultMerge, ACopyUnderAnotherPasswordMergesAndAnotherVaultIsRefused) {
  Vault a = copy("a.qolty", "device-a");
  {
    Vault b = copy("b.qolty", "device-b");
    ASSERT_TRUE(b.add(sample_entry(EntryType::Note, 9)));
    ASSERT_TRUE(b.change_password("other password"));
  }
  Vault b = open("b.qolty", "device-b", OpenMode::ReadOnly, "other password");
  const MergeReport report = a.merge(b).value();
  ASSERT_EQ(report.added.size(), 1u);
  const Uuid note = sample_entry(EntryType::Note, 9).id;
  EXPECT_EQ(a.get(note).value(), b.get(note).value());
  // Its versions open under this vault's key.
  const auto history = a.history(note).value();
  ASSERT_EQ(history.size(), 1u);
  // The single version, read with A's key, equals B's current entry.
  EXPECT_EQ(a.version(note, history[0].version_id).value(), b.get(note).value());
  ASSERT_TRUE(a.save());

  // A new vault under the same password still has an identity of its own, so merging it is refused
  // as invalid input.
  write(facade_vault_file(password, {}), "stranger.qolty");
  Vault stranger = open("stranger.qolty", "device-b", OpenMode::ReadOnly);
  const auto refused = a.merge(stranger);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ServiceError::InvalidInput)) << refused.error().display();
  // A merge into a read-only handle is refused with the same kind of error.
  Vault read_only = open("a.qolty", "device-a", OpenMode::ReadOnly);
  EXPECT_TRUE(read_only.merge(b).error().is(ServiceError::InvalidInput));
}

std::vector<std::string> folder_names(const Vault& vault) {
  std::vector<std::string> names;
  for (const auto& folder : vault.folders()) names.push_back(folder.name);
  return names;
}

TEST_F(VaultMerge, FoldersOfTheHigherCounterWinWholeAndEqualCountersUnite) {
  Vault a = copy("a.qolty", "device-a");
  Vault b = copy("b.qolty", "device-b");
  ASSERT_TRUE(a.add_folder("Home"));
  ASSERT_TRUE(b.add_folder("Work"));
  ASSERT_TRUE(a.save());
  ASSERT_TRUE(b.save());
  Vault united = copy("united.qolty", "device-a", "a.qolty");
  // Each side added one folder from the same start, so their counters are equal and the merge
  // unites both lists.
  ASSERT_TRUE(united.merge(b));
  EXPECT_EQ(folder_names(united), (std::vector<std::string>{"Home", "Work"}));

  // B's second folder puts its counter above A's, so A takes B's list whole and loses Home.
  ASSERT_TRUE(b.add_folder("Travel"));
  ASSERT_TRUE(a.merge(b));
  EXPECT_EQ(folder_names(a), (std::vector<std::string>{"Travel", "Work"}));
}

TEST_F(VaultMerge, OneVersionWithTwoContentsIsDamageAndRefused) {
  Vault a = copy("a.qolty", "device-a");
  write(base_vault(), "b.qolty");
  {
    // Opened through the format layer, so a journal record can be altered directly and saved
    // without the service checking it.
    auto b = open_vault::SecureVaultFormat::new_v4(Uuid{});
    ASSERT_TRUE(b.open_vault(dir_ / "b.qolty", password));
    // Flipping one bit of the first version record's content hash makes B claim a different
    // content for a version id that A also holds.
    b.tables().journal->version_records.begin()->second.meta.content_hash[0] ^= 1;
    ASSERT_TRUE(b.save_vault_impl());
  }
  Vault b = open("b.qolty", "device-b", OpenMode::ReadOnly);
  const auto before = held_entries(a);
  const auto refused = a.merge(b);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ServiceError::JournalError)) << refused.error().display();
  // The refused merge leaves A's entries as they were.
  EXPECT_EQ(held_entries(a), before);
}

// One of two processes writing one vault: `changes` changes, each saved at
// once, the first `in_turns` of them taking turns with the other process
// through a token on the pipes (the first writer starts), the rest at the
// same time as it. Change i adds the entry "W<writer>-<i>" (even i) or sets
// the password of the one added before to "W<writer>-<i>" (odd i); every
// tenth also sets a field of the shared login of its own (writer 0 the
// username, writer 1 the url). The exit status says whether all went well.
int run_writer(const fs::path& path, int writer, int changes, int in_turns, int token_in, int token_out) {
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "writer %d: %s\n", writer, what.c_str());
    return 1;
  };
  auto vault = Vault::open(path, password, OpenMode::Writable);
  if (!vault) return fail(vault.error().display());
  // Both writers edit this same login, the base entry of seed 0, each setting its own field.
  const Uuid shared = sample_entry(EntryType::Password, 0).id;
  const std::string name = "W" + std::to_string(writer) + "-";
  Uuid last;
  char token = 0;
  for (int i = 0; i < changes; ++i) {
    const bool turn = i < in_turns;
    // Writer 0 starts the first turn without waiting; every later turn first blocks on one token
    // byte from the other process.
    if (turn && !(writer == 0 && i == 0) && ::read(token_in, &token, 1) != 1) return fail("no token");
    Entry entry = i % 2 == 0 ? sample_entry(EntryType::Password, static_cast<std::uint32_t>(1000 * writer + i))
                             : vault->get(last).value();
    if (i % 2 == 0) {
      entry.id = Uuid{};
      entry.title = name + std::to_string(i);
      auto added = vault->add(entry);
      if (!added) return fail(added.error().display());
      last = *added;
    } else {
      std::get<PasswordData>(entry.data).password = name + std::to_string(i);
      if (auto updated = vault->update(entry); !updated) return fail(updated.error().display());
    }
    // Matches i = 5, 15, …, 195, so the last such change of each writer is 195.
    if (i % 10 == 5) {
      Entry login = vault->get(shared).value();
      auto& data = std::get<PasswordData>(login.data);
      (writer == 0 ? data.username : data.url) = name + std::to_string(i);
      if (auto updated = vault->update(login); !updated) return fail(updated.error().display());
    }
    if (auto saved = vault->save(); !saved) return fail("change " + std::to_string(i) + ": " + saved.error().display());
    // The token is passed only after the save, so the other writer begins its turn once this
    // change is on disk.
    if (turn && ::write(token_out, &token, 1) != 1) return fail("token not passed");
  }
  return 0;
}

TEST_F(VaultMerge, TwoProcessesSavingOneVaultKeepEveryChangeOfBoth) {
  constexpr int changes = 200;
  constexpr int in_turns = 100;
  write(base_vault(), "v.qolty");
  const fs::path path = dir_ / "v.qolty";
  // Set before forking, so both children inherit this data home and use it for their device id.
  const ScopedEnv data("XDG_DATA_HOME", (dir_ / "data").string());
  int to_second[2];
  int to_first[2];
  ASSERT_EQ(::pipe(to_second), 0);
  ASSERT_EQ(::pipe(to_first), 0);
  pid_t writers[2];
  for (int writer = 0; writer < 2; ++writer) {
    writers[writer] = ::fork();
    if (writers[writer] == 0) {
      ::_exit(writer == 0 ? run_writer(path, 0, changes, in_turns, to_first[0], to_second[1])
                          : run_writer(path, 1, changes, in_turns, to_second[0], to_first[1]));
    }
  }
  // The parent closes all four pipe ends; each child keeps its own copies, which it uses for the
  // token.
  for (int fd : {to_second[0], to_second[1], to_first[0], to_first[1]}) ::close(fd);
  for (pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer exit status " << status;
  }

  // Opened under the "data" directory, the same data home the writers used.
  Vault vault = open("v.qolty", "data", OpenMode::ReadOnly);
  std::map<std::string, std::string> passwords;
  for (const EntryRow& row : vault.rows()) {
    const Entry entry = vault.get(row.id).value();
    if (const auto* login = std::get_if<PasswordData>(&entry.data)) passwords[row.title] = login->password;
  }
  // Each writer adds one entry per even change, changes / 2 = 100, so 200 rows join the 6 base
  // entries.
  EXPECT_EQ(vault.rows().size(), base_entries().size() + changes);
  for (const std::string name : {"W0-", "W1-"}) {
    // The entry added by change i must carry the password set by change i + 1; for example, W0-4
    // must hold "W0-5".
    for (int i = 0; i < changes; i += 2) EXPECT_EQ(passwords[name + std::to_string(i)], name + std::to_string(i + 1));
  }
  const auto shared = std::get<PasswordData>(vault.get(sample_entry(EntryType::Password, 0).id).value().data);
  // Change 195 is each writer's last shared-login change, and neither writer's field may be lost
  // to the other's saves.
  EXPECT_EQ(shared.username, "W0-195");
  EXPECT_EQ(shared.url, "W1-195");
  EXPECT_EQ(checker_listing("v.qolty"), live_ids(held_entries(vault)));
}

}  // namespace
}  // namespace vantoro::testing::merging
