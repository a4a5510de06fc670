/*
 * Allocates the blocks that hold sealed records: a block under 1 MiB comes from the heap with
 * new[], and one of 1 MiB or more is a private anonymous mapping. mapped_ records which was used,
 * so release frees the block the matching way. Moves hand the pointer over and leave the source
 * empty.
 */
#include "os/record_block.hpp"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace vantoro::os {
namespace {

// Blocks from this size up are mapped on their own.
constexpr std::size_t mapped_size = std::size_t{1} << 20;

#if defined(MAP_POPULATE)
constexpr int populate = MAP_POPULATE;
#else
constexpr int populate = 0;  // the pages then come as they are first written
#endif

}  // namespace

RecordBlock::RecordBlock(std::size_t size) : size_(size), mapped_(size >= mapped_size) {
  if (!mapped_) {
    data_ = new std::uint8_t[size];
    return;
  }
  void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
  // A failed mapping is reported as std::bad_alloc, the same as a failed new[] on the heap path.
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(mapping);
}

RecordBlock::RecordBlock(RecordBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

RecordBlock& RecordBlock::operator=(RecordBlock&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

RecordBlock::~RecordBlock() { release(); }

void RecordBlock::release() noexcept {
  // A moved-from or default block has a null pointer and mapped_ false, so delete[] on it does
  // nothing.
  if (mapped_) ::munmap(data_, size_);
  else delete[] data_;
}

}  // namespace vantoro::os
