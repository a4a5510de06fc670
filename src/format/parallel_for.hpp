#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace vantoro::format {

// Runs work(i) for every i below `count`, in contiguous shares spread over
// the machine's cores (the calling thread takes the first share), and
// returns when all are done. `work` must be safe to run at the same time for
// different i; whatever it produces is kept by i, so results come out in the
// same order as one thread would give them. An exception thrown by `work`
// is rethrown here once every share has stopped.
template <class Work>
void parallel_for(std::size_t count, const Work& work) {
  const std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::vector<std::exception_ptr> failures(threads);
  auto share = [&](std::size_t t) {
    try {
      for (std::size_t i = count * t / threads; i < count * (t + 1) / threads; ++i) work(i);
    } catch (...) {
      failures[t] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(share, t);
    share(0);
  }
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace vantoro::format
