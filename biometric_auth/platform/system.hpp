#pragma once

#include <memory>

#include "biometric_auth/platform/keychain.hpp"
#include "biometric_auth/platform/la_context.hpp"

namespace vantoro::biometric_auth::platform {

// The running system's services. On Linux there is no biometric service: the
// context reports biometry not available; the keychain is the desktop's Secret
// Service.
[[nodiscard]] std::unique_ptr<LAContext> make_system_context();
[[nodiscard]] Keychain& system_keychain();

}  // namespace vantoro::biometric_auth::platform
