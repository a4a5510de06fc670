#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/scoped_env.hpp"

namespace vantoro::testing {

// A fresh directory per test, removed afterwards, with a tiny vocabulary for
// writing files in it.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised suite's name holds a '/', which would leave a parent
    // folder behind.
    std::string suite = info->test_suite_name();
    std::ranges::replace(suite, '/', '_');
    dir_ = std::filesystem::temp_directory_path() / ("vantoro_" + suite + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes `bytes` as the file `name` and returns its path.
  std::filesystem::path write(const std::vector<std::uint8_t>& bytes, const std::string& name = "vault.qolty") {
    const auto path = dir_ / name;
    write_bytes(path, bytes);
    return path;
  }

  std::filesystem::path dir_;
};

// A TempDirTest whose directory is also the process's TMPDIR for the test,
// so the storage service's "quorvel" folder is made inside it.
class TmpdirTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    tmpdir_.emplace("TMPDIR", dir_.string());
  }
  void TearDown() override {
    tmpdir_.reset();
    TempDirTest::TearDown();
  }

 private:
  std::optional<ScopedEnv> tmpdir_;
};

}  // namespace vantoro::testing
