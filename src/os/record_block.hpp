#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantoro::os {

// Sealed record bytes as held in memory: a view into a RecordBlock.
using SealedRecord = std::span<const std::uint8_t>;

// Memory that sealed bytes are read into: many records to a block, or a
// side block. A
// large block is a mapping of its own: reading a large vault then costs a
// few dozen mappings, rather than a heap allocation and its zeroing per
// record and the heap growing a few pages at a time in each thread's arena,
// and releasing it a few dozen unmaps rather than a free per record. A
// mapping is populated when it is made: the kernel provides all its pages in
// one pass instead of taking a fault on each page the first read reaches,
// which costs several microseconds a page in a virtual machine. (Huge pages
// were no faster there: they are mostly memory the host has taken back, and
// zeroing them costs about what the faults they spare would.) A small block
// comes from the heap.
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
