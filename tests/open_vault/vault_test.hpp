#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "open_vault/secure_format.hpp"
#include "support/facade_vault.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_builder.hpp"

namespace vantoro::testing {

inline constexpr std::string_view vault_password = "correct horse";
// The device the tests commit their changes as.
inline const Uuid device{.bytes = {0xde, 0x71, 0xce}};

// Inverts the byte at `offset` of the file at `path` in place, then gives
// the file back its modification time: a disk fault that a look at the
// file's metadata cannot see.
inline void flip_byte_keeping_times(const std::filesystem::path& path, std::uint64_t offset) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  const char byte = static_cast<char>(file.get() ^ 0xff);
  file.seekp(static_cast<std::streamoff>(offset));
  file.put(byte);
  file.close();
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A fresh directory per test with the vault file "v.qolty" in it.
class VaultTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    path_ = dir_ / "v.qolty";
  }

  // Writes a vault of `entries` through the public Vault and opens it (one
  // key derivation each).
  std::unique_ptr<open_vault::SecureVaultFormat> open_written(const std::vector<Entry>& entries) {
    write_bytes(path_, facade_vault_file(vault_password, entries));
    return open_file();
  }

  // Writes the builder's vault, one the public Vault never writes, and
  // opens it (one key derivation each).
  std::unique_ptr<open_vault::SecureVaultFormat> open_built(const VaultBuilder& builder) {
    builder.write(path_);
    return open_file();
  }

  std::unique_ptr<open_vault::SecureVaultFormat> open_file() {
    // Neither copyable nor movable: made in place.
    std::unique_ptr<open_vault::SecureVaultFormat> vault(
        new open_vault::SecureVaultFormat(open_vault::SecureVaultFormat::new_v4(Uuid{})));
    auto opened = vault->open_vault(path_, vault_password);
    EXPECT_TRUE(opened) << opened.error().display();
    return vault;
  }

  std::filesystem::path path_;
};

}  // namespace vantoro::testing
