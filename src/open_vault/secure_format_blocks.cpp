// Loading the side blocks. Tolerant by design: a block that cannot be
// read or opened leaves its table at the default, and only running out of
// file stops the later blocks from loading.
#include <algorithm>
#include <array>
#include <type_traits>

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
    const auto length = next_length();
    if (!length || *length == 0) return std::nullopt;
    os::RecordBlock blob(static_cast<std::size_t>(*length));
    if (!file_.read_exact_at(position_, blob.bytes())) return stop();
    position_ += *length;
    return blob;
  }

  // Moves past the next block without reading it, as next() would.
  void skip() {
    if (auto length = next_length()) position_ += *length;
  }

 private:
  // Reads the next block's length and moves past it; nothing, and stopped
  // for good, when the length or the block would run past the end.
  std::optional<std::uint64_t> next_length() {
    if (stopped_ || position_ > file_size_ || file_size_ - position_ < 8) return stop();
    std::array<std::uint8_t, 8> length_bytes{};
    if (!file_.read_exact_at(position_, length_bytes)) return stop();
    const auto length = encoding::load_le<std::uint64_t>(length_bytes);
    position_ += 8;
    if (length > file_size_ - position_) return stop();
    return length;
  }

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

std::uint64_t SecureVaultFormat::side_blocks_start(std::uint64_t index_end) const {
  std::uint64_t position = index_end;
  for (const auto& row : index_.all_entries()) position = std::max(position, row.offset + row.length);
  return position;
}

Result<void> SecureVaultFormat::load_v4_blocks(DeferredBlocks& blocks, bool folders_only) {
  auto file_size = blocks.file.size();
  if (!file_size) return std::unexpected(file_size.error());
  auto master = keys_.master_key();
  if (!master) return {};

  BlockReader reader(blocks.file, *file_size, blocks.position);
  std::size_t at = 0;
  format::for_each_side_block([&](const auto& kind) {
    constexpr bool is_folders =
        std::is_same_v<std::decay_t<decltype(kind)>, format::SideBlockKind<folders::FoldersTable>>;
    const std::size_t index = at++;
    if (blocks.loaded[index] || (folders_only && !is_folders)) return reader.skip();
    blocks.loaded[index] = true;
    auto blob = reader.next();
    if (!blob) return;
    auto table = open_side_block(kind, master->get(), blocks.file_uuid, blob->bytes());
    if (table) tables_.*kind.table = std::move(*table);
  });
  return {};
}

Result<void> SecureVaultFormat::load_side_blocks(bool folders_only) {
  if (!deferred_blocks_) return {};
  if (auto loaded = load_v4_blocks(*deferred_blocks_, folders_only); !loaded) return loaded;
  if (!deferred_blocks_->loaded.all()) return {};
  deferred_blocks_.reset();
  if (!reuse_index_) reuse_index_.emplace();
  initialize_reuse_index();
  return {};
}

}  // namespace vantoro::open_vault
