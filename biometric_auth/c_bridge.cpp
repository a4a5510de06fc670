/*
 * Applies the C interface's rules to any given manager: it checks NULL pointers, substitutes the
 * default reason, and turns results into 32-bit codes and 0/1 flags written through the caller's
 * pointers. retrieve_keychain hands out a malloc'd copy of the secret, which free_string wipes and
 * frees, so each successful retrieval is paired with one free_string call.
 */
#include "biometric_auth/c_bridge.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace vantoro::biometric_auth::c_bridge {
namespace {

// Returned by retrieve_keychain and delete_keychain for every kind of failure, so callers cannot
// tell the causes apart.
constexpr std::int32_t missing_key = -1;

std::int32_t flag(bool value) { return value ? 1 : 0; }

}  // namespace

std::int32_t is_available(BiometricAuthManager& manager, std::int32_t* available,
                          std::int32_t* type, std::int32_t* error) {
  const auto result = manager.is_biometric_available();
  *available = flag(result.available);
  *type = std::to_underlying(result.type);
  *error = std::to_underlying(result.error);
  return 0;
}

std::int32_t authenticate(BiometricAuthManager& manager, const char* reason,
                          std::int32_t* error) {
  // A NULL reason falls back to default_reason; an empty string is passed through as it is.
  const BiometricError result =
      manager.authenticate(reason != nullptr ? std::string_view(reason) : default_reason);
  *error = std::to_underlying(result);
  return flag(result == BiometricError::success);
}

std::int32_t store_keychain(BiometricAuthManager& manager, const char* key, const char* value,
                            std::int32_t* success) {
  // NULL arguments are answered here with -50, before the manager or the keychain is reached.
  if (key == nullptr || value == nullptr) {
    *success = 0;
    return platform::sec_status::param;
  }
  const auto result = manager.store_in_keychain(key, value);
  *success = flag(result.success);
  return result.error_code;
}

std::int32_t retrieve_keychain(BiometricAuthManager& manager, const char* key, char** value,
                               std::int32_t* length) {
  *length = 0;
  // *length is already 0, and *value is left untouched on every miss.
  if (key == nullptr) return missing_key;
  const std::optional<SecretData> text = manager.retrieve_from_keychain(key);
  // A length the caller cannot be told, or no memory for the copy, is a miss
  // rather than a wrong length.
  if (!text || text->size() > std::numeric_limits<std::int32_t>::max()) return missing_key;
  // One extra byte holds the NUL: a 5-byte value gets a 6-byte block and length 5.
  auto* copy = static_cast<char*>(std::malloc(text->size() + 1));
  if (copy == nullptr) return missing_key;
  *std::ranges::copy(text->text(), copy).out = '\0';
  *value = copy;
  *length = static_cast<std::int32_t>(text->size());
  return 0;
}

std::int32_t delete_keychain(BiometricAuthManager& manager, const char* key,
                             std::int32_t* success) {
  const bool deleted = key != nullptr && manager.delete_from_keychain(key);
  *success = flag(deleted);
  // Any failure, including a NULL key, returns -1 with success 0.
  return deleted ? 0 : missing_key;
}

void free_string(char* string) {
  if (string == nullptr) return;
  // The whole block, so that a value holding a NUL byte is wiped past it.
  wipe({string, malloc_usable_size(string)});
  // The block is freed only after it has been wiped.
  std::free(string);
}

}  // namespace vantoro::biometric_auth::c_bridge
