// A vault written through the public Vault, checked by compatprobe as a
// process.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "checker/compat_check.hpp"
#include "process_runner.hpp"
#include "support/sample_entries.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "vault/vault.hpp"

namespace vantoro::testing {
namespace {

namespace fs = std::filesystem;

// What the checker prints from its listing on: every entry of `live`, in id
// order, with its protected fields.
std::string expected_listing(std::vector<Entry> live) {
  std::ranges::sort(live, {}, &Entry::id);
  std::string text = "Decrypted entry list (unmasked):\n   Found " + std::to_string(live.size()) + " entry(ies)\n\n";
  for (std::size_t i = 0; i < live.size(); ++i) {
    const Entry& entry = live[i];
    text += "Entry " + std::to_string(i + 1) + ": " + entry.title + "\n   ID: " + entry.id.to_string() +
            "\n   Type: " + std::string(entry_type_name(entry.entry_type)) + "\n   Checking protected fields...\n";
    checker::print_kind_checks(text, entry);
    text += '\n';
  }
  return text + "Locking vault...\nVault locked\n\nTest finished successfully\n";
}

// What a vault's history holds for some entries: their versions, by entry,
// and the snapshot of each version, by version.
struct Journal {
  std::map<Uuid, std::vector<EntryVersion>> versions;
  std::map<Uuid, Entry> snapshots;
  bool operator==(const Journal&) const = default;
};

// The history of the entries `ids`; throws where a version or its snapshot
// cannot be read.
Journal journal_of(const Vault& vault, const std::vector<Uuid>& ids) {
  Journal journal;
  for (const Uuid& id : ids) {
    journal.versions[id] = vault.history(id).value();
    for (const EntryVersion& version : journal.versions[id]) {
      journal.snapshots.emplace(version.version_id, vault.version(id, version.version_id).value());
    }
  }
  return journal;
}

// Entries of every kind, with every field and with the required ones only.
std::vector<Entry> both_fills_of_every_kind() {
  std::vector<Entry> entries = sample_entries_of_every_kind();
  for (std::uint32_t kind = 0; kind < entry_type_names.size(); ++kind) {
    entries.push_back(sample_entry(static_cast<EntryType>(kind), 20 + kind, Fill::RequiredOnly));
  }
  return entries;
}

// The entries a vault holds live, and the ones a test changes among them.
struct Samples {
  Entry& of_kind(EntryType type) { return *std::ranges::find(live, type, &Entry::entry_type); }

  std::vector<Entry> live = both_fills_of_every_kind();
  const Uuid login = of_kind(EntryType::Password).id, card = of_kind(EntryType::NationalID).id;
  const Uuid trashed = of_kind(EntryType::WiFi).id, restored = of_kind(EntryType::SSHKey).id;
  const Uuid purged = of_kind(EntryType::CreditCard).id;
};

// Updates the two kinds whose protected fields the checker prints, trashes,
// restores and purges, adds a folder and changes the password to "battery
// staple"; `samples.live` follows.
void change_everything(Vault& vault, Samples& samples) {
  std::get<PasswordData>(samples.of_kind(EntryType::Password).data).password = "n3w secret";
  std::get<NationalIDData>(samples.of_kind(EntryType::NationalID).data).id_number = "ID 2";
  for (const EntryType kind : {EntryType::Password, EntryType::NationalID}) {
    Entry& changed = samples.of_kind(kind);
    ASSERT_TRUE(vault.update(changed));
    changed = vault.get(changed.id).value();  // with its new updated_at
  }
  for (const Uuid& id : {samples.trashed, samples.restored, samples.purged}) ASSERT_TRUE(vault.trash(id));
  ASSERT_TRUE(vault.restore(samples.restored));
  ASSERT_TRUE(vault.purge(samples.purged));  // logged beside the vault under the old key
  std::erase_if(samples.live,
                [&](const Entry& entry) { return entry.id == samples.trashed || entry.id == samples.purged; });
  ASSERT_TRUE(vault.add_folder("Work"));
  ASSERT_TRUE(vault.change_password("battery staple"));
}

using FacadeVault = TempDirTest;

// A vault of every kind, saved, then changed in every way and saved with a
// new password: the checker lists exactly the live entries as they were
// last written, and leaves their rows and versions as they were.
TEST_F(FacadeVault, AVaultThroughEveryChangePassesTheCheckerWithItsEntriesRowsAndVersions) {
  const ScopedEnv data("XDG_DATA_HOME", (dir_ / "data").string());
  fs::create_directories(dir_ / "tmp");
  const auto path = dir_ / "v.qolty";
  Samples samples;
  std::vector<EntryRow> rows;
  Journal journal;
  {
    auto vault = Vault::create(path, "pa55word!");
    ASSERT_TRUE(vault) << vault.error().display();
    for (const Entry& entry : samples.live) ASSERT_TRUE(vault->add(entry));
    ASSERT_TRUE(vault->save());
    ASSERT_NO_FATAL_FAILURE(change_everything(*vault, samples));
    rows = vault->rows();
    std::vector<Uuid> ids{samples.purged};
    for (const EntryRow& row : rows) ids.push_back(row.id);
    journal = journal_of(*vault, ids);
  }
  const std::vector<Entry>& live = samples.live;
  EXPECT_EQ(rows.size(), live.size() + 1);
  using enum EntryChange;
  const std::map<Uuid, std::vector<EntryChange>> changes{{samples.login, {Create, Update}},
                                                         {samples.card, {Create, Update}},
                                                         {samples.trashed, {Create, Delete}},
                                                         {samples.restored, {Create, Delete, Restore}},
                                                         {samples.purged, {Create, Delete, Delete}}};
  for (const auto& [id, versions] : journal.versions) {
    std::vector<EntryChange> made;
    for (const EntryVersion& version : versions) made.push_back(version.change);
    EXPECT_EQ(made, changes.contains(id) ? changes.at(id) : std::vector{Create}) << id.to_string();
  }
  EXPECT_EQ(file_names(dir_), (std::vector<std::string>{"data", "tmp", "v.qolty", "v.qolty.lock"}));

  auto run = run_process(COMPATPROBE, {path.string(), "battery staple"}, dir_, {{"TMPDIR", (dir_ / "tmp").string()}});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("   Entry count: " + std::to_string(live.size()) + "\n"), std::string::npos) << run.out;
  const auto listing = run.out.find("Decrypted entry list");
  ASSERT_NE(listing, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(listing), expected_listing(live));

  auto checked = Vault::open(path, "battery staple", OpenMode::ReadOnly);
  ASSERT_TRUE(checked) << checked.error().display();
  EXPECT_EQ(checked->rows(), rows);
  std::vector<Uuid> ids;
  for (const auto& [id, versions] : journal.versions) ids.push_back(id);
  EXPECT_EQ(journal_of(*checked, ids), journal);
  for (const Entry& entry : live) EXPECT_EQ(checked->get(entry.id).value(), entry) << entry.title;
}

}  // namespace
}  // namespace vantoro::testing
