#include "parallel/parallel_for.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vantoro::parallel {
namespace {

// Set on a thread while it runs pool work, so that a call it makes then
// runs inline instead of waiting for the pool it is part of.
thread_local bool running_pool_work = false;

// Marks the calling thread as running pool work for the guard's life.
class RunningPoolWork {
 public:
  RunningPoolWork() : outer_(running_pool_work) { running_pool_work = true; }
  RunningPoolWork(const RunningPoolWork&) = delete;
  RunningPoolWork& operator=(const RunningPoolWork&) = delete;
  ~RunningPoolWork() { running_pool_work = outer_; }

 private:
  const bool outer_;
};

}  // namespace

// One call's items, handed out one at a time by `next`. The fields below it
// are the pool's to guard.
struct AsideWork::Job {
  std::function<void(std::size_t)> work;
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};

  bool handed_to_pool = false;
  std::size_t helpers = 0;  // threads taking items
  bool finished = false;    // no item left to take and no helper left
  std::exception_ptr failure;

  // Stops the handing out: every later take finds nothing.
  void stop() { next = count; }

  // Runs the items not yet taken, until there are none or one fails, and
  // returns that failure.
  std::exception_ptr take_items() {
    const RunningPoolWork running;
    try {
      for (std::size_t i = next++; i < count; i = next++) work(i);
    } catch (...) {
      stop();
      return std::current_exception();
    }
    return nullptr;
  }
};

namespace {

using Job = AsideWork::Job;

// One worker per core but the caller's, serving one job at a time. A job is
// the pool's from its handing in until its last item has run, however long
// its caller takes to join it.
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

  // Waits for the pool to be free, then hands it `job`.
  void hand_in(Job& job) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return job_ == nullptr; });
      job_ = &job;
      job.handed_to_pool = true;
    }
    wake_.notify_all();
  }

  // Takes the items of `job` left on the calling thread, then waits until
  // the job is finished. A stopped job is finished this way too: it may
  // have no helper left to finish it.
  void join(Job& job) {
    std::unique_lock lock(mutex_);
    if (!job.finished) help(job, lock);
    changed_.wait(lock, [&] { return job.finished; });
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stopping_ || (job_ != nullptr && job_->next < job_->count); });
      if (stopping_) return;
      help(*job_, lock);
    }
  }

  // Takes items of `job` as one more helper, the lock released meanwhile.
  // A helper stops only once no item is left, so the last one to stop
  // finishes the job and frees the pool.
  void help(Job& job, std::unique_lock<std::mutex>& lock) {
    ++job.helpers;
    lock.unlock();
    std::exception_ptr failure = job.take_items();
    lock.lock();
    if (failure && !job.failure) job.failure = std::move(failure);
    if (--job.helpers > 0) return;
    job.finished = true;
    job_ = nullptr;
    changed_.notify_all();
  }

  const pid_t owner_;
  std::mutex mutex_;  // everything below, and the jobs' fields after `next`
  std::condition_variable wake_;     // a job to help with, or stopping
  std::condition_variable changed_;  // a job finished, so the pool is free
  Job* job_ = nullptr;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

WorkerPool& pool() {
  static WorkerPool instance;
  return instance;
}

}  // namespace

AsideWork::AsideWork(std::size_t first, std::size_t count, std::function<void(std::size_t)> work)
    : job_(std::make_unique<Job>()) {
  job_->work = std::move(work);
  job_->count = count;
  job_->next = first;
  if (first >= count || running_pool_work) return;
  if (WorkerPool& workers = pool(); workers.usable()) workers.hand_in(*job_);
}

AsideWork::~AsideWork() {
  if (!job_) return;
  job_->stop();
  if (job_->handed_to_pool) pool().join(*job_);
}

void AsideWork::join() {
  const std::unique_ptr<Job> job = std::move(job_);
  if (job->handed_to_pool) {
    pool().join(*job);
  } else {
    job->failure = job->take_items();
  }
  if (job->failure) std::rethrow_exception(job->failure);
}

AsideWork run_aside(std::size_t count, std::function<void(std::size_t)> work) {
  return AsideWork(0, count, std::move(work));
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  AsideWork rest(1, count, std::cref(work));
  {
    const RunningPoolWork running;
    work(0);
  }
  rest.join();
}

bool in_pool_work() { return running_pool_work; }

}  // namespace vantoro::parallel
