/*
 * Checks c_bridge, which turns BiometricAuthManager results into the C interface's form: 0/1 flags
 * and raw enum values through out-parameters, and a status as the return value. It runs on a
 * manager over scripted contexts and a recording keychain, so each test sets an answer, calls one
 * bridge function and reads both the return value and the outputs. Retrieved values are heap
 * strings that free_string wipes before releasing, which a wipe observer checks.
 */
#include "biometric_auth/c_bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "fake_platform.hpp"

namespace vantoro::biometric_auth {
namespace {

using platform::ErrorDomain;
using testing::secret;

// The C rules over a manager on fakes; biometric_auth_c_test covers the
// exported functions themselves on the system's services.
class CBridgeTest : public ::testing::Test {
 protected:
  testing::ContextScript script_;
  testing::FakeKeychain keychain_;
  BiometricAuthManager manager_{testing::fake_contexts(script_), keychain_};
};

TEST_F(CBridgeTest, IsAvailableStoresRawValues) {
  script_.biometry_type = platform::LABiometryType::faceID;
  script_.check = {false, platform::PolicyError{ErrorDomain::localAuthentication, -8}};
  // Outputs start at 7, so each must be overwritten to pass.
  std::int32_t available = 7, type = 7, error = 7;
  EXPECT_EQ(c_bridge::is_available(manager_, &available, &type, &error), 0);
  EXPECT_EQ(available, 0);
  // 2 is faceID's raw value, kept though the check failed; -8 is biometryLockout's.
  EXPECT_EQ(type, 2);
  EXPECT_EQ(error, -8);

  // Only the flag and the error are checked on this second call.
  script_.check = {true, std::nullopt};
  EXPECT_EQ(c_bridge::is_available(manager_, &available, &type, &error), 0);
  EXPECT_EQ(available, 1);
  EXPECT_EQ(error, 0);
}

TEST_F(CBridgeTest, AuthenticatePromptsWithTheDefaultReasonForNull) {
  std::int32_t error = 7;
  // A NULL reason falls back to a default text; success returns 1 and sets error to 0.
  EXPECT_EQ(c_bridge::authenticate(manager_, nullptr, &error), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(script_.reasons.back(), "Authenticate to unlock the vault");

  script_.on_evaluate = [](platform::EvaluateReply reply) {
    reply(false, platform::PolicyError{ErrorDomain::localAuthentication, -2});
  };
  EXPECT_EQ(c_bridge::authenticate(manager_, "Sign in", &error), 0);
  // The prompt's -2 maps to userCancel, whose raw value is -3, and a failed prompt returns 0.
  EXPECT_EQ(error, -3);
  EXPECT_EQ(script_.reasons.back(), "Sign in");
}

TEST_F(CBridgeTest, StorePassesTheKeychainStatusThrough) {
  std::int32_t success = 7;
  EXPECT_EQ(c_bridge::store_keychain(manager_, "k", "v", &success), 0);
  EXPECT_EQ(success, 1);
  keychain_.add_status = -34018;
  // A nonzero keychain status is returned unchanged, with success 0.
  EXPECT_EQ(c_bridge::store_keychain(manager_, "k", "v", &success), -34018);
  EXPECT_EQ(success, 0);
  EXPECT_EQ(keychain_.calls.size(), 2u);

  // A NULL key and a key that is not UTF-8 both give -50.
  for (const char* key : {static_cast<const char*>(nullptr), "\xFF"}) {
    success = 7;
    EXPECT_EQ(c_bridge::store_keychain(manager_, key, "v", &success), -50);
    EXPECT_EQ(success, 0);
  }
  EXPECT_EQ(keychain_.calls.size(), 2u) << "a NULL or invalid key reaches no keychain";
}

TEST_F(CBridgeTest, RetrieveCopiesTheValueWithItsByteLength) {
  keychain_.copy_result = {0, secret("p\xC3\xA4ss")};
  char* value = nullptr;
  std::int32_t length = 7;
  ASSERT_EQ(c_bridge::retrieve_keychain(manager_, "k", &value, &length), 0);
  // The length counts the 5 bytes of the value, not its characters.
  EXPECT_EQ(length, 5);
  EXPECT_STREQ(value, "p\xC3\xA4ss");
  c_bridge::free_string(value);

  keychain_.copy_result = {0, secret("")};
  ASSERT_EQ(c_bridge::retrieve_keychain(manager_, "k", &value, &length), 0);
  // An empty value is still a hit: a non-null empty string with length 0 that must be freed.
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(value, "");
  c_bridge::free_string(value);

  // Data that is not UTF-8 is a miss.
  keychain_.copy_result = {0, secret("\xC0\x80")};
  char untouched = 'x';
  // Aimed at a sentinel so any write on a miss would be seen.
  value = &untouched;
  EXPECT_EQ(c_bridge::retrieve_keychain(manager_, "k", &value, &length), -1);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(value, &untouched);
}

// The last wipe, looked at while its memory was still allocated.
struct Wipe {
  // Address and size of the wiped bytes, and whether they were all zero when the observer saw
  // them.
  std::uintptr_t address = 0;
  std::size_t size = 0;
  bool zero = false;
};
Wipe last_wipe;

// Reads the bytes inside the callback and keeps only their address, so nothing looks at the memory
// once it is released.
void remember_last_wipe(std::span<const std::uint8_t> bytes) {
  last_wipe = {reinterpret_cast<std::uintptr_t>(bytes.data()), bytes.size(),
               std::ranges::all_of(bytes, [](std::uint8_t byte) { return byte == 0; })};
}

TEST_F(CBridgeTest, FreeStringWipesTheWholeValueEvenPastANul) {
  // The NUL at byte 6 means a wipe sized by strlen would stop early.
  keychain_.copy_result = {0, secret(std::string_view("before\0after", 12))};
  char* value = nullptr;
  std::int32_t length = 0;
  ASSERT_EQ(c_bridge::retrieve_keychain(manager_, "k", &value, &length), 0);
  ASSERT_EQ(length, 12);
  const auto address = reinterpret_cast<std::uintptr_t>(value);

  testing::set_wipe_observer(remember_last_wipe);
  c_bridge::free_string(value);
  // Freeing NULL must report no wipe, or last_wipe would no longer hold the value's address.
  c_bridge::free_string(nullptr);
  // Removed so frees in later tests do not write to last_wipe.
  testing::set_wipe_observer(nullptr);
  EXPECT_EQ(last_wipe.address, address);
  // At least the 12 value bytes plus the terminating NUL.
  EXPECT_GE(last_wipe.size, 13u);
  EXPECT_TRUE(last_wipe.zero);
}

TEST_F(CBridgeTest, DeleteReportsFailureOfTheKeychain) {
  std::int32_t success = 7;
  // A failing delete returns -1 with success 0, while the status below is taken as success.
  keychain_.delete_status = -25308;
  EXPECT_EQ(c_bridge::delete_keychain(manager_, "k", &success), -1);
  EXPECT_EQ(success, 0);
  keychain_.delete_status = -25300;
  EXPECT_EQ(c_bridge::delete_keychain(manager_, "k", &success), 0);
  EXPECT_EQ(success, 1);
}

}  // namespace
}  // namespace vantoro::biometric_auth
