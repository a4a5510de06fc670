#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "history/history_journal.hpp"
#include "models/uuid.hpp"

namespace vantoro::merge {

// A version has one parent; a merge version also descends from the version
// of the other copy it merged in, which its note names (the journal has no
// field for it): "Merged version <id>", then "; conflicting fields: a, b"
// when fields conflicted.
[[nodiscard]] std::string merge_note(const Uuid& merged, const std::vector<std::string>& conflicts);
// The version a merge version merged in; nothing for any other version.
[[nodiscard]] std::optional<Uuid> merged_version(const history::EntryVersionMeta& meta);

// `head` and every version of the journal it descends from, through parents
// and merged versions.
[[nodiscard]] std::unordered_set<Uuid> ancestry(const history::HistoryJournal& journal, const Uuid& head);

// The order every device settles a conflict by, alike whichever copy it
// holds: the higher (lamport, device id, version id) wins.
[[nodiscard]] bool outranks(const history::EntryVersionMeta& a, const history::EntryVersionMeta& b);

}  // namespace vantoro::merge
