#include "format/parallel_for.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vantoro::format {
namespace {

// Set on a thread while it runs a share of a call, so that a call it makes
// then runs inline instead of waiting for the pool it is part of.
thread_local bool running_share = false;

// Marks the calling thread as running a share for the guard's life.
class RunningShare {
 public:
  RunningShare() : outer_(running_share) { running_share = true; }
  RunningShare(const RunningShare&) = delete;
  RunningShare& operator=(const RunningShare&) = delete;
  ~RunningShare() { running_share = outer_; }

 private:
  const bool outer_;
};

// One worker per core but the caller's, handing out shares of one call at a time.
class WorkerPool {
 public:
  WorkerPool() : owner_(::getpid()) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 1; i < cores; ++i) workers_.emplace_back([this] { serve(); });
  }

  ~WorkerPool() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
  }

  [[nodiscard]] bool usable() const { return !workers_.empty() && ::getpid() == owner_; }
  [[nodiscard]] std::size_t threads() const { return workers_.size() + 1; }

  // Runs share(t) for every t below `shares`: the first on the caller, the
  // others on the workers. Returns once all have run.
  void run(std::size_t shares, const std::function<void(std::size_t)>& share) {
    const std::lock_guard turn(turn_);
    {
      const std::lock_guard lock(mutex_);
      share_ = &share;
      shares_ = shares;
      next_ = 1;
      finished_ = 1;
    }
    wake_.notify_all();
    {
      const RunningShare running;
      share(0);
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return finished_ == shares_; });
    share_ = nullptr;
  }

 private:
  void serve() {
    running_share = true;  // a worker runs nothing but shares
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stopping_ || (share_ != nullptr && next_ < shares_); });
      if (stopping_) return;
      const std::size_t t = next_++;
      lock.unlock();
      (*share_)(t);
      lock.lock();
      if (++finished_ == shares_) done_.notify_one();
    }
  }

  const pid_t owner_;
  std::mutex turn_;   // one call at a time
  std::mutex mutex_;  // everything below
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* share_ = nullptr;
  std::size_t shares_ = 0;
  std::size_t next_ = 0;
  std::size_t finished_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

WorkerPool& pool() {
  static WorkerPool instance;
  return instance;
}

}  // namespace

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work) {
  WorkerPool& workers = pool();
  const std::size_t threads = std::min(workers.threads(), count);
  if (threads <= 1 || running_share || !workers.usable()) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::vector<std::exception_ptr> failures(threads);
  std::atomic<std::size_t> next{1};
  workers.run(threads, [&](std::size_t t) {
    try {
      if (t == 0) work(0);
      for (std::size_t i = next++; i < count; i = next++) work(i);
    } catch (...) {
      failures[t] = std::current_exception();
    }
  });
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace vantoro::format
