/*
 * Tests that SecretBytes, SecretString and Key zero their memory when released, reassigned,
 * cleared or shrunk, and that a SecretString zeroes the string it adopts. The WipeTest fixture
 * provides WipeLog, which answers whether a given address was wiped to zero. Each check records an
 * address while the secret is alive and asks WipeLog after the step that should wipe it. The last
 * test checks that a move hands the same buffer over and leaves the source empty.
 */
#include "crypto/secret.hpp"

#include <gtest/gtest.h>

#include <array>
#include <new>
#include <string>
#include <vector>

#include "support/wipe_log.hpp"

namespace vantoro::crypto {
namespace {

using vantoro::testing::WipeLog;
using SecretWipe = vantoro::testing::WipeTest;

TEST_F(SecretWipe, SecretBytesWipesOnReleaseClearAndAssignment) {
  const void* address = nullptr;
  {
    SecretBytes secret(std::vector<std::uint8_t>(100, 0xAB));
    address = secret.data();
  }
  EXPECT_TRUE(WipeLog::wiped_to_zero(address));

  SecretBytes target(std::vector<std::uint8_t>(50, 0xCD));
  address = target.data();
  // The assignment must zero the old 50-byte buffer.
  target = SecretBytes(std::vector<std::uint8_t>(10, 1));
  EXPECT_TRUE(WipeLog::wiped_to_zero(address));

  address = target.data();
  target.clear();
  EXPECT_TRUE(WipeLog::wiped_to_zero(address));
  EXPECT_TRUE(target.empty());
}

TEST_F(SecretWipe, ShrinkWipesTheCutTail) {
  SecretBytes secret(std::vector<std::uint8_t>(20, 0xEE));
  secret.shrink(5);
  EXPECT_EQ(secret.size(), 5u);
  EXPECT_EQ(secret.span()[4], 0xEE);
  // Bytes 5 to 19 of the original 20 are the cut tail that must be zeroed; byte 4 keeps its value.
  EXPECT_TRUE(WipeLog::wiped_to_zero(secret.data() + 5));
}

TEST_F(SecretWipe, SecretStringWipesItsBufferAndTheAdoptedSource) {
  const std::string long_text(64, 'p');  // past any inline buffer
  const void* address = nullptr;
  {
    SecretString secret(long_text);
    address = secret.view().data();
  }
  EXPECT_TRUE(WipeLog::wiped_to_zero(address));

  std::string source = "short pw";  // lives inside the string object
  const void* inline_buffer = source.data();
  SecretString adopted(std::move(source));
  EXPECT_EQ(adopted.view(), "short pw");
  EXPECT_TRUE(WipeLog::wiped_to_zero(inline_buffer));
}

TEST_F(SecretWipe, KeyWipesOnRelease) {
  alignas(Key) std::array<std::uint8_t, sizeof(Key)> storage{};
  // Placement new in local storage, so the bytes can be checked after ~Key runs.
  auto* key = new (storage.data()) Key(std::array<std::uint8_t, 32>{1, 2, 3});
  key->~Key();
  EXPECT_TRUE(WipeLog::wiped_to_zero(storage.data()));
}

TEST(SecretBytes, MoveHandsOverTheBuffer) {
  SecretBytes source(std::vector<std::uint8_t>{1, 2, 3});
  const auto* address = source.data();
  SecretBytes target(std::move(source));
  EXPECT_EQ(target.data(), address);
  EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): checking the moved-from state
  EXPECT_EQ(target.clone().span()[2], 3);
}

}  // namespace
}  // namespace vantoro::crypto
