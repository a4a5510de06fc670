/*
 * Holds one vault's path and password for one command, or for every command of a shell. reader
 * keeps a read-only Vault cached for as long as the file's identity stays the same, and change
 * drops that cache, reopens the vault with its lock, runs the change and saves. Reads that follow
 * a change therefore reopen the file.
 */
#include "cli/session.hpp"

#include <utility>

namespace vantoro::cli {

Session::Session(std::filesystem::path vault, crypto::SecretString password)
    : path_(std::move(vault)), password_(std::move(password)) {}

std::expected<Vault, Failure> Session::open(OpenMode mode) const {
  auto vault = Vault::open(path_, password_.view(), mode);
  if (!vault) return std::unexpected(open_failure_of(vault.error()));
  return std::move(*vault);
}

std::expected<Vault*, Failure> Session::reader() {
  auto identity = os::identity_of(path_);
  const std::optional<os::FileIdentity> file = identity ? std::optional(*identity) : std::nullopt;
  // When the identity lookup fails, `file` is empty, and a cached reader taken from a known file
  // is reopened.
  if (reader_ && file != read_file_) reader_.reset();
  if (!reader_) {
    // Taken before the open: a file replaced in between is read again next time.
    read_file_ = file;
    auto vault = open(OpenMode::ReadOnly);
    if (!vault) return std::unexpected(vault.error());
    reader_.emplace(std::move(*vault));
  }
  return &*reader_;
}

Outcome Session::change(const std::function<Outcome(Vault&)>& change, bool saves_itself) {
  // The cache is dropped before the exclusive open, so the next read sees the change.
  reader_.reset();
  auto vault = open(OpenMode::Exclusive);
  if (!vault) return std::unexpected(vault.error());
  // A failed change returns without saving, and so does a change that saves itself.
  if (auto changed = change(*vault); !changed || saves_itself) return changed;
  if (auto saved = vault->save(); !saved) return std::unexpected(failure_of(saved.error()));
  return {};
}

}  // namespace vantoro::cli
