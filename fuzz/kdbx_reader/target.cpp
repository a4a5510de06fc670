// Reads arbitrary bytes as a KDBX file under a fixed password. No input may
// crash, allocate more than the file holds or the reader's limits allow, or
// hang; whatever opens must write and read back as the same content.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cli/kdbx_file.hpp"

namespace {

using namespace vantoro::cli;

constexpr std::string_view password = "fuzz";
// The corpus files' cost, and what a written file costs here.
constexpr KdbxArgon2Cost light_cost{.memory_bytes = 64 << 10, .iterations = 1, .lanes = 1};

void require(bool condition) {
  if (!condition) std::abort();
}

// The reader bounds a derivation at minutes of work, far past a fuzzer's
// patience: costlier inputs stop at their header.
bool too_costly(const KdbxKdf& kdf) {
  if (kdf.kind == KdbxKdfKind::AesKdf) return kdf.iterations > 10000;
  return kdf.memory_bytes > (std::uint64_t{1} << 20) || kdf.iterations > 4;
}

bool same(const KdbxContent& a, const KdbxContent& b) {
  const auto same_binary = [](const KdbxBinary& x, const KdbxBinary& y) {
    return x.protect == y.protect && std::ranges::equal(x.data.span(), y.data.span());
  };
  return a.stream_cipher == b.stream_cipher && std::ranges::equal(a.stream_key.span(), b.stream_key.span()) &&
         a.xml == b.xml && std::ranges::equal(a.binaries, b.binaries, same_binary);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const auto header = read_kdbx_header(file);
  if (header && too_costly(header->header.kdf)) return 0;
  const auto content = read_kdbx(file, password);
  if (!content) return 0;
  const auto written = write_kdbx(*content, password, header->header.cipher, light_cost);
  require(written.has_value());
  const auto again = read_kdbx(*written, password);
  require(again.has_value() && same(*content, *again));
  return 0;
}
