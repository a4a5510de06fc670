// Merging two copies of one vault: their journals united, then each entry
// the other copy knows brought to the newer head of the two, or merged field
// by field and committed as a merge version.
#include "merge/vault_merge.hpp"

#include <algorithm>
#include <set>

#include "crypto/seal.hpp"
#include "merge/field_merge.hpp"
#include "merge/version_graph.hpp"
#include "sync/sync_meta.hpp"

namespace vantoro::merge {
namespace {

using history::EntryOpKind;
using history::HistoryJournal;
using open_vault::SecureVaultFormat;

// How far an entry is out of use: live, in the trash, purged.
enum class Standing { Live, Trashed, Purged };

// One entry as one copy holds it. Trash state comes from the row; no row
// and a head is a purged entry.
struct Side {
  std::optional<format::IndexEntry> row;
  std::optional<Uuid> head;

  [[nodiscard]] bool known() const { return row || head; }
  [[nodiscard]] bool live() const { return row && !row->is_deleted; }
  [[nodiscard]] Standing standing() const {
    if (!row) return Standing::Purged;
    return row->is_deleted ? Standing::Trashed : Standing::Live;
  }
};

Side side_of(const SecureVaultFormat& vault, const Uuid& id) {
  Side side;
  if (const format::IndexEntry* row = vault.index().find(id)) side.row = *row;
  const auto& heads = vault.tables().journal->head_by_entry;
  if (auto head = heads.find(id); head != heads.end()) side.head = head->second;
  return side;
}

// The other copy's version sealed again under this copy's key, its content
// (and so its hash) unchanged.
Result<history::EntryVersionRecord> resealed(const history::EntryVersionRecord& record, const crypto::Key& from,
                                             const crypto::Key& to) {
  const history::EntryVersionMeta& meta = record.meta;
  auto plaintext = crypto::open_blob(crypto::derive_entry_version_key(from, meta.entry_id, meta.version_id),
                                     record.encrypted_snapshot);
  if (!plaintext) return std::unexpected(plaintext.error());
  auto sealed = crypto::seal_blob(crypto::derive_entry_version_key(to, meta.entry_id, meta.version_id), *plaintext);
  if (!sealed) return std::unexpected(sealed.error());
  return history::EntryVersionRecord{.meta = meta, .encrypted_snapshot = std::move(*sealed)};
}

// Whether `versions` holds a change other than a deletion that `seen` lacks.
bool has_unseen_edit(const HistoryJournal& journal, const std::unordered_set<Uuid>& versions,
                     const std::unordered_set<Uuid>& seen) {
  return std::ranges::any_of(versions, [&](const Uuid& version) {
    if (seen.contains(version)) return false;
    auto record = journal.version_records.find(version);
    return record != journal.version_records.end() && record->second.meta.op != EntryOpKind::Delete;
  });
}

// Where two diverged histories of an entry leave it: both out of use alike
// stay so; otherwise the side further out of use has its way unless the
// other changed the entry in ways it never saw.
Standing merged_standing(Standing mine, bool mine_edited, Standing theirs, bool theirs_edited) {
  if (mine == theirs) return mine;
  if (mine > theirs) return theirs_edited ? theirs : mine;
  return mine_edited ? mine : theirs;
}

class Merger {
 public:
  Merger(SecureVaultFormat& local, SecureVaultFormat& other, const Uuid& device_id, OtherRecords records)
      : local_(local), other_(other), journal_(*local.tables().journal), device_id_(device_id), records_(records) {}

  [[nodiscard]] Result<void> copy_versions();
  [[nodiscard]] Result<void> merge_entry(const Uuid& id);
  void merge_tables();

  MergeReport report;

