#include "crypto/key_traces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "crypto/argon2id.hpp"
#include "crypto/keys.hpp"
#include "crypto/random.hpp"
#include "hex.hpp"
#include "register_snapshot.hpp"
#include "support/memory_scan.hpp"

namespace vantoro::crypto {
namespace {

using vantoro::testing::ascii;
using vantoro::testing::find_in_own_memory;
using vantoro::testing::MaskedSecret;
using vantoro::testing::register_snapshot;

constexpr std::string_view salt = "0123456789abcdef0123456789abcdef";

bool holds(std::span<const std::uint8_t> memory, std::span<const std::uint8_t> key) {
  return !std::ranges::search(memory, key).empty();
}

// Each derivation that hands out a key or reads the master key leaves no
// copy of it in the vector registers, which the next lazily bound call or
// signal handler would store on the stack. Each case looks at the registers
// right after its work, before anything else can overwrite them.
TEST(KeyTraces, DerivationsLeaveNoKeyInTheRegisters) {
  if (register_snapshot().empty()) GTEST_SKIP() << "the vector registers cannot be read here";
  const struct {
    const char* work;
    std::function<bool()> leaves_key;
  } cases[] = {
      {"argon2id",
       [] {
         std::array<std::uint8_t, 32> tag{};
         const bool derived = argon2id(ascii("correct horse"), ascii(salt), {4096, 1, 4}, 4, tag).has_value();
         const auto registers = register_snapshot();
         return !derived || holds(registers, tag);
       }},
      {"KeyManager::derive_master_key",
       [] {
         KeyManager keys;
         const bool derived = keys.derive_master_key(ascii("correct horse"), ascii(salt)).has_value();
         const auto registers = register_snapshot();
         return !derived || holds(registers, keys.master_key()->get().bytes());
       }},
      {"derive_header_key",
       [] {
         const Key master(random_array<Key::size_bytes>());
         const Key header_key = derive_header_key(master, Uuid{});
         const auto registers = register_snapshot();
         return holds(registers, master.bytes()) || holds(registers, header_key.bytes());
       }},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.leaves_key()) << c.work;
}

// Leaves a fresh random secret in its frame, which is dead once it returns.
[[gnu::noinline]] MaskedSecret leave_secret_on_stack() {
  const auto secret = random_array<32>();
  asm volatile("" : : "r"(secret.data()) : "memory");  // in the frame, not only in registers
  return MaskedSecret("secret", secret);
}

// The same, 32 KiB below the caller's frame, out of reach of the frames of
// the search that follows; wipes the key traces after it when asked.
[[gnu::noinline]] MaskedSecret leave_secret_deep(bool wipe) {
  std::array<std::uint8_t, 32 << 10> above;
  asm volatile("" : : "r"(above.data()) : "memory");
  MaskedSecret secret = leave_secret_on_stack();
  if (wipe) wipe_key_traces();
  return secret;
}

TEST(KeyTraces, WipingClearsTheStackBelowTheCaller) {
  const MaskedSecret left = leave_secret_deep(false);
  EXPECT_FALSE(find_in_own_memory({&left, 1}).empty()) << "the secret was never on the stack";
  const MaskedSecret wiped = leave_secret_deep(true);
  EXPECT_EQ(find_in_own_memory({&wiped, 1}), std::vector<std::string>{});
}

}  // namespace
}  // namespace vantoro::crypto
