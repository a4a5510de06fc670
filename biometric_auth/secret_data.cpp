/*
 * Zeroes secret bytes before their memory goes back to the allocator. The wipe helpers clear a
 * buffer through a memset the optimiser cannot drop, then pass it to an optional test observer.
 * SecretData runs that wipe on its whole buffer whenever assignment or destruction discards it.
 */
#include "biometric_auth/secret_data.hpp"

#include <atomic>
#include <cstring>

namespace vantoro::biometric_auth {
namespace {

std::atomic<testing::WipeObserver> wipe_observer{nullptr};

// Called through a volatile pointer, so the compiler cannot drop the stores
// as dead even right before the memory is freed.
void* (*const volatile zero_memory)(void*, int, std::size_t) = std::memset;

void wipe_raw(void* data, std::size_t size) noexcept {
  if (size == 0) return;
  zero_memory(data, 0, size);
  if (auto observer = wipe_observer.load(std::memory_order_relaxed)) {
    observer({static_cast<const std::uint8_t*>(data), size});
  }
}

}  // namespace

void wipe(std::span<std::uint8_t> bytes) noexcept { wipe_raw(bytes.data(), bytes.size()); }
void wipe(std::span<char> bytes) noexcept { wipe_raw(bytes.data(), bytes.size()); }

void testing::set_wipe_observer(WipeObserver observer) noexcept {
  wipe_observer.store(observer, std::memory_order_relaxed);
}

SecretData::SecretData(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

SecretData::SecretData(std::string_view text) : bytes_(text.begin(), text.end()) {}

SecretData& SecretData::operator=(const SecretData& other) {
  if (this != &other) {
    clear();
    bytes_ = other.bytes_;
  }
  return *this;
}

SecretData& SecretData::operator=(SecretData&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

SecretData::~SecretData() { clear(); }

std::string_view SecretData::text() const {
  return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
}

void SecretData::clear() noexcept {
  // Sets size to capacity so bytes left beyond size by an earlier shrink are zeroed too; growing
  // within capacity does not reallocate.
  bytes_.resize(bytes_.capacity());
  wipe(bytes_);
  // Swapping with an empty vector frees the buffer, which clear() or shrink_to_fit does not
  // guarantee.
  std::vector<std::uint8_t>().swap(bytes_);
}

}  // namespace vantoro::biometric_auth
