#pragma once

#include <string>
#include <vector>

#include "models/entry.hpp"

namespace vantoro::merge {

// One entry merged field by field from two copies.
struct FieldMerge {
  Entry entry;
  std::vector<std::string> conflicts;  // the fields both sides changed to different values, by name
};

// Merges `local` and `other`, two states of one entry, against `base`, their
// latest common version (null: none, so every field that differs was changed
// on both sides). A field changed on one side only takes that side's value;
// one changed on both to different values takes other's when `other_wins`,
// else keeps local's, and is named in the conflicts. A field of the kind's
// data is merged on its own when all three hold the same kind, else the
// data is one field, "data". updated_at and last_accessed take the later
// value and are never conflicts. A Document's content, which no version
// holds, is a conflict ("content") whenever the two differ. The id is
// local's.
[[nodiscard]] FieldMerge merge_fields(const Entry* base, const Entry& local, const Entry& other, bool other_wins);

}  // namespace vantoro::merge
