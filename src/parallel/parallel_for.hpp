#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace vantoro::parallel {

// The process's worker pool: one worker thread per core but the caller's,
// started on first use and kept for the life of the process, so that each
// keeps its own allocator arena from one call to the next. It serves one
// call at a time; calls from unrelated threads take turns. A call made by
// pool work (on whichever thread runs it) runs all its work inline on that
// thread, in order, so calls may nest without waiting for the pool they are
// part of. In a forked child, where the workers do not exist, everything
// runs on the caller. No lock of the pool is held while a caller's own code
// runs outside pool work.

// Runs work(i) for every i below `count` on all the machine's cores and
// returns when all are done: work(0) runs first, on the calling thread, and
// each thread then takes the next i not yet taken. `work` must be safe to
// run at the same time for different i; whatever it produces is kept by i,
// so results come out in the same order as one thread would give them. An
// exception thrown by `work` stops the handing out of further i and is
// rethrown here once every thread has stopped.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work);

// Work handed to the pool by run_aside. join(), called at most once, has the
// calling thread take the items not yet taken, waits until every item has
// run and rethrows the exception of a failed item (a failure stops the
// handing out of further items). Dropped without a join, it hands out no
// more items and waits for those running; their failures are lost.
class AsideWork {
 public:
  AsideWork(const AsideWork&) = delete;
  AsideWork& operator=(const AsideWork&) = delete;
  ~AsideWork();

  void join();

  struct Job;  // the pool's record of the work, opaque here

 private:
  friend void parallel_for(std::size_t, const std::function<void(std::size_t)>&);
  friend AsideWork run_aside(std::size_t, std::function<void(std::size_t)>);
  // Hands out items first..count-1.
  AsideWork(std::size_t first, std::size_t count, std::function<void(std::size_t)> work);

  std::unique_ptr<Job> job_;
};

// Hands work(i) for every i below `count` to the pool's workers, which take
// them in order, and returns once the pool has them (after its turn), so
// that the caller may go on with code of its own while they run; the
// workers run every item whether or not the caller joins meanwhile. When
// the pool cannot take them (in pool work, in a forked child, on one core)
// every item waits for the join and runs there, on the caller.
[[nodiscard]] AsideWork run_aside(std::size_t count, std::function<void(std::size_t)> work);

// Whether the calling thread is running pool work, where calls to the pool
// run inline.
[[nodiscard]] bool in_pool_work();

}  // namespace vantoro::parallel
