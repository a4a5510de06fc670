#pragma once

#include <cstddef>
#include <functional>

namespace vantoro::format {

// Runs work(i) for every i below `count` on all the machine's cores and
// returns when all are done: work(0) runs first, on the calling thread, and
// each thread then takes the next i not yet taken. `work` must be safe to
// run at the same time for different i; whatever it produces is kept by i,
// so results come out in the same order as one thread would give them. An
// exception thrown by `work` is rethrown here once every thread has stopped.
//
// The other threads are workers started on first use and kept for the life
// of the process, so that each keeps its own allocator arena from one call
// to the next. Calls from several threads take turns; a call made by
// `work` (on any thread of the pool) runs all its work inline on that
// thread, in order, so calls may nest; in a forked child, where those
// workers do not exist, everything runs on the caller.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace vantoro::format
