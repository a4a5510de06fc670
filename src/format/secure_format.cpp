/*
 * Builds a SecureVaultFormat from a header with default side tables and an empty reuse index, and
 * resets it by emptying its entry cache, index, path and reuse index.
 */
#include "format/secure_format.hpp"

namespace vantoro::format {

SecureVaultFormat::SecureVaultFormat(SecureHeader header)
    : header_(std::move(header)), tables_(SideTables::defaults()), reuse_index_(std::in_place) {}

SecureVaultFormat SecureVaultFormat::new_v4(const Uuid& device_id) {
  return SecureVaultFormat(SecureHeader::new_v4(device_id));
}

void SecureVaultFormat::clear_cache() {
  entry_cache_.clear();
  index_.clear();
  path_.clear();
  if (reuse_index_) reuse_index_->clear();
}

}  // namespace vantoro::format
