#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/keys.hpp"
#include "open_vault/secure_format.hpp"
#include "support/facade_vault.hpp"
#include "support/memory_scan.hpp"
#include "support/sample_entries.hpp"
#include "support/temp_dir.hpp"

namespace vantoro::checker {
namespace {

using testing::MaskedSecret;

constexpr const char* password = "pa55word!";

// Runs the probe in `dir` and returns its exit status (-1 when it did not
// exit).
int run_probe(const std::filesystem::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), KEY_RESIDUE_PROBE);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) == 0) ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

using KeyResidue = testing::TmpdirTest;

// The checker's process is searched whole for the master key and for the
// subkeys a check derives from it, after each of two checks, in a few
// processes: what a check leaves behind varies from run to run.
TEST_F(KeyResidue, NoKeyIsLeftInMemoryAfterTheCheckerLocks) {
  std::vector<MaskedSecret> keys;
  {
    write(testing::facade_vault_file(password, testing::sample_entries_of_every_kind()), "v.qolty");
    // The keys as an open derives them.
    auto vault = open_vault::SecureVaultFormat::new_v4(Uuid{});
    ASSERT_TRUE(vault.open_vault(dir_ / "v.qolty", password));
    const crypto::Key& master = vault.keys().master_key()->get();
    const Uuid& file = vault.header().file_uuid;
    const Uuid& login = testing::sample_entry(EntryType::Password, 0).id;
    keys = {MaskedSecret("master key", master.bytes()),
            MaskedSecret("header key", crypto::derive_header_key(master, file).bytes()),
            MaskedSecret("index key", crypto::derive_index_key(master, file).bytes()),
            MaskedSecret("entry key", crypto::derive_entry_key(master, login).bytes())};
  }
  // A short path, as typed at a prompt: how far the path's text reaches
  // into the heap changes what the check leaves where.
  std::vector<std::string> args{"v.qolty", password, "2"};
  for (const auto& key : keys) args.push_back(key.name() + "=" + key.masked_hex());
  for (int process = 1; process <= 3; ++process) {
    EXPECT_EQ(run_probe(dir_, args), 0)
        << "in process " << process << ": places that hold a key (101: a check failed) are listed above";
  }
}

}  // namespace
}  // namespace vantoro::checker
