#pragma once

// One vault unlocked for one command, or for a shell's many: its path and
// password, and the vault as last read.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

#include "cli/failure.hpp"
#include "crypto/secret.hpp"
#include "os/file_identity.hpp"
#include "vault/vault.hpp"

namespace vantoro::cli {

class Session {
 public:
  Session(std::filesystem::path vault, crypto::SecretString password);

  // The vault read-only, opened on first use and kept until a change, or
  // until the file is no longer the one read (a read-only vault reads its
  // records as they are asked for): a read never writes the vault or its log.
  [[nodiscard]] std::expected<Vault*, Failure> reader();

  // Opens the vault again holding its lock, runs `change` on it and, when
  // it succeeds, saves (unless the change saved the vault itself): one read
  // and one save under one lock, so a change made by another process
  // meanwhile is never lost.
  [[nodiscard]] Outcome change(const std::function<Outcome(Vault&)>& change, bool saves_itself = false);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // The vault's password, which other copies of it may share.
  [[nodiscard]] std::string_view password() const { return password_.view(); }

 private:
  [[nodiscard]] std::expected<Vault, Failure> open(OpenMode mode) const;

  std::filesystem::path path_;
  crypto::SecretString password_;
  std::optional<Vault> reader_;
  std::optional<os::FileIdentity> read_file_;  // the file reader_ was read from
};

}  // namespace vantoro::cli
