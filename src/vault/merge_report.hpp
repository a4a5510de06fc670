#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/uuid.hpp"

namespace vantoro {

// One entry a merge changed, as this vault lists it afterwards.
struct MergedEntry {
  Uuid id;
  std::string title;
  std::vector<std::string> conflicts;  // fields both copies changed, settled by the order of their heads
  bool operator==(const MergedEntry&) const = default;
};

// What merging another copy into a vault did to its entries, each list by
// ascending id: entries not in use before (unknown, trashed or purged) and in
// use after, entries in use before and after whose content changed, and
// entries in use before and not after. Changes to entries out of use either
// side are not listed.
struct MergeReport {
  std::vector<MergedEntry> added;
  std::vector<MergedEntry> changed;
  std::vector<MergedEntry> removed;
  std::uint32_t versions_added = 0;  // versions of the other copy this one lacked
  std::uint32_t commits = 0;         // merge versions committed
  bool operator==(const MergeReport&) const = default;
};

}  // namespace vantoro
