#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vantoro::biometric_auth {

// Overwrites `bytes` with zeros in a way the optimiser cannot remove.
void wipe(std::span<std::uint8_t> bytes) noexcept;
void wipe(std::span<char> bytes) noexcept;

// A keychain value in the bridge's hands. Its bytes are wiped before their
// memory is released: copies are independent and each wipes its own buffer,
// and the buffer never grows, so no reallocation leaves a copy behind.
class SecretData {
 public:
  SecretData() = default;
  explicit SecretData(std::span<const std::uint8_t> bytes);
  explicit SecretData(std::string_view text);
  SecretData(const SecretData& other) = default;
  // Hands the buffer over and leaves the source empty.
  SecretData(SecretData&& other) noexcept = default;
  SecretData& operator=(const SecretData& other);
  SecretData& operator=(SecretData&& other) noexcept;
  ~SecretData();

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return bytes_; }
  // The same bytes as text; UTF-8 only where whoever made it checked that.
  [[nodiscard]] std::string_view text() const;
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }

  friend bool operator==(const SecretData&, const SecretData&) = default;

 private:
  void clear() noexcept;

  std::vector<std::uint8_t> bytes_;
};

namespace testing {
// Test seam: when set, called with every buffer right after it was wiped and
// before it is released. Not for production use; pass nullptr to remove.
using WipeObserver = void (*)(std::span<const std::uint8_t> wiped);
void set_wipe_observer(WipeObserver observer) noexcept;
}  // namespace testing

}  // namespace vantoro::biometric_auth
