/*
 * Checks how BiometricAuthManager turns the answers of a scripted context factory into
 * BiometricType and BiometricError values, that each call builds a new context, and how keychain
 * statuses decide the results of store, retrieve and delete. The fixture's ContextScript sets what
 * every context answers and collects what the manager asked, ReplyThreads delivers prompt replies
 * from separate threads, and FakeKeychain records each keychain call with a set status. One test
 * swaps in MemoryKeychain to run a full store, update, retrieve and delete cycle with real
 * keychain statuses.
 */
#include "biometric_auth/biometric_auth_manager.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fake_platform.hpp"
#include "memory_keychain.hpp"

namespace vantoro::biometric_auth {
namespace {

using namespace std::chrono_literals;
using platform::ErrorDomain;
using platform::LABiometryType;
using platform::PolicyError;
using platform::sec_status::duplicate_item;
using platform::sec_status::item_not_found;
using testing::KeychainCall;
using testing::secret;

// Every policy a context is asked about must be this one.
constexpr auto biometrics = platform::LAPolicy::deviceOwnerAuthenticationWithBiometrics;
constexpr std::optional<PolicyError> no_error = std::nullopt;

// Builds a failure in the LocalAuthentication domain; other_failure gives the same code in another
// domain, so the tables can show which mappings depend on the domain.
constexpr PolicyError la_failure(std::int64_t code) {
  return {ErrorDomain::localAuthentication, code};
}
constexpr PolicyError other_failure(std::int64_t code) { return {ErrorDomain::other, code}; }

class BiometricAuthManagerTest : public ::testing::Test {
 protected:
  testing::ContextScript script_;
  testing::ReplyThreads replies_;
  testing::FakeKeychain keychain_;
  // Declared after script_ and keychain_, which its initializer uses, since members are
  // initialized in declaration order.
  BiometricAuthManager manager_{testing::fake_contexts(script_), keychain_};
};

// One row: what the context reports, and the three fields expected from is_biometric_available.
struct AvailabilityCase {
  LABiometryType sensor;
  platform::PolicyCheck check;
  bool available;
  BiometricType type;
  BiometricError error;
};

TEST_F(BiometricAuthManagerTest, AvailabilityMapsSensorAndPolicyCheck) {
  using Sensor = LABiometryType;
  using Type = BiometricType;
  using Error = BiometricError;
  // A sensor value that the table expects to be handled like none.
  const auto unlisted = static_cast<Sensor>(7);
  // When the policy can be evaluated, a sensor other than faceID or opticID gives touchID; when it
  // cannot, type is none only for a -6 failure on a none sensor, and a known sensor keeps its own
  // type.
  const AvailabilityCase cases[] = {
      {Sensor::touchID, {true, no_error}, true, Type::touchID, Error::success},
      {Sensor::faceID, {true, no_error}, true, Type::faceID, Error::success},
      {Sensor::opticID, {true, no_error}, true, Type::opticID, Error::success},
      {Sensor::none, {true, no_error}, true, Type::touchID, Error::success},
      {unlisted, {true, no_error}, true, Type::touchID, Error::success},
      {Sensor::none, {false, la_failure(-8)}, false, Type::touchID, Error::biometryLockout},
      {Sensor::none, {false, la_failure(-7)}, false, Type::touchID, Error::biometryNotEnrolled},
      {Sensor::none, {false, la_failure(-6)}, false, Type::none, Error::biometryNotAvailable},
      {Sensor::faceID, {false, la_failure(-6)}, false, Type::faceID, Error::biometryNotAvailable},
      {Sensor::none, {false, la_failure(-5)}, false, Type::touchID, Error::passcodeNotSet},
      {Sensor::faceID, {false, la_failure(-5)}, false, Type::faceID, Error::passcodeNotSet},
      {Sensor::none, {false, la_failure(-2)}, false, Type::touchID, Error::unknown},
      {Sensor::none, {false, no_error}, false, Type::touchID, Error::unknown},
      // The code of an error from elsewhere is read all the same.
      {Sensor::none, {false, other_failure(-6)}, false, Type::none, Error::biometryNotAvailable},
      {Sensor::none, {false, other_failure(-8)}, false, Type::touchID, Error::biometryLockout},
  };
  // The script is changed per row; since each call makes a new context, the next call reads the
  // new values.
  for (const auto& c : cases) {
    script_.biometry_type = c.sensor;
    script_.check = c.check;
    const auto result = manager_.is_biometric_available();
    SCOPED_TRACE(::testing::Message() << "sensor " << std::to_underlying(c.sensor) << " error "
                                      << std::to_underlying(c.error));
    EXPECT_EQ(result.available, c.available);
    EXPECT_EQ(result.type, c.type);
    EXPECT_EQ(result.error, c.error);
  }
  // After the whole table the last error is still success and no reason was recorded, so
  // availability checks neither prompt nor set the last error.
  EXPECT_EQ(manager_.get_last_error(), BiometricError::success);
  EXPECT_TRUE(script_.reasons.empty());
}

struct OutcomeCase {
  std::optional<PolicyError> error;
  BiometricError expected;
};

TEST_F(BiometricAuthManagerTest, AuthenticateMapsWhyThePolicyCannotBeEvaluated) {
  // A failed policy check maps like availability, except that no error or an error from another
  // domain gives notAvailable instead of being read by code, and -2 gives unknown.
  const OutcomeCase cases[] = {
      {la_failure(-8), BiometricError::biometryLockout},
      {la_failure(-7), BiometricError::biometryNotEnrolled},
      {la_failure(-6), BiometricError::biometryNotAvailable},
      {la_failure(-5), BiometricError::passcodeNotSet},
      {la_failure(-2), BiometricError::unknown},
      {no_error, BiometricError::notAvailable},
      {other_failure(-6), BiometricError::notAvailable},
  };
  for (const auto& c : cases) {
    script_.check = {false, c.error};
    SCOPED_TRACE(std::to_underlying(c.expected));
    EXPECT_EQ(manager_.authenticate("Unlock"), c.expected);
    EXPECT_EQ(manager_.get_last_error(), c.expected);
  }
  EXPECT_TRUE(script_.reasons.empty()) << "no prompt when the policy cannot be evaluated";
}

TEST_F(BiometricAuthManagerTest, AuthenticateMapsTheReplyFromAnotherThread) {
  // After a prompt only -2, -3, -4 and -8 in the LocalAuthentication domain get their own errors;
  // -6 gives unknown here though it mapped during the policy check, and other domains always give
  // unknown.
  const OutcomeCase failures[] = {
      {la_failure(-2), BiometricError::userCancel},
      {la_failure(-3), BiometricError::userFallback},
      {la_failure(-4), BiometricError::systemCancel},
      {la_failure(-8), BiometricError::biometryLockout},
      {la_failure(-1), BiometricError::unknown},
      {la_failure(-6), BiometricError::unknown},
      {no_error, BiometricError::unknown},
      {other_failure(-2), BiometricError::unknown},
  };
  for (const auto& c : failures) {
    // Each reply comes on a thread of its own, so authenticate must wait for it before returning
    // the mapped result.
    script_.on_evaluate = replies_.answer(false, c.error);
    SCOPED_TRACE(std::to_underlying(c.expected));
    EXPECT_EQ(manager_.authenticate("Unlock"), c.expected);
    EXPECT_EQ(manager_.get_last_error(), c.expected);
  }
  script_.on_evaluate = replies_.answer(true, no_error);
  EXPECT_EQ(manager_.authenticate("Unlock the vault"), BiometricError::success);
  EXPECT_EQ(manager_.get_last_error(), BiometricError::success);
  // The reason passed in reaches the prompt unchanged.
  EXPECT_EQ(script_.reasons.back(), "Unlock the vault");
}

TEST_F(BiometricAuthManagerTest, EveryOperationUsesAFreshContextWithTheFallbackTitle) {
  EXPECT_EQ(script_.contexts_made, 0);
  (void)manager_.is_biometric_available();
  (void)manager_.authenticate("Unlock");
  // One new context per call: availability and authenticate made one each.
  EXPECT_EQ(script_.contexts_made, 2);
  // Each context got the same fallback title before it was used.
  EXPECT_EQ(script_.fallback_titles, std::vector<std::string>(2, "Use Password"));
  for (const auto policy : script_.policies) EXPECT_EQ(policy, biometrics);
}

TEST_F(BiometricAuthManagerTest, LastErrorFollowsOnlyAuthenticate) {
  EXPECT_EQ(manager_.get_last_error(), BiometricError::success);
  script_.on_evaluate = replies_.answer(false, la_failure(-2));
  EXPECT_EQ(manager_.authenticate("Unlock"), BiometricError::userCancel);
  // This failed check must not touch the last error, which stays at the prompt's userCancel.
  script_.check = {false, la_failure(-8)};
  (void)manager_.is_biometric_available();
  EXPECT_EQ(manager_.get_last_error(), BiometricError::userCancel);
  EXPECT_EQ(manager_.authenticate("Unlock"), BiometricError::biometryLockout);
  EXPECT_EQ(manager_.get_last_error(), BiometricError::biometryLockout);
}

TEST_F(BiometricAuthManagerTest, UnansweredPromptTimesOutAndALateReplyChangesNothing) {
  // A 20 ms wait for the prompt's reply, so the unanswered prompt gives up quickly.
  BiometricAuthManager manager(testing::fake_contexts(script_), keychain_, 20ms);
  platform::EvaluateReply pending;
  // Keeps the reply without calling it, so no answer comes within the wait.
  script_.on_evaluate = [&pending](platform::EvaluateReply reply) { pending = std::move(reply); };

  // Giving up on the prompt reports unknown.
  EXPECT_EQ(manager.authenticate("Unlock"), BiometricError::unknown);
  EXPECT_EQ(manager.get_last_error(), BiometricError::unknown);

  // authenticate and its context are gone; the reply still has what it needs.
  std::thread([reply = std::move(pending)] { reply(true, std::nullopt); }).join();
  // The late success leaves the last error at unknown.
  EXPECT_EQ(manager.get_last_error(), BiometricError::unknown);

  script_.on_evaluate = replies_.answer(true, no_error);
  // The manager still works after a prompt it gave up on.
  EXPECT_EQ(manager.authenticate("Unlock"), BiometricError::success);
}

TEST_F(BiometricAuthManagerTest, StoreAddsWithAccessibilityAndUpdatesOnlyTheValue) {
  // add reports a duplicate, which sends store on to update the existing item.
  keychain_.add_status = duplicate_item;
  const auto result = manager_.store_in_keychain("vault-key", "second");
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.error_code, 0);

