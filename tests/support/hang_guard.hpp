#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace vantoro::testing {

// Runs `on_expiry` on a thread of its own should the deadline still live
// `limit` after it was made; destroying it first disarms it.
class Deadline {
 public:
  Deadline(std::chrono::minutes limit, std::function<void()> on_expiry)
      : on_expiry_(std::move(on_expiry)), watchdog_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!disarmed_.wait_for(lock, limit, [this] { return done_; })) on_expiry_();
        }) {}
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    disarmed_.notify_one();
    watchdog_.join();
  }

 private:
  const std::function<void()> on_expiry_;
  std::mutex mutex_;
  std::condition_variable disarmed_;
  bool done_ = false;
  std::thread watchdog_;  // last: it uses everything above
};

// A safety net for tests of work that once deadlocked: should the guard
// still live five minutes after it was made (a healthy run takes seconds at
// most, even on a busy machine under the sanitizers), it ends the test
// program with a message instead of leaving it hanging. Not a measure of
// speed.
class HangGuard {
 public:
  explicit HangGuard(std::string what)
      : deadline_(std::chrono::minutes(5), [what = std::move(what)] {
          std::fprintf(stderr, "%s has not ended after five minutes: deadlocked\n", what.c_str());
          std::abort();
        }) {}

 private:
  Deadline deadline_;
};

}  // namespace vantoro::testing