 private:
  [[nodiscard]] Result<void> take_other(const Uuid& id, const Side& mine, const Side& theirs);
  [[nodiscard]] Result<void> merge_diverged(const Uuid& id, const Side& mine, const Side& theirs,
                                            const std::unordered_set<Uuid>& mine_seen,
                                            const std::unordered_set<Uuid>& theirs_seen);
  // The entry as `vault` holds it: its record, or for a purged entry the
  // snapshot of its head (read from this copy, which has every version).
  [[nodiscard]] Result<Entry> entry_of(SecureVaultFormat& vault, const Uuid& id, const Side& side);
  // The entry of `other` whose record it does not hold in memory, when its
  // file may not be read: a Document (no other record is read from the file)
  // that it only trashed or restored since it read the file, since an edit
  // keeps the record. Its head version and the content this copy holds of
  // it. StorageError::IntegrityError when this copy holds no record of it.
  [[nodiscard]] Result<Entry> unkept_entry(const Uuid& id, const Side& side);
  [[nodiscard]] const history::EntryVersionMeta& meta_of(const Uuid& version) const {
    return journal_.version_records.at(version).meta;
  }
  [[nodiscard]] std::uint32_t version_count(const Uuid& id) const {
    auto versions = journal_.versions_by_entry.find(id);
    return versions == journal_.versions_by_entry.end() ? 0 : static_cast<std::uint32_t>(versions->second.size());
  }
  // Lists the entry in the report by its use before and after.
  void record(const Uuid& id, const std::optional<Entry>& before, const std::optional<Entry>& after,
              std::vector<std::string> conflicts = {});

