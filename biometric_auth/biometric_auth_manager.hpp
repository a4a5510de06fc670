#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "biometric_auth/biometric_types.hpp"
#include "biometric_auth/platform/keychain.hpp"
#include "biometric_auth/platform/la_context.hpp"
#include "biometric_auth/secret_data.hpp"

namespace vantoro::biometric_auth {

// Service name of every keychain item the bridge keeps; items under another
// service are not found.
inline constexpr std::string_view keychain_service = "com.vantoro.biometric";
inline constexpr std::string_view fallback_title = "Use Password";
inline constexpr std::string_view default_reason = "Authenticate to unlock the vault";

// Biometric prompt and keychain storage for the desktop application, reached
// through the C interface of biometric_auth.h.
//
// Every biometric operation makes a fresh platform context and releases it
// before returning; no authentication state carries over between calls. The
// keychain must outlive the manager. Nothing throws on ordinary input:
// outcomes are the enumerations, booleans and status codes below.
//
// Thread safety: operations may be called from several threads; they are not
// serialised, so with concurrent authenticate calls get_last_error holds the
// outcome of one of them.
class BiometricAuthManager {
 public:
  struct Availability {
    bool available;
    BiometricType type;
    BiometricError error;
  };

  struct StoreResult {
    bool success;
    platform::OSStatus error_code;
  };

  static constexpr std::chrono::milliseconds default_reply_timeout = std::chrono::seconds(60);

  BiometricAuthManager(platform::LAContextFactory make_context, platform::Keychain& keychain,
                       std::chrono::milliseconds reply_timeout = default_reply_timeout);

  // The one manager of the process over the system's services, made on first
  // use (safely when several threads get there at once) and kept until exit.
  [[nodiscard]] static BiometricAuthManager& shared();

  // Does not change get_last_error.
  [[nodiscard]] Availability is_biometric_available() const;
  // Blocks the calling thread until the user answers the prompt showing
  // `reason`, or for at most the reply timeout, which gives `unknown`. A
  // reason that is not UTF-8 gives `unknown` without a prompt.
  [[nodiscard]] BiometricError authenticate(std::string_view reason);
  // Adds the item, or replaces the value of an existing one (whose
  // accessibility is then left as it was). A key or value that is not UTF-8
  // gives (false, -50) and reaches no keychain.
  [[nodiscard]] StoreResult store_in_keychain(std::string_view key, std::string_view value);
  // The stored text, when there is one and it is UTF-8; none for a key that
  // is not UTF-8.
  [[nodiscard]] std::optional<SecretData> retrieve_from_keychain(std::string_view key) const;
  // True when the item was deleted or did not exist; false for a key that is
  // not UTF-8.
  [[nodiscard]] bool delete_from_keychain(std::string_view key);
  // The outcome of the last authenticate call, `success` before the first.
  [[nodiscard]] BiometricError get_last_error() const;

 private:
  [[nodiscard]] std::unique_ptr<platform::LAContext> fresh_context() const;
  [[nodiscard]] BiometricError await_evaluation(platform::LAContext& context,
                                                std::string_view reason) const;

  platform::LAContextFactory make_context_;
  platform::Keychain& keychain_;
  std::chrono::milliseconds reply_timeout_;
  std::atomic<BiometricError> last_error_{BiometricError::success};
};

}  // namespace vantoro::biometric_auth
