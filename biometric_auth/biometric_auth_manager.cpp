/*
 * Implements the manager: each biometric call makes a fresh context through the factory, asks
 * whether the biometric policy can be evaluated, and maps the platform's answers to BiometricError
 * through the helpers in the anonymous namespace. authenticate runs the prompt through
 * await_evaluation, which waits on a semaphore that the asynchronous reply signals, and stores
 * each outcome in last_error_. The keychain calls build a query from keychain_service and the key,
 * and reject text that is not UTF-8 before touching the keychain.
 */
#include "biometric_auth/biometric_auth_manager.hpp"

#include <cassert>
#include <utility>

#include "biometric_auth/platform/semaphore.hpp"
#include "biometric_auth/platform/system.hpp"
#include "text/utf8.hpp"

namespace vantoro::biometric_auth {
namespace {

namespace la_error = platform::la_error;
namespace sec_status = platform::sec_status;
using platform::ErrorDomain;
using platform::LABiometryType;
using platform::PolicyError;

constexpr platform::LAPolicy biometrics_policy =
    platform::LAPolicy::deviceOwnerAuthenticationWithBiometrics;

// The platform's opticID is 4 but the bridge's is 3, so values are mapped case by case. Any
// unlisted platform value becomes none.
BiometricType type_of(LABiometryType type) {
  switch (type) {
    case LABiometryType::touchID: return BiometricType::touchID;
    case LABiometryType::faceID: return BiometricType::faceID;
    case LABiometryType::opticID: return BiometricType::opticID;
    default: return BiometricType::none;
  }
}

// Why the biometric policy cannot be evaluated.
BiometricError cannot_evaluate_error(std::int64_t code) {
  // A code not listed here, including the user-cancel codes, becomes unknown.
  switch (code) {
    case la_error::biometry_lockout: return BiometricError::biometryLockout;
    case la_error::biometry_not_enrolled: return BiometricError::biometryNotEnrolled;
    case la_error::biometry_not_available: return BiometricError::biometryNotAvailable;
    case la_error::passcode_not_set: return BiometricError::passcodeNotSet;
    default: return BiometricError::unknown;
  }
}

// The availability check reads the code of any error object.
BiometricError availability_error(const std::optional<PolicyError>& error) {
  // With no error object the reason cannot be told, so the result is unknown.
  return error ? cannot_evaluate_error(error->code) : BiometricError::unknown;
}

// authenticate maps only the authentication service's own errors.
BiometricError authentication_refusal(const std::optional<PolicyError>& error) {
  // A missing error, or one from another domain, means the policy is out of reach for reasons the
  // bridge does not name, so the result is notAvailable rather than unknown.
  if (!error || error->domain != ErrorDomain::localAuthentication) {
    return BiometricError::notAvailable;
  }
  return cannot_evaluate_error(error->code);
}

BiometricError evaluation_outcome(bool success, const std::optional<PolicyError>& error) {
  if (success) return BiometricError::success;
  // Only codes of the authentication domain are trusted; any other failure is unknown.
  if (!error || error->domain != ErrorDomain::localAuthentication) return BiometricError::unknown;
  switch (error->code) {
    case la_error::user_cancel: return BiometricError::userCancel;
    case la_error::user_fallback: return BiometricError::userFallback;
    case la_error::system_cancel: return BiometricError::systemCancel;
    case la_error::biometry_lockout: return BiometricError::biometryLockout;
    default: return BiometricError::unknown;
  }
}

// Shared by authenticate and the reply, which may come after authenticate
// has stopped waiting and returned; only the reply writes `result` then.
struct PendingEvaluation {
  // Signalled by the reply once result has been stored.
  platform::Semaphore done;
  // Starts as unknown, which is also what authenticate reports on a timeout.
  std::atomic<BiometricError> result{BiometricError::unknown};
};

// The service and key are copied into owned strings, so the query outlives the views it was made
// from.
platform::ItemQuery item_query(std::string_view key) {
  return {platform::ItemClass::genericPassword, std::string(keychain_service), std::string(key)};
}

}  // namespace

BiometricAuthManager::BiometricAuthManager(platform::LAContextFactory make_context,
                                           platform::Keychain& keychain,
                                           std::chrono::milliseconds reply_timeout)
    : make_context_(std::move(make_context)), keychain_(keychain), reply_timeout_(reply_timeout) {}

BiometricAuthManager& BiometricAuthManager::shared() {
  // A function-local static is made exactly once, also when threads race to it.
  static BiometricAuthManager manager(platform::make_system_context, platform::system_keychain());
  return manager;
}

auto BiometricAuthManager::is_biometric_available() const -> Availability {
  const auto context = fresh_context();
  const BiometricType type = type_of(context->biometry_type());
  const platform::PolicyCheck check = context->can_evaluate_policy(biometrics_policy);
  if (check.can_evaluate) {
    // A sensor that can be used but reports type none is reported as touchID.
    return {true, type == BiometricType::none ? BiometricType::touchID : type,
            BiometricError::success};
  }
  const BiometricError error = availability_error(check.error);
  // A known sensor type is kept even when it cannot be used, for example faceID with
  // biometryLockout.
  if (type != BiometricType::none) return {false, type, error};
  const bool no_sensor = error == BiometricError::biometryNotAvailable;
  // With no type reported, only biometryNotAvailable means there is no sensor. For example, not
  // enrolled with type none gives touchID, while not available gives none.
  return {false, no_sensor ? BiometricType::none : BiometricType::touchID, error};
}

BiometricError BiometricAuthManager::authenticate(std::string_view reason) {
  // The check comes before any context is made, so bad text shows no prompt but still sets
  // last_error_.
  if (!text::is_valid_utf8(reason)) {
    last_error_.store(BiometricError::unknown);
    return BiometricError::unknown;
  }
  const auto context = fresh_context();
  const platform::PolicyCheck check = context->can_evaluate_policy(biometrics_policy);
  const BiometricError outcome =
      check.can_evaluate ? await_evaluation(*context, reason) : authentication_refusal(check.error);
  last_error_.store(outcome);
  return outcome;
}

BiometricError BiometricAuthManager::await_evaluation(platform::LAContext& context,
                                                      std::string_view reason) const {
  // The reply holds its own reference: after a timeout it still has a
  // semaphore to signal and a cell to write, though nobody reads them.
  auto pending = std::make_shared<PendingEvaluation>();
  // The lambda holds a copy of pending, so a reply arriving after a timeout still has somewhere to
  // write and signal.
  context.evaluate_policy(biometrics_policy, reason,
                          [pending](bool success, std::optional<PolicyError> error) {
                            pending->result.store(evaluation_outcome(success, error));
                            pending->done.signal();
                          });
  // The pending evaluation is not cancelled on timeout.
  if (!pending->done.wait_until(std::chrono::steady_clock::now() + reply_timeout_)) {
    // On a timeout the prompt may still be showing, and its later reply is never read.
    return BiometricError::unknown;
  }
  // The reply stores result before signalling, so once the wait succeeds the load sees the mapped
  // outcome.
  return pending->result.load();
}

auto BiometricAuthManager::store_in_keychain(std::string_view key, std::string_view value)
    -> StoreResult {
  // -50 is the keychain's parameter error, reported without any keychain call.
  if (!text::is_valid_utf8(key) || !text::is_valid_utf8(value)) return {false, sec_status::param};
  const platform::ItemQuery query = item_query(key);
  SecretData data(value);
  platform::OSStatus status =
      keychain_.add(query, {platform::Accessibility::whenUnlockedThisDeviceOnly, data});
  if (status == sec_status::duplicate_item) {
    // An update with no accessibility changes only the value, leaving the existing item's
    // accessibility as it was.
    status = keychain_.update(query, {std::nullopt, std::move(data)});
  }
  return {status == sec_status::success, status};
}

std::optional<SecretData> BiometricAuthManager::retrieve_from_keychain(std::string_view key) const {
  if (!text::is_valid_utf8(key)) return std::nullopt;
  platform::CopyResult found = keychain_.copy_matching(item_query(key));
  // A failed status, an item without data, or data that is not UTF-8 all read as a miss.
  if (found.status != sec_status::success || !found.data || !text::is_valid_utf8(found.data->bytes())) {
    return std::nullopt;
  }
  return std::move(found.data);
}

bool BiometricAuthManager::delete_from_keychain(std::string_view key) {
  if (!text::is_valid_utf8(key)) return false;
  const platform::OSStatus status = keychain_.delete_item(item_query(key));
  // Counting item_not_found as success makes deleting a missing item succeed, so repeated deletes
  // all return true.
  return status == sec_status::success || status == sec_status::item_not_found;
}

BiometricError BiometricAuthManager::get_last_error() const { return last_error_.load(); }

std::unique_ptr<platform::LAContext> BiometricAuthManager::fresh_context() const {
  auto context = make_context_();
  // Checked only in builds that keep assert; the factory must never return null.
  assert(context != nullptr);
  // The fallback title is set on every fresh context, because nothing carries over from one
  // context to the next.
  context->set_localized_fallback_title(fallback_title);
  return context;
}

}  // namespace vantoro::biometric_auth
