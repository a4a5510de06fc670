#pragma once

#include "error/app_error.hpp"
#include "models/uuid.hpp"
#include "open_vault/secure_format.hpp"
#include "vault/merge_report.hpp"

namespace vantoro::merge {

// Merges `other`, another copy of the vault `local` holds, into `local` in
// memory, committing merge versions as `device_id`; `other` is only read,
// its side blocks loaded first. The rules are Vault::merge's. Refused with
// nothing changed: ServiceError::InvalidInput for a copy of another vault,
// ServiceError::JournalError when one version id has two contents,
// ServiceError::NotImplemented for a copy without history. A failure after
// that leaves `local` part merged: it must not be saved.
[[nodiscard]] Result<MergeReport> merge_vaults(open_vault::SecureVaultFormat& local,
                                               open_vault::SecureVaultFormat& other, const Uuid& device_id);

}  // namespace vantoro::merge
