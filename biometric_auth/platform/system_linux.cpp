/*
 * Supplies Linux's system services: a context whose every query and evaluation reports biometry as
 * not available, and one process-wide keychain backed by the Secret Service.
 */
#include "biometric_auth/platform/secret_service_keychain.hpp"
#include "biometric_auth/platform/system.hpp"

namespace vantoro::biometric_auth::platform {
namespace {

// A context on a machine without biometric hardware.
class NoBiometryContext final : public LAContext {
 public:
  void set_localized_fallback_title(std::string_view) override {}

  LABiometryType biometry_type() override { return LABiometryType::none; }

  PolicyCheck can_evaluate_policy(LAPolicy) override { return {false, not_available}; }

  // The reply runs before evaluate_policy returns, on the caller's thread.
  void evaluate_policy(LAPolicy, std::string_view, EvaluateReply reply) override {
    reply(false, not_available);
  }

 private:
  static constexpr PolicyError not_available{ErrorDomain::localAuthentication,
                                             la_error::biometry_not_available};
};

}  // namespace

std::unique_ptr<LAContext> make_system_context() { return std::make_unique<NoBiometryContext>(); }

Keychain& system_keychain() {
  // Built on first call; it has no fields, and libsecret itself loads only at the keychain's first
  // operation.
  static SecretServiceKeychain keychain;
  return keychain;
}

}  // namespace vantoro::biometric_auth::platform
