/*
 * Keeps keychain items in a map from the full query to their attributes, with one lock serialising
 * every operation. add never overwrites, update changes only the fields it is given, and
 * copy_matching and delete_item report item_not_found for a query with no entry.
 */
#include "memory_keychain.hpp"

namespace vantoro::biometric_auth::testing {

using platform::CopyResult;
using platform::ItemAttributes;
using platform::ItemQuery;
using platform::OSStatus;
namespace sec_status = platform::sec_status;

OSStatus MemoryKeychain::add(const ItemQuery& query, const ItemAttributes& attributes) {
  const std::lock_guard lock(mutex_);
  // try_emplace leaves an existing entry untouched, so a second add keeps the first attributes.
  return items_.try_emplace(query, attributes).second ? sec_status::success
                                                      : sec_status::duplicate_item;
}

OSStatus MemoryKeychain::update(const ItemQuery& query, const ItemAttributes& changes) {
  const std::lock_guard lock(mutex_);
  const auto item = items_.find(query);
  if (item == items_.end()) return sec_status::item_not_found;
  // A field left unset in changes keeps its stored value.
  if (changes.accessible) item->second.accessible = changes.accessible;
  if (changes.value_data) item->second.value_data = changes.value_data;
  return sec_status::success;
}

CopyResult MemoryKeychain::copy_matching(const ItemQuery& query) {
  const std::lock_guard lock(mutex_);
  const auto item = items_.find(query);
  if (item == items_.end()) return {sec_status::item_not_found, std::nullopt};
  // The data is read while the lock is held.
  return {sec_status::success, item->second.value_data};
}

OSStatus MemoryKeychain::delete_item(const ItemQuery& query) {
  const std::lock_guard lock(mutex_);
  // erase on a map removes 1 entry or 0.
  return items_.erase(query) == 1 ? sec_status::success : sec_status::item_not_found;
}

}  // namespace vantoro::biometric_auth::testing
