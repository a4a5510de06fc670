#include "cli/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

constexpr int gzip_window_bits = 15 + 16;  // the largest window, in gzip's wrapper
// What one call to zlib is given at most: its counts are 32-bit.
constexpr std::size_t chunk_size = std::size_t{1} << 20;
// Room before each of zlib's blocks for its size, keeping the alignment malloc gives.
constexpr std::size_t size_prefix = alignof(std::max_align_t);

// zlib's windows and buffers hold pieces of the content: they are wiped
// when zlib releases them, which needs their size kept beside them.
void* allocate(void*, uInt items, uInt size) {
  const std::size_t bytes = std::size_t{items} * size;
  auto* block = static_cast<std::uint8_t*>(std::malloc(size_prefix + bytes));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  return block + size_prefix;
}

void release(void*, void* address) {
  auto* block = static_cast<std::uint8_t*>(address) - size_prefix;
  std::size_t bytes = 0;
  std::memcpy(&bytes, block, sizeof bytes);
  crypto::wipe({block + size_prefix, bytes});
  std::free(block);
}

// A z_stream with our allocator, ended when it goes out of scope.
struct Stream {
  explicit Stream(bool inflating) : inflating(inflating) {
    stream.zalloc = allocate;
    stream.zfree = release;
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { inflating ? inflateEnd(&stream) : deflateEnd(&stream); }

  // Gives zlib the next piece of `input` once it has used the last one.
  void feed(std::span<const std::uint8_t> input) {
    if (stream.avail_in != 0) return;
    const std::size_t size = std::min(chunk_size, input.size() - consumed);
    stream.next_in = const_cast<Bytef*>(input.data() + consumed);  // zlib only reads its input
    stream.avail_in = static_cast<uInt>(size);
    consumed += size;
  }

  z_stream stream{};
  bool inflating;
  std::size_t consumed = 0;
};

// Inflates the member at the start of `compressed` into `out`, which holds
// all of it, or, when `out` is empty, into a wiped scratch buffer, only to
// count it. Stops as soon as the count passes `max_size`.
std::expected<std::uint64_t, std::string> inflate_member(std::span<const std::uint8_t> compressed,
                                                         std::span<std::uint8_t> out, std::uint64_t max_size) {
  Stream zlib(true);
  if (inflateInit2(&zlib.stream, gzip_window_bits) != Z_OK) std::abort();  // only when memory runs out
  crypto::SecretBytes scratch(out.empty() ? std::size_t{1} << 16 : 0);
  std::uint64_t produced = 0;
  for (int status = Z_OK; status != Z_STREAM_END;) {
    zlib.feed(compressed);
    const auto window =
        out.empty() ? scratch.span() : out.subspan(produced, std::min(chunk_size, out.size() - produced));
    zlib.stream.next_out = window.data();
    zlib.stream.avail_out = static_cast<uInt>(window.size());
    status = inflate(&zlib.stream, Z_NO_FLUSH);
    produced += window.size() - zlib.stream.avail_out;
    if (produced > max_size) return std::unexpected(text::fill_text("it holds more than {} bytes", max_size));
    if (status == Z_BUF_ERROR && zlib.stream.avail_in == 0 && zlib.consumed == compressed.size()) {
      return std::unexpected("it ends early");
    }
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      return std::unexpected(std::string(zlib.stream.msg != nullptr ? zlib.stream.msg : "it is damaged"));
    }
  }
  return produced;
}

}  // namespace

crypto::SecretBytes gzip_compress(std::span<const std::uint8_t> bytes) {
  Stream zlib(false);
  if (deflateInit2(&zlib.stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip_window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    std::abort();  // only when memory runs out
  }
  crypto::SecretBytes out(deflateBound(&zlib.stream, bytes.size()));
  std::size_t produced = 0;
  for (int status = Z_OK; status != Z_STREAM_END;) {
    zlib.feed(bytes);
    const int flush = zlib.consumed == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
    const auto room = static_cast<uInt>(std::min(chunk_size, out.size() - produced));
    zlib.stream.next_out = out.data() + produced;
    zlib.stream.avail_out = room;
    status = deflate(&zlib.stream, flush);
    if (status == Z_STREAM_ERROR) std::abort();  // a broken stream state: our fault
    produced += room - zlib.stream.avail_out;
  }
  out.shrink(produced);
  return out;
}

std::expected<crypto::SecretBytes, std::string> gzip_decompress(std::span<const std::uint8_t> compressed,
                                                                std::uint64_t max_size) {
  // Counted first, so that the buffer is allocated once at its size and
  // never grows (a grown buffer would leave an unwiped copy behind).
  const auto size = inflate_member(compressed, {}, max_size);
  if (!size) return std::unexpected(size.error());
  crypto::SecretBytes out(static_cast<std::size_t>(*size));
  if (!out.empty()) {
    const auto filled = inflate_member(compressed, out.span(), max_size);
    if (!filled) return std::unexpected(filled.error());
  }
  return out;
}

}  // namespace vantoro::cli
