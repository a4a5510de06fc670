// A vault written through the public Vault, checked by compatprobe as a
// process.
#include <gtest/gtest.h>

#include "process_runner.hpp"
#include "support/sample_entries.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "vault/vault.hpp"

namespace vantoro::testing {
namespace {

namespace fs = std::filesystem;

using FacadeVault = TempDirTest;

TEST_F(FacadeVault, AVaultOfEveryKindPassesTheChecker) {
  const ScopedEnv data("XDG_DATA_HOME", (dir_ / "data").string());
  fs::create_directories(dir_ / "tmp");
  const auto path = dir_ / "v.qolty";
  const auto entries = sample_entries_of_every_kind();
  {
    auto vault = Vault::create(path, "pa55word!");
    ASSERT_TRUE(vault) << vault.error().display();
    for (const Entry& entry : entries) ASSERT_TRUE(vault->add(entry));
    ASSERT_TRUE(vault->save());
  }
  auto run = run_process(COMPATPROBE, {path.string(), "pa55word!"}, dir_, {{"TMPDIR", (dir_ / "tmp").string()}});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("   Found 20 entry(ies)\n"), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with("Test finished successfully\n"));
  for (const Entry& entry : entries) EXPECT_NE(run.out.find("   ID: " + entry.id.to_string() + "\n"), std::string::npos);
}

}  // namespace
}  // namespace vantoro::testing
