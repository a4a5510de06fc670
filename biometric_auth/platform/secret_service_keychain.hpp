#pragma once

#include "biometric_auth/platform/keychain.hpp"

namespace vantoro::biometric_auth::platform {

// The user's keychain on Linux: the desktop's Secret Service (GNOME Keyring,
// KWallet), reached through libsecret on the session bus. libsecret is loaded
// at the first call (secret_library), never at the program's start. An item is
// a password of the default collection whose attributes `service` and
// `account` are the query's; nothing else of an item is matched, so items
// written by other tools under the same two attributes are found too.
// Accessibility has no counterpart there and is ignored.
//
// A locked collection is unlocked on demand, which may show the desktop's
// unlock prompt and block until it is answered; when it stays locked (no
// prompt can be shown, or it was dismissed) the call fails with
// interaction_not_allowed. No reachable service, or a libsecret that cannot
// be loaded, gives not_available, any other failure of the service
// internal_component. Stateless: calls from several threads are independent.
class SecretServiceKeychain final : public Keychain {
 public:
  [[nodiscard]] OSStatus add(const ItemQuery& query, const ItemAttributes& attributes) override;
  [[nodiscard]] OSStatus update(const ItemQuery& query, const ItemAttributes& changes) override;
  [[nodiscard]] CopyResult copy_matching(const ItemQuery& query) override;
  [[nodiscard]] OSStatus delete_item(const ItemQuery& query) override;
};

}  // namespace vantoro::biometric_auth::platform
