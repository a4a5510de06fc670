#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <thread>

#include "biometric_auth/biometric_auth_manager.hpp"

namespace vantoro::biometric_auth {
namespace {

// Each test runs in a process of its own, so this is the first use of shared.
TEST(SharedManagerTest, ConcurrentFirstUseMakesOneManager) {
  constexpr std::size_t thread_count = 8;
  std::array<BiometricAuthManager*, thread_count> seen{};
  std::latch start(thread_count);
  {
    std::array<std::jthread, thread_count> threads;
    for (std::size_t i = 0; i < thread_count; ++i) {
      threads[i] = std::jthread([&, i] {
        start.arrive_and_wait();
        seen[i] = &BiometricAuthManager::shared();
      });
    }
  }
  for (auto* manager : seen) EXPECT_EQ(manager, &BiometricAuthManager::shared());
}

}  // namespace
}  // namespace vantoro::biometric_auth
