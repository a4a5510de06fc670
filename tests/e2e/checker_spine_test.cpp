// The checker as a real process: argument handling and the storage manager's
// own checks, which answer before any vault byte is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "process_runner.hpp"
#include "support/temp_dir.hpp"

namespace vantoro::testing {
namespace {

namespace fs = std::filesystem;

// Printed first on standard output by every run, before any error.
constexpr std::string_view banner = "iOS / desktop compatibility test\n================================\n\n";

class CheckerSpine : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Every run gets a TMPDIR inside the test directory, so a temporary directory the checker
    // leaves behind can be detected.
    fs::create_directories(dir_ / "tmp");
  }

  ProcessResult check(std::vector<std::string> args) {
    // Runs with dir_ as its working directory, so relative vault paths resolve there.
    return run_process(COMPATPROBE, args, dir_, {{"TMPDIR", (dir_ / "tmp").string()}});
  }
};

TEST_F(CheckerSpine, MissingFileIsReportedOnStandardOutput) {
  // The quotes in the path come back escaped inside the quoted path of the message.
  auto run = check({"no \"such\".qolty", "pa55word!"});
  EXPECT_EQ(run.exit_status, 1);
  // A missing file fails before the path and password lines, and the message goes to standard
  // output, not standard error.
  EXPECT_EQ(run.out, std::string(banner) + "Error: vault file does not exist: \"no \\\"such\\\".qolty\"\n");
  EXPECT_EQ(run.err, "");
}

struct SpineCase {
  std::string name;
  std::string typed_path;
  std::string password;
  // Passwords of four characters or fewer show as three asterisks; longer ones show their first
  // four characters and "...", for example "abcde" as "abcd...".
  std::string password_line;
  std::string error;
};

class CheckerStorageChecks : public CheckerSpine, public ::testing::WithParamInterface<SpineCase> {};

TEST_P(CheckerStorageChecks, FailsAfterUnlockingWithTheDebugForm) {
  fs::create_directory(dir_ / "d.qolty");
  fs::create_directory(dir_ / "v.qolty");
  // "v.QOLTY" is a plain file, but the checker replaces the typed extension with ".qolty" and so
  // reaches the directory "v.qolty".
  for (const char* name : {"plain", "v.QOLTY", "a.tar.gz"}) std::ofstream(dir_ / name) << "x";
  const auto& c = GetParam();
  auto run = check({c.typed_path, c.password});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, std::string(banner) + "Vault path: \"" + c.typed_path + "\"\nPassword: " + c.password_line +
                         "\n\nUnlocking vault...\n");
  // The storage error goes to standard error in its debug form, after "Unlocking vault..." has
  // appeared on standard output.
  EXPECT_EQ(run.err, "Error: " + c.error + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "tmp" / "quorvel")) << "temporary directory left behind";
}

// Only the last extension is replaced: "a.tar.gz" becomes "a.tar.qolty", and a name without an
// extension gets ".qolty" added. Each case's name field names its test.
INSTANTIATE_TEST_SUITE_P(
    Paths, CheckerStorageChecks,
    ::testing::Values(
        SpineCase{"directory", "d.qolty", "abcd", "***", "Storage(FileNotFound(\"d.qolty is not a file\"))"},
        SpineCase{"upper_case_extension_replaced", "v.QOLTY", "abcde", "abcd...",
                  "Storage(FileNotFound(\"v.qolty is not a file\"))"},
        SpineCase{"last_extension_replaced", "a.tar.gz", "pa55word!", "pa55...",
                  "Storage(FileNotFound(\"a.tar.qolty\"))"},
        SpineCase{"typed_without_extension", "plain", "correct horse", "corr...",
                  "Storage(FileNotFound(\"plain.qolty\"))"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vantoro::testing
