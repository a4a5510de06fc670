/*
 * Checks MemoryKeychain on its own: the status of each operation on an absent and a present item,
 * and that items under another service or account are separate.
 */
#include "memory_keychain.hpp"

#include <gtest/gtest.h>

#include "fake_platform.hpp"

namespace vantoro::biometric_auth::platform {
namespace {

using testing::MemoryKeychain;
using testing::secret;

const ItemQuery item{ItemClass::genericPassword, "service", "account"};

TEST(MemoryKeychainTest, KeepsOneItemPerQueryWithTheKeychainStatuses) {
  MemoryKeychain keychain;
  EXPECT_EQ(keychain.copy_matching(item).status, sec_status::item_not_found);
  // Before any add, update, copy and delete all miss.
  EXPECT_EQ(keychain.update(item, {std::nullopt, secret("x")}), sec_status::item_not_found);
  EXPECT_EQ(keychain.delete_item(item), sec_status::item_not_found);

  EXPECT_EQ(keychain.add(item, {Accessibility::whenUnlockedThisDeviceOnly, secret("first")}),
            sec_status::success);
  // A second add is refused and leaves the first value.
  EXPECT_EQ(keychain.add(item, {std::nullopt, secret("again")}), sec_status::duplicate_item);
  EXPECT_EQ(keychain.copy_matching(item).data, secret("first"));

  // An update without accessibility changes only the value.
  EXPECT_EQ(keychain.update(item, {std::nullopt, secret("second")}), sec_status::success);
  const CopyResult found = keychain.copy_matching(item);
  EXPECT_EQ(found.status, sec_status::success);
  EXPECT_EQ(found.data, secret("second"));

  EXPECT_EQ(keychain.delete_item(item), sec_status::success);
  EXPECT_EQ(keychain.copy_matching(item).status, sec_status::item_not_found);
}

TEST(MemoryKeychainTest, ItemsOfAnotherServiceOrAccountAreSeparate) {
  MemoryKeychain keychain;
  ASSERT_EQ(keychain.add(item, {std::nullopt, secret("mine")}), sec_status::success);
  for (const ItemQuery& other : {ItemQuery{ItemClass::genericPassword, "other", "account"},
                                 ItemQuery{ItemClass::genericPassword, "service", "other"}}) {
    EXPECT_EQ(keychain.copy_matching(other).status, sec_status::item_not_found);
    // Adding under another service or account succeeds, as a separate item.
    EXPECT_EQ(keychain.add(other, {std::nullopt, secret("theirs")}), sec_status::success);
  }
  // Those adds left the original item's value unchanged.
  EXPECT_EQ(keychain.copy_matching(item).data, secret("mine"));
}

}  // namespace
}  // namespace vantoro::biometric_auth::platform
