#pragma once

#include <map>
#include <mutex>

#include "biometric_auth/platform/keychain.hpp"

namespace vantoro::biometric_auth::testing {

namespace platform = vantoro::biometric_auth::platform;

// A keychain kept in memory for the life of the object, with the statuses of
// a real one for adding, updating, finding and deleting items. Thread safe.
class MemoryKeychain final : public platform::Keychain {
 public:
  [[nodiscard]] platform::OSStatus add(const platform::ItemQuery& query,
                                       const platform::ItemAttributes& attributes) override;
  [[nodiscard]] platform::OSStatus update(const platform::ItemQuery& query,
                                          const platform::ItemAttributes& changes) override;
  [[nodiscard]] platform::CopyResult copy_matching(const platform::ItemQuery& query) override;
  [[nodiscard]] platform::OSStatus delete_item(const platform::ItemQuery& query) override;

 private:
  std::mutex mutex_;
  std::map<platform::ItemQuery, platform::ItemAttributes> items_;
};

}  // namespace vantoro::biometric_auth::testing
