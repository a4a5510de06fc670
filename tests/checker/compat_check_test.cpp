#include "checker/compat_check.hpp"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/facade_vault.hpp"
#include "support/sample_entries.hpp"
#include "support/temp_dir.hpp"

namespace vantoro::checker {
namespace {

namespace fs = std::filesystem;

// Keeps the report and throws std::bad_alloc on the first write that carries
// `trigger`, as an allocation failing in the middle of a run would.
class FailingReport : public std::stringbuf {
 public:
  explicit FailingReport(std::string trigger) : trigger_(std::move(trigger)) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    if (std::string_view(text, static_cast<std::size_t>(size)).find(trigger_) != std::string_view::npos) {
      throw std::bad_alloc();
    }
    return std::stringbuf::xsputn(text, size);
  }

 private:
  std::string trigger_;
};

// The temporary directory "quorvel" goes into the test's own directory.
using CompatCheck = testing::TmpdirTest;

TEST_F(CompatCheck, AnExceptionMidRunIsReportedAfterTheTemporaryDirectoryIsGone) {
  write(testing::facade_vault_file("pa55word!", {testing::sample_entry(EntryType::Password, 1)}), "v.qolty");

  FailingReport report("Vault unlocked");  // thrown while the vault is open
  std::ostream out(&report);
  out.exceptions(std::ios::badbit);
  std::ostringstream err;
  const std::vector<std::string> args{(dir_ / "v.qolty").string(), "pa55word!"};

  EXPECT_EQ(run_compat_check(args, out, err), 1);
  EXPECT_TRUE(report.str().ends_with("Unlocking vault...\n"));
  EXPECT_EQ(err.str(), "Error: std::bad_alloc\n");
  EXPECT_FALSE(fs::exists(dir_ / "quorvel"));
}

TEST(ReportException, WritesTheErrorLineForAnyException) {
  const auto reported = [](auto thrown) {
    std::ostringstream err;
    int status = 0;
    try {
      throw thrown;
    } catch (...) {
      status = report_exception(err);
    }
    EXPECT_EQ(status, 1);
    return err.str();
  };
  EXPECT_EQ(reported(std::runtime_error("disk on fire")), "Error: disk on fire\n");
  EXPECT_EQ(reported(42), "Error: unknown exception\n");
}

}  // namespace
}  // namespace vantoro::checker
