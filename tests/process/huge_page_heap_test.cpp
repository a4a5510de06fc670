/*
 * Runs the PRINT_TUNABLES helper in a shell with GLIBC_TUNABLES unset, empty or set, and compares
 * the file it writes. Two "start" lines mean rerun_with_huge_page_heap ran the helper again. The
 * tunables after them show glibc.malloc.hugetlb=1 added after any setting already given, and a
 * hugetlb setting already present stops the rerun.
 */
#include "process/huge_page_heap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.hpp"

namespace vantoro::process {
namespace {

struct TunablesCase {
  const char* given;  // nullptr: GLIBC_TUNABLES unset
  const char* seen;   // the helper's notes: a line per start, then its tunables
};

class RerunWithHugePageHeap : public testing::TempDirTest, public ::testing::WithParamInterface<TunablesCase> {};

TEST_P(RerunWithHugePageHeap, RunsAgainOnceWithTheSettingAndKeepsOthers) {
  const auto out = dir_ / "tunables";
  // Clears any GLIBC_TUNABLES the test itself inherited, so only the case's value reaches the
  // helper.
  std::string command = "env -u GLIBC_TUNABLES ";
  if (GetParam().given != nullptr) command += std::string("GLIBC_TUNABLES='") + GetParam().given + "' ";
  command += std::string(PRINT_TUNABLES) + " '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RerunWithHugePageHeap,
    ::testing::Values(TunablesCase{nullptr, "start\nstart\nglibc.malloc.hugetlb=1"},
                      TunablesCase{"", "start\nstart\nglibc.malloc.hugetlb=1"},
                      TunablesCase{"glibc.malloc.check=0", "start\nstart\nglibc.malloc.check=0:glibc.malloc.hugetlb=1"},
                      TunablesCase{"glibc.malloc.hugetlb=0", "start\nglibc.malloc.hugetlb=0"}));

}  // namespace
}  // namespace vantoro::process
