// Loading the side blocks. Tolerant by design: a block that cannot be
// read or opened leaves its table at the default, and only running out of
// file stops the later blocks from loading.
#include <algorithm>
#include <array>

#include "format/vault_layout.hpp"
#include "open_vault/secure_format.hpp"
#include "os/posix_file.hpp"
#include "os/record_block.hpp"
#include "record_encoding/byte_reader.hpp"

namespace vantoro::open_vault {
namespace {

// The length-prefixed blocks from `position` on, one per call.
class BlockReader {
 public:
  BlockReader(const os::PosixFile& file, std::uint64_t file_size, std::uint64_t position)
      : file_(file), file_size_(file_size), position_(position) {}

  // The next block's bytes, in memory that comes populated (a journal is
  // tens of megabytes); nothing for a zero length. A length or a blob
  // running past the end of the file stops the reader for good; nothing of
  // that size is allocated.
  std::optional<os::RecordBlock> next() {
    if (stopped_ || position_ > file_size_ || file_size_ - position_ < 8) return stop();
    std::array<std::uint8_t, 8> length_bytes{};
    if (!file_.read_exact_at(position_, length_bytes)) return stop();
    const auto length = encoding::load_le<std::uint64_t>(length_bytes);
    position_ += 8;
    if (length == 0) return std::nullopt;
    if (length > file_size_ - position_) return stop();
    os::RecordBlock blob(static_cast<std::size_t>(length));
    if (!file_.read_exact_at(position_, blob.bytes())) return stop();
    position_ += length;
    return blob;
  }

 private:
  std::nullopt_t stop() {
    stopped_ = true;
    return std::nullopt;
  }

  const os::PosixFile& file_;
  std::uint64_t file_size_;
  std::uint64_t position_;
  bool stopped_ = false;
};

}  // namespace

Result<void> SecureVaultFormat::load_v4_blocks(const os::PosixFile& file, std::uint64_t blocks_start,
                                               const Uuid& file_uuid) {
  auto file_size = file.size();
  if (!file_size) return std::unexpected(file_size.error());
  std::uint64_t position = blocks_start;
  for (const auto& row : index_.all_entries()) position = std::max(position, row.offset + row.length);
  tables_ = format::SideTables::defaults();
  auto master = keys_.master_key();
  if (!master) return {};

  BlockReader blocks(file, *file_size, position);
  format::for_each_side_block([&](const auto& kind) {
    auto blob = blocks.next();
    if (!blob) return;
    auto table = open_side_block(kind, master->get(), file_uuid, blob->bytes());
    if (table) tables_.*kind.table = std::move(*table);
  });
  return {};
}

}  // namespace vantoro::open_vault