  // Items are looked up by generic-password class, a fixed service and the key as account.
  const platform::ItemQuery query{platform::ItemClass::genericPassword, "com.vantoro.biometric",
                                  "vault-key"};
  ASSERT_EQ(keychain_.calls.size(), 2u);
  const auto& add = keychain_.calls[0];
  EXPECT_EQ(add.kind, KeychainCall::add);
  EXPECT_EQ(add.query, query);
  EXPECT_EQ(add.attributes.accessible, platform::Accessibility::whenUnlockedThisDeviceOnly);
  EXPECT_EQ(add.attributes.value_data, secret("second"));
  const auto& update = keychain_.calls[1];
  EXPECT_EQ(update.kind, KeychainCall::update);
  EXPECT_EQ(update.query, query);
  // The update carries no accessibility, so only the stored value changes; the add set it.
  EXPECT_EQ(update.attributes.accessible, std::nullopt);
  EXPECT_EQ(update.attributes.value_data, secret("second"));
}

TEST_F(BiometricAuthManagerTest, StoreReportsTheLastKeychainStatus) {
  struct Case {
    platform::OSStatus add, update;
    bool success;
    platform::OSStatus code;
    std::size_t calls;
  };
  // Rows: plain success takes one call; an add failure other than a duplicate is returned as is
  // with no update; a duplicate followed by a failed update reports the update's status.
  const Case cases[] = {
      {0, 0, true, 0, 1},
      {-34018, 0, false, -34018, 1},
      {duplicate_item, item_not_found, false, item_not_found, 2},
  };
  for (const auto& c : cases) {
    // Calls are cleared per row, so the count covers one store.
    keychain_.calls.clear();
    keychain_.add_status = c.add;
    keychain_.update_status = c.update;
    const auto result = manager_.store_in_keychain("k", "v");
    SCOPED_TRACE(c.add);
    EXPECT_EQ(result.success, c.success);
    EXPECT_EQ(result.error_code, c.code);
    EXPECT_EQ(keychain_.calls.size(), c.calls);
  }
}

TEST_F(BiometricAuthManagerTest, TextsThatAreNotUtf8ReachNoKeychainAndNoPrompt) {
  // Each string fails UTF-8 validation; it is tried as key, as value, as the key of retrieve and
  // delete, and as the prompt reason.
  for (const std::string_view bad : {"\xC3(", "\xFF", "k\xED\xA0\x80"}) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    using Texts = std::pair<std::string_view, std::string_view>;
    for (const auto& [key, value] : {Texts{bad, "v"}, Texts{"k", bad}}) {
      const auto result = manager_.store_in_keychain(key, value);
      EXPECT_FALSE(result.success);
      EXPECT_EQ(result.error_code, -50);
    }
    // retrieve would find data here, so nullopt shows the key was refused before any lookup.
    keychain_.copy_result = {0, secret("v")};
    EXPECT_EQ(manager_.retrieve_from_keychain(bad), std::nullopt);
    EXPECT_FALSE(manager_.delete_from_keychain(bad));
    // A reason that is not UTF-8 gives unknown and also sets the last error.
    EXPECT_EQ(manager_.authenticate(bad), BiometricError::unknown);
    EXPECT_EQ(manager_.get_last_error(), BiometricError::unknown);
  }
  // None of the rejected texts reached the keychain or made a context, so validation comes before
  // both.
  EXPECT_TRUE(keychain_.calls.empty());
  EXPECT_EQ(script_.contexts_made, 0);
}

