#pragma once

#include <cstdint>

#include "biometric_auth/biometric_auth_manager.hpp"

// The rules of the C interface (biometric_auth.h) over any manager: the
// exported functions apply them to BiometricAuthManager::shared(). Argument
// conversion, NULL handling and result conversion live here; nothing is kept.
namespace vantoro::biometric_auth::c_bridge {

[[nodiscard]] std::int32_t is_available(BiometricAuthManager& manager, std::int32_t* available,
                                        std::int32_t* type, std::int32_t* error);
[[nodiscard]] std::int32_t authenticate(BiometricAuthManager& manager, const char* reason,
                                        std::int32_t* error);
[[nodiscard]] std::int32_t store_keychain(BiometricAuthManager& manager, const char* key,
                                          const char* value, std::int32_t* success);
[[nodiscard]] std::int32_t retrieve_keychain(BiometricAuthManager& manager, const char* key,
                                             char** value, std::int32_t* length);
[[nodiscard]] std::int32_t delete_keychain(BiometricAuthManager& manager, const char* key,
                                           std::int32_t* success);
// Wipes and frees a string from retrieve_keychain; NULL is ignored.
void free_string(char* string);

}  // namespace vantoro::biometric_auth::c_bridge
