/*
 * Records and reads how an entry's versions descend from one another: merge_note writes the
 * merged-in version's id into a note, merged_version reads it back, ancestry follows parents and
 * those ids, and outranks gives the order for settling conflicts.
 */
#include "merge/version_graph.hpp"

#include <string_view>
#include <tuple>

namespace vantoro::merge {
namespace {

constexpr std::string_view merged_prefix = "Merged version ";
constexpr std::string_view conflicts_prefix = "; conflicting fields: ";
// merged_version reads exactly this many characters after merged_prefix as the id, so the id text
// must come right after the prefix.
constexpr std::size_t uuid_text_length = 36;

}  // namespace

std::string merge_note(const Uuid& merged, const std::vector<std::string>& conflicts) {
  std::string note = std::string(merged_prefix) + merged.to_string();
  for (std::size_t i = 0; i < conflicts.size(); ++i) {
    // Conflicts {title, notes} give "; conflicting fields: title, notes" after the id; no
    // conflicts add nothing.
    note += i == 0 ? conflicts_prefix : ", ";
    note += conflicts[i];
  }
  return note;
}

std::optional<Uuid> merged_version(const history::EntryVersionMeta& meta) {
  if (!meta.note || !meta.note->starts_with(merged_prefix)) return std::nullopt;
  return Uuid::parse(std::string_view(*meta.note).substr(merged_prefix.size(), uuid_text_length));
}

std::unordered_set<Uuid> ancestry(const history::HistoryJournal& journal, const Uuid& head) {
  std::unordered_set<Uuid> seen;
  std::vector<Uuid> pending{head};
  while (!pending.empty()) {
    const Uuid version = pending.back();
    pending.pop_back();
    // A version reached twice, as where a merge rejoins two branches, is expanded once; one
    // missing from the journal is still counted but not followed.
    if (!seen.insert(version).second) continue;
    auto record = journal.version_records.find(version);
    if (record == journal.version_records.end()) continue;
    const history::EntryVersionMeta& meta = record->second.meta;
    if (meta.parent_version_id) pending.push_back(*meta.parent_version_id);
    if (auto merged = merged_version(meta)) pending.push_back(*merged);
  }
  return seen;
}

bool outranks(const history::EntryVersionMeta& a, const history::EntryVersionMeta& b) {
  return std::tie(a.lamport, a.device_id, a.version_id) > std::tie(b.lamport, b.device_id, b.version_id);
}

}  // namespace vantoro::merge
