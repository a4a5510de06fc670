#include "open_vault/secure_format.hpp"

#include "parallel/parallel_for.hpp"

namespace vantoro::open_vault {

SecureVaultFormat::SecureVaultFormat(format::SecureHeader header)
    : header_(std::move(header)), tables_(format::SideTables::defaults()), reuse_index_(std::in_place) {}

SecureVaultFormat SecureVaultFormat::new_v4(const Uuid& device_id) {
  return SecureVaultFormat(format::SecureHeader::new_v4(device_id));
}

void SecureVaultFormat::clear_cache() {
  // Two releases of a large vault's memory that share nothing: the blocks
  // of sealed records go back to the system while the index's rows go back
  // to the heap.
  parallel::parallel_for(2, [this](std::size_t job) {
    if (job == 0) entry_cache_.clear();
    else index_.clear();
  });
  path_.clear();
  file_identity_.reset();
  if (reuse_index_) reuse_index_->clear();
}

}  // namespace vantoro::open_vault
