#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantoro::testing {

// 32 secret bytes held XOR-masked, so that neither the holder nor its text
// form (to hand it to another process) is a copy of the secret, looked for
// in the process's own memory.
class MaskedSecret {
 public:
  MaskedSecret(std::string name, std::span<const std::uint8_t, 32> secret);
  // From masked_hex(); throws std::invalid_argument on anything else.
  [[nodiscard]] static MaskedSecret from_masked_hex(std::string name, std::string_view hex);

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] std::string masked_hex() const;
  // The secret's first byte, to look for before comparing the rest.
  [[nodiscard]] std::uint8_t first_byte() const { return masked_[0] ^ mask; }
  // Whether `at` (32 readable bytes) holds the secret.
  [[nodiscard]] bool matches(const std::uint8_t* at) const;

 private:
  static constexpr std::uint8_t mask = 0xA5;
  MaskedSecret() = default;

  std::string name_;
  std::array<std::uint8_t, 32> masked_{};
};

// Every place in this process's readable mappings that holds one of
// `secrets`, as "<name> in <mapping> +<offset>". Memory is read through
// /proc/self/mem, so unreadable or poisoned pages are skipped rather than
// faulted on; mappings of a terabyte and more (a sanitizer's shadow) are
// skipped too.
[[nodiscard]] std::vector<std::string> find_in_own_memory(std::span<const MaskedSecret> secrets);

}  // namespace vantoro::testing
