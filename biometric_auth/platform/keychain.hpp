#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "biometric_auth/secret_data.hpp"

namespace vantoro::biometric_auth::platform {

using OSStatus = std::int32_t;

// Status codes of the keychain services that the bridge reports or tells
// apart; every keychain reports its failures with these.
namespace sec_status {
inline constexpr OSStatus success = 0;
inline constexpr OSStatus param = -50;
inline constexpr OSStatus internal_component = -2070;
inline constexpr OSStatus not_available = -25291;
inline constexpr OSStatus duplicate_item = -25299;
inline constexpr OSStatus item_not_found = -25300;
inline constexpr OSStatus interaction_not_allowed = -25308;
}  // namespace sec_status

enum class ItemClass { genericPassword };
enum class Accessibility { whenUnlockedThisDeviceOnly };

// Names one item: class, service and account must all match.
struct ItemQuery {
  ItemClass item_class;
  std::string service;
  std::string account;

  auto operator<=>(const ItemQuery&) const = default;
};

// The attributes given to add, or the changes given to update: an attribute
// that is not set is left as it is.
struct ItemAttributes {
  std::optional<Accessibility> accessible;
  std::optional<SecretData> value_data;
};

// What copy_matching found: `data` is the item's value data when the status is
// success and the item had data.
struct CopyResult {
  OSStatus status;
  std::optional<SecretData> data;
};

// The user's keychain. Calls are synchronous; implementations are safe to call
// from several threads.
class Keychain {
 public:
  virtual ~Keychain() = default;

  // duplicate_item when an item matching `query` exists.
  [[nodiscard]] virtual OSStatus add(const ItemQuery& query, const ItemAttributes& attributes) = 0;
  // item_not_found when no item matches.
  [[nodiscard]] virtual OSStatus update(const ItemQuery& query, const ItemAttributes& changes) = 0;
  // The data of the one matching item, or item_not_found.
  [[nodiscard]] virtual CopyResult copy_matching(const ItemQuery& query) = 0;
  // item_not_found when no item matches.
  [[nodiscard]] virtual OSStatus delete_item(const ItemQuery& query) = 0;
};

}  // namespace vantoro::biometric_auth::platform
