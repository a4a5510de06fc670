/*
 * Produces a vault file through the public Vault API inside a throwaway mkdtemp folder, with
 * XDG_DATA_HOME redirected into that folder, and returns the file's bytes. value_or_throw turns
 * each failing Result into std::runtime_error. ScratchFolder's destructor removes the folder
 * whether the function returns or throws.
 */
#include "support/facade_vault.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "support/scoped_env.hpp"
#include "vault/vault.hpp"

namespace vantoro::testing {
namespace {

namespace fs = std::filesystem;

template <class T>
T value_or_throw(Result<T> result) {
  if (!result) throw std::runtime_error("facade vault: " + result.error().display());
  // if constexpr leaves the Result<void> instantiation with nothing to return.
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A fresh folder in the temporary directory, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "vantoro-facade-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in pattern's buffer, so path_ is taken from pattern
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("facade vault: no temporary folder");
    path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    fs::remove_all(path_, ignored);
  }

  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

std::vector<std::uint8_t> facade_vault_file(std::string_view password, const std::vector<Entry>& entries,
                                            const std::vector<Uuid>& trashed) {
  const ScratchFolder folder;
  // Anything Vault writes under XDG_DATA_HOME lands in the folder; data is destroyed before
  // folder, so the variable is restored first.
  const ScopedEnv data("XDG_DATA_HOME", (folder.path() / "data").string());
  const fs::path path = folder.path() / "v.qolty";
  {
    // The inner scope destroys the Vault before the file is read.
    Vault vault = value_or_throw(Vault::create(path, password));
    for (const Entry& entry : entries) value_or_throw(vault.add(entry));
    for (const Uuid& id : trashed) value_or_throw(vault.trash(id));
    value_or_throw(vault.save());
  }
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace vantoro::testing
