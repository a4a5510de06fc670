#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "models/date_time.hpp"
#include "models/uuid.hpp"

namespace vantoro::folders {

// One folder of the tree entries can be filed in. Fields in stored order
// (never reorder).
struct FolderData {
  Uuid id;
  std::string name;
  std::optional<Uuid> parent_id;  // absent for a top-level folder; may name no folder at all
  DateTime created_at;
  DateTime updated_at;
  bool operator==(const FolderData&) const = default;
};

template <class V>
void visit_fields(V& v, FolderData& r) {
  v("id", r.id); v("name", r.name); v("parent_id", r.parent_id); v("created_at", r.created_at);
  v("updated_at", r.updated_at);
}

// The folder tree by folder id. Carried from open to save unchanged and never
// checked (a key need not equal its folder's id, parents may dangle).
using FoldersTable = std::unordered_map<Uuid, FolderData>;

}  // namespace vantoro::folders
