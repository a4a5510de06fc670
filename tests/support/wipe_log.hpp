#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "crypto/secret.hpp"

namespace vantoro::testing {

// Records every wipe the core reports through the wipe observer, reading the
// buffer through a volatile pointer while it is still allocated. Listing
// opens entries on several threads, so recording takes a lock.
struct WipeLog {
  static inline std::vector<std::pair<const void*, bool>> wipes;  // address, all zero
  static inline std::mutex recording;

  static void observe(std::span<const std::uint8_t> wiped) {
    const volatile std::uint8_t* bytes = wiped.data();
    bool zero = true;
    for (std::size_t i = 0; i < wiped.size(); ++i) zero = zero && bytes[i] == 0;
    const std::lock_guard lock(recording);
    wipes.emplace_back(wiped.data(), zero);
  }
  static bool wiped_to_zero(const void* address) {
    return std::ranges::any_of(wipes, [&](const auto& w) { return w.first == address && w.second; });
  }
};

// A test that watches wipes from SetUp to TearDown.
class WipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WipeLog::wipes.clear();
    crypto::testing::set_wipe_observer(&WipeLog::observe);
  }
  void TearDown() override { crypto::testing::set_wipe_observer(nullptr); }
};

}  // namespace vantoro::testing