  SecureVaultFormat& local_;
  SecureVaultFormat& other_;
  HistoryJournal& journal_;
  Uuid device_id_;
  OtherRecords records_;
};

Result<void> Merger::copy_versions() {
  auto mine = local_.keys().master_key();
  if (!mine) return std::unexpected(mine.error());
  auto theirs = other_.keys().master_key();
  if (!theirs) return std::unexpected(theirs.error());
  const HistoryJournal& their_journal = *other_.tables().journal;
  // Each entry's versions in the order the other copy added them: parents
  // first.
  for (const auto& [entry_id, versions] : their_journal.versions_by_entry) {
    for (const Uuid& version : versions) {
      auto record = their_journal.version_records.find(version);
      if (record == their_journal.version_records.end() || journal_.version_records.contains(version)) continue;
      auto copy = resealed(record->second, theirs->get(), mine->get());
      if (!copy) return std::unexpected(copy.error());
      journal_.insert_version(std::move(*copy));
      ++report.versions_added;
    }
  }
  return {};
}

Result<Entry> Merger::entry_of(SecureVaultFormat& vault, const Uuid& id, const Side& side) {
  if (side.row && &vault == &other_ && records_ == OtherRecords::CachedOnly && !other_.entry_cache().contains(id)) {
    return unkept_entry(id, side);
  }
  if (side.row) {
    auto entry = vault.find_entry(id);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return fail(StorageError::ReadError, "the record of entry " + id.to_string() + " is missing");
    return std::move(**entry);
  }
  return local_.get_version_snapshot(id, *side.head);
}

Result<Entry> Merger::unkept_entry(const Uuid& id, const Side& side) {
  auto held = local_.find_entry(id);
  if (!held) return std::unexpected(held.error());
  if (!*held || !side.head) {
    return fail(StorageError::IntegrityError, "entry " + id.to_string() +
                                                  " changed in memory and in the file, and its record in memory can "
                                                  "no longer be read: open the vault again");
  }
  auto entry = local_.get_version_snapshot(id, *side.head);
  if (!entry) return entry;
  auto* document = std::get_if<DocumentData>(&entry->data);
  const auto* content = std::get_if<DocumentData>(&(**held).data);
  if (document != nullptr && content != nullptr) document->content = content->content;
  return entry;
}

Result<void> Merger::merge_entry(const Uuid& id) {
  const Side mine = side_of(local_, id);
  const Side theirs = side_of(other_, id);
  if (!theirs.known() || (mine.head && mine.head == theirs.head)) return {};
  if (!mine.known()) return take_other(id, mine, theirs);
  // A side without versions gives way to one with; between two without, the
  // later update wins.
  if (!theirs.head) {
    if (mine.head || theirs.row->updated_at <= mine.row->updated_at) return {};
    return take_other(id, mine, theirs);
  }
  if (!mine.head) return take_other(id, mine, theirs);
  const auto mine_seen = ancestry(journal_, *mine.head);
  if (mine_seen.contains(*theirs.head)) return {};
  const auto theirs_seen = ancestry(journal_, *theirs.head);
  if (theirs_seen.contains(*mine.head)) return take_other(id, mine, theirs);
  return merge_diverged(id, mine, theirs, mine_seen, theirs_seen);
}

Result<void> Merger::take_other(const Uuid& id, const Side& mine, const Side& theirs) {
  std::optional<Entry> before;
  if (mine.live()) {
    auto entry = entry_of(local_, id, mine);
    if (!entry) return std::unexpected(entry.error());
    before = std::move(*entry);
  }
  std::optional<Entry> after;
  if (theirs.row) {
    auto entry = entry_of(other_, id, theirs);
    if (!entry) return std::unexpected(entry.error());
    format::IndexEntry row = *theirs.row;
    row.version_count = version_count(id);
    if (auto put = local_.put_entry(*entry, std::move(row)); !put) return put;
    if (theirs.live()) after = std::move(*entry);
  } else if (mine.row) {
    local_.drop_entry(id);
  }
  if (theirs.head) journal_.set_head(id, *theirs.head, other_.tables().journal->deleted_tombstones.contains(id));
  record(id, before, after);
  return {};
}

Result<void> Merger::merge_diverged(const Uuid& id, const Side& mine, const Side& theirs,
                                    const std::unordered_set<Uuid>& mine_seen,
                                    const std::unordered_set<Uuid>& theirs_seen) {
  auto local_entry = entry_of(local_, id, mine);
  if (!local_entry) return std::unexpected(local_entry.error());
  auto other_entry = entry_of(other_, id, theirs);
  if (!other_entry) return std::unexpected(other_entry.error());
  std::optional<Uuid> common;
  for (const Uuid& version : mine_seen) {
    if (theirs_seen.contains(version) && journal_.version_records.contains(version) &&
        (!common || outranks(meta_of(version), meta_of(*common)))) {
      common = version;
    }
  }
  std::optional<Entry> base;
  if (common) {
    auto snapshot = local_.get_version_snapshot(id, *common);
    if (!snapshot) return std::unexpected(snapshot.error());
    base = std::move(*snapshot);
  }
  FieldMerge merged = merge_fields(base ? &*base : nullptr, *local_entry, *other_entry,
                                   outranks(meta_of(*theirs.head), meta_of(*mine.head)));
  const Standing standing =
      merged_standing(mine.standing(), has_unseen_edit(journal_, mine_seen, theirs_seen), theirs.standing(),
                      has_unseen_edit(journal_, theirs_seen, mine_seen));
  std::string note = merge_note(*theirs.head, merged.conflicts);

  if (standing == Standing::Purged) {
    auto committed = local_.commit_version(merged.entry, EntryOpKind::Delete, device_id_, std::move(note));
    if (!committed) return std::unexpected(committed.error());
    if (mine.row) local_.drop_entry(id);
  } else {
    if (auto put = local_.put_entry(merged.entry, mine.row ? *mine.row : *theirs.row); !put) return put;
    EntryOpKind op = EntryOpKind::Update;
    if (standing == Standing::Live && !mine.live()) op = EntryOpKind::Restore;
    if (standing == Standing::Trashed && mine.live()) op = EntryOpKind::Delete;
    auto committed = local_.commit_version(merged.entry, op, device_id_, std::move(note));
    if (!committed) return std::unexpected(committed.error());
    // The row as the merge leaves it: in the trash since the earlier of the
    // two deletions, and every version of both copies counted.
    format::IndexEntry row = *local_.index().find(id);
    row.is_deleted = standing == Standing::Trashed;
    row.deleted_at.reset();
    for (const Side* side : {&mine, &theirs}) {
      if (!row.is_deleted || !side->row || !side->row->is_deleted || !side->row->deleted_at) continue;
      if (!row.deleted_at || *side->row->deleted_at < *row.deleted_at) row.deleted_at = side->row->deleted_at;
    }
    row.version_count = version_count(id);
    if (auto updated = local_.index().update_entry(id, std::move(row)); !updated) return updated;
    journal_.set_head(id, *committed, standing != Standing::Live);
  }
  ++report.commits;
  std::optional<Entry> before;
  if (mine.live()) before = std::move(*local_entry);
  std::optional<Entry> after;
  if (standing == Standing::Live) after = std::move(merged.entry);
  record(id, before, after, std::move(merged.conflicts));
  return {};
}

void Merger::record(const Uuid& id, const std::optional<Entry>& before, const std::optional<Entry>& after,
                    std::vector<std::string> conflicts) {
  if (!before && !after) return;
  if (before && after && *before == *after && conflicts.empty()) return;
  MergedEntry listed{.id = id, .title = after ? after->title : before->title, .conflicts = std::move(conflicts)};
  auto& list = !before ? report.added : !after ? report.removed : report.changed;
  list.push_back(std::move(listed));
}

void Merger::merge_tables() {
  sync::SyncMeta& meta = *local_.header().sync_meta;
  const std::uint64_t theirs_lamport =
      other_.header().sync_meta ? other_.header().sync_meta->folders_lamport : 0;
  auto& folders = local_.tables().folders;
  if (const auto& their_folders = other_.tables().folders) {
    if (!folders || theirs_lamport > meta.folders_lamport) {
      folders = their_folders;
    } else if (theirs_lamport == meta.folders_lamport) {
      for (const auto& [id, folder] : *their_folders) {
        auto [mine, added] = folders->try_emplace(id, folder);
        if (!added && mine->second.updated_at < folder.updated_at) mine->second = folder;
      }
    }
  }
  meta.folders_lamport = std::max(meta.folders_lamport, theirs_lamport);
  format::SideTables& tables = local_.tables();
  const format::SideTables& theirs = other_.tables();
  if (!tables.shares) tables.shares = theirs.shares;
  if (!tables.stats) tables.stats = theirs.stats;
  if (!tables.backup_settings) tables.backup_settings = theirs.backup_settings;
  if (!tables.sync_settings) tables.sync_settings = theirs.sync_settings;
}

// Refuses a copy of another vault and a pair of copies that hold one version
// with two contents, before anything changes.
Result<void> check_copies(const SecureVaultFormat& local, const SecureVaultFormat& other) {
  const auto& mine = local.header();
  const auto& theirs = other.header();
  const bool same_vault =
      mine.file_uuid == theirs.file_uuid &&
      (!mine.sync_meta || !theirs.sync_meta || mine.sync_meta->vault_uuid == theirs.sync_meta->vault_uuid);
  if (!same_vault) return fail(ServiceError::InvalidInput, "not a copy of this vault: their vault ids differ");
  if (!local.tables().journal || !other.tables().journal) {
    return fail(ServiceError::NotImplemented, "History journal not available");
  }
  const auto& records = local.tables().journal->version_records;
  for (const auto& [version, record] : other.tables().journal->version_records) {
    auto found = records.find(version);
    if (found == records.end()) continue;
    if (found->second.meta.content_hash != record.meta.content_hash ||
        found->second.meta.entry_id != record.meta.entry_id) {
      return fail(ServiceError::JournalError, "version " + version.to_string() + " differs between the copies");
    }
  }
  return {};
}

}  // namespace

Result<MergeReport> merge_vaults(SecureVaultFormat& local, SecureVaultFormat& other, const Uuid& device_id,
                                 OtherRecords records) {
  if (auto loaded = other.load_side_blocks(); !loaded) return std::unexpected(loaded.error());
  if (auto checked = check_copies(local, other); !checked) return std::unexpected(checked.error());
  format::SecureHeader& header = local.header();
  if (!header.sync_meta) header.sync_meta = sync::new_sync_meta(header.file_uuid, device_id);
  // Merge versions count on from the higher counter of the two.
  if (const auto& theirs = other.header().sync_meta) {
    header.sync_meta->lamport = std::max(header.sync_meta->lamport, theirs->lamport);
  }

  Merger merger(local, other, device_id, records);
  if (auto copied = merger.copy_versions(); !copied) return std::unexpected(copied.error());
  std::set<Uuid> ids;
  for (const auto& row : other.index().all_entries()) ids.insert(row.entry_id);
  for (const auto& [id, head] : other.tables().journal->head_by_entry) ids.insert(id);
  for (const Uuid& id : ids) {
    if (auto merged = merger.merge_entry(id); !merged) return std::unexpected(merged.error());
  }
  merger.merge_tables();
  header.sync_meta->last_sync_at = DateTime::now();
  const MergeReport& report = merger.report;
  if (report.versions_added > 0 || !report.added.empty() || !report.changed.empty() || !report.removed.empty()) {
    header.updated_at = DateTime::now();
  }
  return merger.report;
}

}  // namespace vantoro::merge
