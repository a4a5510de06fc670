#include "biometric_auth/secret_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace vantoro::biometric_auth {
namespace {

// Every wipe of a non-empty buffer, and whether it left only zeros behind.
std::vector<std::pair<std::size_t, bool>> wipes;

void record_wipe(std::span<const std::uint8_t> bytes) {
  wipes.emplace_back(bytes.size(),
                     std::ranges::all_of(bytes, [](std::uint8_t byte) { return byte == 0; }));
}

TEST(SecretDataTest, EveryCopyIsWipedBeforeItsMemoryIsReleased) {
  wipes.clear();
  testing::set_wipe_observer(record_wipe);
  {
    SecretData original("secret");
    SecretData copy = original;
    SecretData moved = std::move(original);  // hands the buffer over: nothing to wipe
    copy = SecretData("longer secret");      // the old copy is wiped first
    EXPECT_EQ(moved.text(), "secret");
    EXPECT_EQ(copy.text(), "longer secret");
  }
  testing::set_wipe_observer(nullptr);
  // The old copy, then `moved` and `copy` as they go out of scope.
  const std::vector<std::pair<std::size_t, bool>> expected = {{6, true}, {6, true}, {13, true}};
  EXPECT_EQ(wipes, expected);
}

}  // namespace
}  // namespace vantoro::biometric_auth