TEST(BiometricAuthManagerKeychainTest, StoreTwiceKeepsOneItemWithTheSecondValue) {
  testing::ContextScript script;
  testing::MemoryKeychain keychain;
  // MemoryKeychain answers a second add with a duplicate, so the second store goes through update.
  BiometricAuthManager manager(testing::fake_contexts(script), keychain);
  EXPECT_EQ(manager.retrieve_from_keychain("vault-key"), std::nullopt);
  EXPECT_TRUE(manager.store_in_keychain("vault-key", "first").success);
  EXPECT_TRUE(manager.store_in_keychain("vault-key", "second").success);
  EXPECT_TRUE(manager.store_in_keychain("other-key", "other").success);
  EXPECT_EQ(manager.retrieve_from_keychain("vault-key"), secret("second"));
  EXPECT_TRUE(manager.delete_from_keychain("vault-key"));
  EXPECT_EQ(manager.retrieve_from_keychain("vault-key"), std::nullopt);
  EXPECT_TRUE(manager.delete_from_keychain("vault-key")) << "an item already gone";
  // Storing and deleting vault-key left the other item as it was.
  EXPECT_EQ(manager.retrieve_from_keychain("other-key"), secret("other"));
}

TEST_F(BiometricAuthManagerTest, RetrieveGivesOnlyUtf8DataFoundWithSuccess) {
  struct Case {
    platform::CopyResult found;
    std::optional<SecretData> expected;
  };
  // Rows: empty data found with success is still a value; success without data, data that is not
  // UTF-8, not found and any other status all give nullopt, even when data came with the failure.
  const Case cases[] = {
      {{0, secret("s\xC3\xA9same")}, secret("s\xC3\xA9same")},
      {{0, secret("")}, secret("")},
      {{0, std::nullopt}, std::nullopt},
      {{0, secret("\xFF")}, std::nullopt},
      {{item_not_found, std::nullopt}, std::nullopt},
      {{-25308, secret("value")}, std::nullopt},
  };
  for (const auto& c : cases) {
    keychain_.copy_result = c.found;
    EXPECT_EQ(manager_.retrieve_from_keychain("vault-key"), c.expected) << c.found.status;
  }
  // The lookup uses the key as account under the fixed service.
  EXPECT_EQ(keychain_.calls.back().query.account, "vault-key");
  EXPECT_EQ(keychain_.calls.back().query.service, "com.vantoro.biometric");
}

TEST_F(BiometricAuthManagerTest, DeleteSucceedsWhenTheItemIsGoneEitherWay) {
  // Success and item_not_found both leave no item, so both give true; other statuses give false.
  const std::pair<platform::OSStatus, bool> cases[] = {
      {0, true}, {item_not_found, true}, {-25308, false}, {-50, false}};
  for (const auto& [status, expected] : cases) {
    keychain_.delete_status = status;
    EXPECT_EQ(manager_.delete_from_keychain("k"), expected) << status;
  }
  EXPECT_EQ(keychain_.calls.back().kind, KeychainCall::delete_item);
}

}  // namespace
}  // namespace vantoro::biometric_auth
