#include "crypto/kdf.hpp"

#include <algorithm>
#include <thread>

#include "crypto/argon2id.hpp"

namespace vantoro::crypto {

namespace {

// The lanes of each slice are independent, so they may run on threads with
// a bit-identical result and still one memory matrix; more threads than
// cores would only add thread start-ups.
std::uint32_t worker_threads(std::uint32_t lanes) {
  const std::uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(lanes, cores);
}

}  // namespace

Result<Key> derive_key(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                       const KdfParams& params) {
  return derive_key(passphrase, salt, params, worker_threads(params.parallelism));
}

Result<Key> derive_key(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                       const KdfParams& params, std::uint32_t threads) {
  if (salt.size() != salt_length) return fail(CryptoError::InvalidSaltLength, std::uint64_t{salt.size()});
  Key key;
  const Argon2idCost cost{params.memory_cost, params.time_cost, params.parallelism};
  if (auto derived = argon2id(passphrase, salt, cost, threads, key.writable_bytes()); !derived) {
    return std::unexpected(std::move(derived.error()));
  }
  return key;
}

}  // namespace vantoro::crypto
