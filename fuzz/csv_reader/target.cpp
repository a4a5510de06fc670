// Reads arbitrary bytes as CSV. No input may crash or take more than linear
// work; whatever reads must write as our dialect and read back as the same
// entries, and write again to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/csv_format.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool same_entries(const vantoro::cli::VaultExport& a, const vantoro::cli::VaultExport& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    if (a.entries[i].entry != b.entries[i].entry || a.entries[i].in_trash != b.entries[i].in_trash) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read = vantoro::cli::read_csv(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  const std::string written = vantoro::cli::write_csv(*read);
  const auto again = vantoro::cli::read_csv(written);
  require(again.has_value() && same_entries(*read, *again));
  require(vantoro::cli::write_csv(*again) == written);
  return 0;
}
