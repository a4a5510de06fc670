// The worker pool: calls nested in its work run inline on the thread that
// makes them, calls from unrelated threads take turns, work handed aside
// runs to its end without its caller, and a failure reaches the caller
// whichever level it is thrown at.
#include "parallel/parallel_for.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/hang_guard.hpp"

namespace vantoro::parallel {
namespace {

constexpr std::size_t outer_count = 12;
constexpr std::size_t inner_count = 40;

// What one inner item saw: the thread it ran on, and how many items of its
// call had run before it.
struct InnerRun {
  std::thread::id thread;
  std::size_t position = 0;
};

struct NestedRuns {
  std::array<std::thread::id, outer_count> outer_threads;
  std::array<std::array<InnerRun, inner_count>, outer_count> inner;
};

// Each outer item records its thread and makes an inner call of its own.
NestedRuns run_nested() {
  NestedRuns runs;
  std::array<std::atomic<std::size_t>, outer_count> ran{};
  parallel_for(outer_count, [&](std::size_t o) {
    EXPECT_TRUE(in_pool_work());
    runs.outer_threads[o] = std::this_thread::get_id();
    parallel_for(inner_count, [&](std::size_t i) {
      runs.inner[o][i] = {.thread = std::this_thread::get_id(), .position = ran[o]++};
    });
  });
  return runs;
}

TEST(ParallelFor, ANestedCallRunsItsItemsInOrderOnTheThreadThatMakesIt) {
  const testing::HangGuard guard("a nested parallel_for");
  const NestedRuns runs = run_nested();
  EXPECT_FALSE(in_pool_work());
  for (std::size_t o = 0; o < outer_count; ++o) {
    for (std::size_t i = 0; i < inner_count; ++i) {
      EXPECT_EQ(runs.inner[o][i].thread, runs.outer_threads[o]) << o << "/" << i;
      EXPECT_EQ(runs.inner[o][i].position, i) << o << "/" << i;
    }
  }
}

TEST(ParallelFor, CallsFromUnrelatedThreadsTakeTurnsAndNestWithoutWaiting) {
  const testing::HangGuard guard("parallel_for from two threads");
  std::array<std::vector<NestedRuns>, 2> runs;
  std::array<std::thread, 2> callers;
  for (std::size_t c = 0; c < callers.size(); ++c) {
    callers[c] = std::thread([&runs, c] {
      for (int round = 0; round < 20; ++round) runs[c].push_back(run_nested());
    });
  }
  for (auto& caller : callers) caller.join();
  for (const auto& rounds : runs) {
    for (const NestedRuns& run : rounds) {
      for (std::size_t o = 0; o < outer_count; ++o) {
        for (std::size_t i = 0; i < inner_count; ++i) ASSERT_EQ(run.inner[o][i].position, i);
      }
    }
  }
}

TEST(ParallelFor, AFailureInANestedCallReachesTheOuterCallerAndLeavesThePoolUsable) {
  const testing::HangGuard guard("a failing nested parallel_for");
  for (const std::size_t failing : {std::size_t{0}, outer_count - 1}) {
    EXPECT_THROW(
        {
          try {
            parallel_for(outer_count, [&](std::size_t o) {
              parallel_for(inner_count, [&](std::size_t i) {
                if (o == failing && i == inner_count / 2) throw std::runtime_error("inner " + std::to_string(o));
              });
            });
          } catch (const std::runtime_error& failure) {
            EXPECT_EQ(std::string(failure.what()), "inner " + std::to_string(failing));
            throw;
          }
        },
        std::runtime_error);
  }
  std::vector<std::size_t> squares(1000);
  parallel_for(squares.size(), [&](std::size_t i) { squares[i] = i * i; });
  for (std::size_t i = 0; i < squares.size(); ++i) ASSERT_EQ(squares[i], i * i);
}

// The caller of run_aside goes on outside pool work and may wait for another
// thread's call to the pool before it joins: the pool runs the work handed
// aside to its end on its own.
TEST(RunAside, TheWorkRunsToItsEndWhileItsCallerWaitsForAnotherCallToThePool) {
  const testing::HangGuard guard("work handed aside");
  std::vector<std::size_t> aside(500), other(500);
  AsideWork work = run_aside(aside.size(), [&](std::size_t i) {
    EXPECT_TRUE(in_pool_work());
    aside[i] = i + 1;
  });
  EXPECT_FALSE(in_pool_work());
  std::thread([&] { parallel_for(other.size(), [&](std::size_t i) { other[i] = i + 2; }); }).join();
  work.join();
  for (std::size_t i = 0; i < aside.size(); ++i) {
    ASSERT_EQ(aside[i], i + 1);
    ASSERT_EQ(other[i], i + 2);
  }
}

TEST(RunAside, AJoinRethrowsAFailureAndADroppedHandleWaitsForItsRunningItems) {
  const testing::HangGuard guard("failing work handed aside");
  AsideWork failing = run_aside(100, [](std::size_t i) {
    if (i == 60) throw std::runtime_error("item 60");
  });
  EXPECT_THROW(failing.join(), std::runtime_error);

  std::atomic<std::size_t> ran{0};
  {
    const AsideWork dropped = run_aside(100000, [&](std::size_t) { ++ran; });
  }
  const std::size_t ran_when_dropped = ran;
  parallel_for(4, [](std::size_t) {});
  EXPECT_EQ(ran, ran_when_dropped);
}

}  // namespace
}  // namespace vantoro::parallel
