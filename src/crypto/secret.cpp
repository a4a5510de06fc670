#include "crypto/secret.hpp"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace vantoro::crypto {

namespace {

std::atomic<testing::WipeObserver> wipe_observer{nullptr};

void wipe_raw(void* data, std::size_t size) noexcept {
  if (size == 0) return;
  // explicit_bzero is a memset the compiler may not drop as dead, even right
  // before a free; it runs at memset speed (a listing wipes every entry).
  ::explicit_bzero(data, size);
  if (auto observer = wipe_observer.load(std::memory_order_relaxed)) {
    observer({static_cast<const std::uint8_t*>(data), size});
  }
}

}  // namespace

void wipe(std::span<std::uint8_t> bytes) noexcept { wipe_raw(bytes.data(), bytes.size()); }
void wipe(std::span<char> bytes) noexcept { wipe_raw(bytes.data(), bytes.size()); }

void wipe_contents(std::string& text) noexcept {
  // The whole capacity in one pass, and the text left empty; within the
  // capacity nothing is allocated, so this cannot throw.
  text.resize_and_overwrite(text.capacity(), [](char* bytes, std::size_t size) {
    wipe_raw(bytes, size);
    return std::size_t{0};
  });
}

void wipe_contents(Bytes& bytes) noexcept {
  bytes.resize(bytes.capacity());
  wipe(bytes);
  bytes.clear();
}

void testing::set_wipe_observer(WipeObserver observer) noexcept {
  wipe_observer.store(observer, std::memory_order_relaxed);
}

// ---- Key -------------------------------------------------------------------

Key::Key(std::span<const std::uint8_t, size_bytes> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

Key& Key::operator=(const Key& other) {
  bytes_ = other.bytes_;  // overwrites every byte; nothing is left to wipe
  return *this;
}

Key::~Key() { wipe(bytes_); }

// ---- SecretBytes -----------------------------------------------------------

SecretBytes::SecretBytes(std::size_t size) : bytes_(size) {}
SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
SecretBytes::SecretBytes(Bytes&& bytes) noexcept : bytes_(std::move(bytes)) {}
SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

SecretBytes::~SecretBytes() { clear(); }

void SecretBytes::shrink(std::size_t size) noexcept {
  if (size >= bytes_.size()) return;
  wipe(std::span(bytes_).subspan(size));
  bytes_.resize(size);
}

void SecretBytes::clear() noexcept {
  // The whole capacity: an adopted vector may hold secret bytes past size().
  wipe_contents(bytes_);
  Bytes().swap(bytes_);
}

// ---- SecretString ----------------------------------------------------------

SecretString::SecretString(std::string_view text) : text_(text) {}

SecretString::SecretString(std::string&& text) noexcept : text_(std::move(text)) {
  wipe_contents(text);  // a short string is copied out of its inline buffer, not moved
}

SecretString::SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { other.clear(); }

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    clear();
    text_ = std::move(other.text_);
    other.clear();
  }
  return *this;
}

SecretString::~SecretString() { clear(); }

std::span<const std::uint8_t> SecretString::bytes() const {
  return {reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()};
}

void SecretString::clear() noexcept {
  wipe_contents(text_);
  std::string().swap(text_);
}

}  // namespace vantoro::crypto
