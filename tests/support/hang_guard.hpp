#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace vantoro::testing {

// A safety net for tests of work that once deadlocked: should the guard
// still live five minutes after it was made (a healthy run takes seconds at
// most, even on a busy machine under the sanitizers), it ends the test
// program with a message instead of leaving it hanging. Not a measure of
// speed.
class HangGuard {
 public:
  explicit HangGuard(std::string what)
      : what_(std::move(what)), watchdog_([this] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, std::chrono::minutes(5), [this] { return done_; })) {
            std::fprintf(stderr, "%s has not ended after five minutes: deadlocked\n", what_.c_str());
            std::abort();
          }
        }) {}
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
  ~HangGuard() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    watchdog_.join();
  }

 private:
  const std::string what_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watchdog_;  // last: it uses everything above
};

}  // namespace vantoro::testing
