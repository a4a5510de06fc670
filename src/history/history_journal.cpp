/*
 * Keeps the journal's four containers in step. add_version records a locally committed version,
 * moving the head and the tombstone with it. insert_version records a version without touching
 * either. set_head picks the head explicitly. cleanup_deleted_entries drops the histories of
 * entries that are no longer live.
 */
#include "history/history_journal.hpp"

#include <utility>

namespace vantoro::history {

void HistoryJournal::add_version(EntryVersionRecord record) {
  // These fields are copied out before the record is moved into the map, because they cannot be
  // read from it afterwards.
  const Uuid entry_id = record.meta.entry_id;
  const Uuid version_id = record.meta.version_id;
  const EntryOpKind op = record.meta.op;
  // A version id added twice appears twice in the entry's list, while its record is simply
  // replaced.
  versions_by_entry[entry_id].push_back(version_id);
  version_records.insert_or_assign(version_id, std::move(record));
  head_by_entry.insert_or_assign(entry_id, version_id);
  // Operations other than Restore and Delete leave the tombstone as it was.
  if (op == EntryOpKind::Restore) deleted_tombstones.erase(entry_id);
  if (op == EntryOpKind::Delete) deleted_tombstones.insert(entry_id);
}

void HistoryJournal::insert_version(EntryVersionRecord record) {
  versions_by_entry[record.meta.entry_id].push_back(record.meta.version_id);
  version_records.insert_or_assign(record.meta.version_id, std::move(record));
}

void HistoryJournal::set_head(const Uuid& entry_id, const Uuid& version_id, bool tombstoned) {
  head_by_entry.insert_or_assign(entry_id, version_id);
  if (tombstoned) deleted_tombstones.insert(entry_id);
  else deleted_tombstones.erase(entry_id);
}

const EntryVersionRecord* HistoryJournal::get_head_version(const Uuid& entry_id) const {
  auto head = head_by_entry.find(entry_id);
  if (head == head_by_entry.end()) return nullptr;
  auto record = version_records.find(head->second);
  return record == version_records.end() ? nullptr : &record->second;
}

void HistoryJournal::cleanup_deleted_entries(const std::unordered_set<Uuid>& live_entry_ids) {
  // Ids are collected first because extracting from versions_by_entry during the loop would
  // invalidate the iterators it walks.
  std::vector<Uuid> gone;
  for (const auto& [entry_id, versions] : versions_by_entry) {
    if (!live_entry_ids.contains(entry_id)) gone.push_back(entry_id);
  }
  for (const Uuid& entry_id : gone) {
    // A history ending in a delete is what a purged entry leaves behind for
    // synchronisation, so it stays.
    const EntryVersionRecord* head = get_head_version(entry_id);
    // An entry with no head, or whose head has no record, is removed like any other.
    if (head != nullptr && head->meta.op == EntryOpKind::Delete) continue;
    auto versions = versions_by_entry.extract(entry_id);
    // Only records listed under this entry are erased. Records listed under no entry stay.
    for (const Uuid& version_id : versions.mapped()) version_records.erase(version_id);
    head_by_entry.erase(entry_id);
    deleted_tombstones.erase(entry_id);
  }
}

}  // namespace vantoro::history
