#include "crypto/kdf.hpp"

#include <argon2.h>

#include <algorithm>
#include <thread>

#include "crypto/argon2id.hpp"
#include "crypto/key_traces.hpp"

namespace vantoro::crypto {

namespace {

// The lanes of each slice are independent, so they may run on threads with
// a bit-identical result and still one memory matrix; more threads than
// cores would only add thread start-ups.
std::uint32_t worker_threads(std::uint32_t lanes) {
  const std::uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(lanes, cores);
}

// libargon2's matrix goes in the same kind of mapping as ours.
int allocate_matrix(std::uint8_t** memory, std::size_t size) {
  *memory = map_matrix(size);
  return *memory == nullptr ? ARGON2_MEMORY_ALLOCATION_ERROR : ARGON2_OK;
}

void free_matrix(std::uint8_t* memory, std::size_t size) { unmap_matrix(memory, size); }

AppError argon2_failure(int code) {
  switch (code) {
    case ARGON2_SALT_TOO_SHORT:
    case ARGON2_SALT_TOO_LONG:
    case ARGON2_SALT_PTR_MISMATCH:
      return AppError(CryptoError::InvalidSalt);
    default:
      return AppError(CryptoError::KeyDerivationFailed);
  }
}

// libargon2's derivation, where the processor cannot run ours; its status
// code. Its lanes run one after another on the calling thread: libargon2
// leaves its block temporaries on the stack of each thread that fills a
// lane, and only the caller's can be wiped afterwards.
int derive_with_libargon2(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                          const KdfParams& params, Key& key) {
  argon2_context ctx{};
  ctx.out = key.writable_bytes().data();
  ctx.outlen = Key::size_bytes;
  // libargon2 only reads the password and salt (no clear-password flag set).
  ctx.pwd = const_cast<std::uint8_t*>(passphrase.data());
  ctx.pwdlen = static_cast<std::uint32_t>(passphrase.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = params.time_cost;
  ctx.m_cost = params.memory_cost;
  ctx.lanes = params.parallelism;
  ctx.threads = 1;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  ctx.allocate_cbk = allocate_matrix;
  ctx.free_cbk = free_matrix;

  return argon2_ctx(&ctx, Argon2_id);
}

}  // namespace

Result<Key> derive_key(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                       const KdfParams& params) {
  return derive_key(passphrase, salt, params, worker_threads(params.parallelism));
}

Result<Key> derive_key(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                       const KdfParams& params, std::uint32_t threads) {
  if (salt.size() != salt_length) return fail(CryptoError::InvalidSaltLength, std::uint64_t{salt.size()});
  const Argon2idCost cost{params.memory_cost, params.time_cost, params.parallelism};
  if (!argon2id_cost_valid(cost)) return fail(CryptoError::InvalidKdfParams);
  if (passphrase.size() > ARGON2_MAX_PWD_LENGTH) return fail(CryptoError::KeyDerivationFailed);

  Key key;
  if (argon2id_available()) {
    if (auto derived = argon2id(passphrase, salt, cost, threads, key.writable_bytes()); !derived) {
      return std::unexpected(std::move(derived.error()));
    }
    return key;
  }
  const int code = derive_with_libargon2(passphrase, salt, params, key);
  wipe_key_traces();
  if (code != ARGON2_OK) return std::unexpected(argon2_failure(code));
  return key;
}

}  // namespace vantoro::crypto
