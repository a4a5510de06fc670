/*
 * A signal sent before anyone waits is counted, not lost, and each successful wait takes exactly
 * one.
 */
#include "biometric_auth/platform/semaphore.hpp"

namespace vantoro::biometric_auth::platform {

void Semaphore::signal() {
  {
    const std::lock_guard lock(mutex_);
    ++count_;
  }
  signalled_.notify_one();
}

bool Semaphore::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The predicate form ignores spurious wakeups.
  if (!signalled_.wait_until(lock, deadline, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

}  // namespace vantoro::biometric_auth::platform
