/*
 * Checks that each BiometricType and BiometricError enumerator has its fixed raw integer, and that
 * the from_raw functions turn those integers back into the same enumerators.
 */
#include "biometric_auth/biometric_types.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace vantoro::biometric_auth {
namespace {

TEST(BiometricTypesTest, RawValuesRoundTripAndOthersGiveNoValue) {
  const std::pair<BiometricType, std::int32_t> types[] = {
      {BiometricType::none, 0}, {BiometricType::touchID, 1},
      {BiometricType::faceID, 2}, {BiometricType::opticID, 3}};
  for (const auto& [type, raw] : types) {
    EXPECT_EQ(std::to_underlying(type), raw);
    EXPECT_EQ(biometric_type_from_raw(raw), type);
  }
  // Values just past either end and a far one give nullopt, not a clamped type.
  for (const std::int32_t raw : {-1, 4, 99}) EXPECT_EQ(biometric_type_from_raw(raw), std::nullopt);

  const std::pair<BiometricError, std::int32_t> errors[] = {
      {BiometricError::success, 0},           {BiometricError::notAvailable, -1},
      {BiometricError::notEnrolled, -2},      {BiometricError::userCancel, -3},
      {BiometricError::userFallback, -4},     {BiometricError::systemCancel, -5},
      {BiometricError::passcodeNotSet, -6},   {BiometricError::biometryNotAvailable, -7},
      {BiometricError::biometryLockout, -8},  {BiometricError::biometryNotEnrolled, -9},
      {BiometricError::unknown, -99}};
  for (const auto& [error, raw] : errors) {
    EXPECT_EQ(std::to_underlying(error), raw);
    EXPECT_EQ(biometric_error_from_raw(raw), error);
  }
  // Error values form no continuous range: codes in the gap between -9 and -99, and past either
  // end, are rejected.
  for (const std::int32_t raw : {1, -10, -98, -100}) {
    EXPECT_EQ(biometric_error_from_raw(raw), std::nullopt);
  }
}

}  // namespace
}  // namespace vantoro::biometric_auth
