#include "crypto/argon2id.hpp"

#include <argon2.h>
#include <sys/mman.h>

#include "crypto/key_traces.hpp"
#if defined(__x86_64__)
#include "crypto/argon2id_avx2.hpp"
#endif

namespace vantoro::crypto {
namespace {

constexpr std::uint32_t max_lanes = 0xFFFFFF;
constexpr std::uint64_t max_length = 0xFFFFFFFF;  // of the password, salt and tag
constexpr std::size_t min_salt = 8, min_tag = 4;

// RFC 9106, section 3.1: the bounds of every input.
Result<void> check_inputs(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                          const Argon2idCost& cost, std::span<std::uint8_t> tag) {
  if (!argon2id_cost_valid(cost)) return fail(CryptoError::InvalidKdfParams);
  if (salt.size() < min_salt || salt.size() > max_length) return fail(CryptoError::InvalidSalt);
  if (password.size() > max_length || tag.size() < min_tag || tag.size() > max_length) {
    return fail(CryptoError::KeyDerivationFailed);
  }
  return {};
}

// libargon2's matrix goes in the same kind of mapping as ours.
int allocate_matrix(std::uint8_t** memory, std::size_t size) {
  *memory = map_matrix(size);
  return *memory == nullptr ? ARGON2_MEMORY_ALLOCATION_ERROR : ARGON2_OK;
}

void free_matrix(std::uint8_t* memory, std::size_t size) { unmap_matrix(memory, size); }

// libargon2's derivation of inputs within the bounds, which it can then
// fail only for want of memory. Its lanes run one after another on the
// calling thread: libargon2 leaves its block temporaries on the stack of
// each thread that fills a lane, and only the caller's can be wiped
// afterwards.
Result<void> argon2id_libargon2(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                const Argon2idCost& cost, std::uint32_t /*threads*/, std::span<std::uint8_t> tag) {
  argon2_context ctx{};
  ctx.out = tag.data();
  ctx.outlen = static_cast<std::uint32_t>(tag.size());
  // libargon2 only reads the password and salt (no clear-password flag set).
  ctx.pwd = const_cast<std::uint8_t*>(password.data());
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = cost.passes;
  ctx.m_cost = cost.memory_kib;
  ctx.lanes = cost.lanes;
  ctx.threads = 1;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  ctx.allocate_cbk = allocate_matrix;
  ctx.free_cbk = free_matrix;
  if (argon2_ctx(&ctx, Argon2_id) != ARGON2_OK) return fail(CryptoError::KeyDerivationFailed);
  return {};
}

struct Implementation {
  Argon2idImplementation name;
  Result<void> (*derive)(std::span<const std::uint8_t>, std::span<const std::uint8_t>, const Argon2idCost&,
                         std::uint32_t, std::span<std::uint8_t>);
};

// The fastest implementation built in that this processor runs, picked once.
const Implementation& implementation() {
  static const Implementation picked = []() -> Implementation {
#if defined(__x86_64__)
    if (argon2id_avx2_supported()) return {Argon2idImplementation::Avx2, argon2id_avx2};
#endif
    return {Argon2idImplementation::Libargon2, argon2id_libargon2};
  }();
  return picked;
}

}  // namespace

Argon2idImplementation argon2id_implementation() { return implementation().name; }

bool argon2id_cost_valid(const Argon2idCost& cost) {
  return cost.lanes >= 1 && cost.lanes <= max_lanes && cost.passes >= 1 &&
         std::uint64_t{cost.memory_kib} >= 8 * std::uint64_t{cost.lanes};
}

std::uint8_t* map_matrix(std::size_t size) {
  void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  (void)::madvise(mapping, size, MADV_HUGEPAGE);  // a hint: small pages work all the same
  return static_cast<std::uint8_t*>(mapping);
}

void unmap_matrix(std::uint8_t* matrix, std::size_t size) { ::munmap(matrix, size); }

Result<void> argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                      const Argon2idCost& cost, std::uint32_t threads, std::span<std::uint8_t> tag) {
  if (auto checked = check_inputs(password, salt, cost, tag); !checked) return checked;
  auto derived = implementation().derive(password, salt, cost, threads, tag);
  wipe_key_traces();
  return derived;
}

}  // namespace vantoro::crypto
