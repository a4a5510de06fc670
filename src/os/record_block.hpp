#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantoro::os {

// Sealed record bytes as held in memory: a view into a RecordBlock.
using SealedRecord = std::span<const std::uint8_t>;

// Memory that sealed bytes are read into: many records to a block, or a
// side block. A large block is a mapping of its own, populated when it is
// made (one pass of the kernel rather than a page fault per page; see
// bench/README.md), so that a large vault costs a few dozen mappings rather
// than an allocation per record. A small block comes from the heap.
// Released without wiping: a holder that opens sealed bytes in place wipes
// the plaintext first.
class RecordBlock {
 public:
  RecordBlock() = default;
  // `size` bytes, not initialised. Throws std::bad_alloc when the memory
  // cannot be had.
  explicit RecordBlock(std::size_t size);
  RecordBlock(RecordBlock&& other) noexcept;
  RecordBlock& operator=(RecordBlock&& other) noexcept;
  ~RecordBlock();

  [[nodiscard]] std::span<std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  void release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace vantoro::os
