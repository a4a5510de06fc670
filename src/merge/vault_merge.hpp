#pragma once

#include "error/app_error.hpp"
#include "models/uuid.hpp"
#include "open_vault/secure_format.hpp"
#include "vault/merge_report.hpp"

namespace vantoro::merge {

// Where the other copy's entry records may be read: from its file, or only
// from its entry cache when its file was replaced since it was read (by
// another process's save), so that offsets into it point elsewhere. Then
// an entry it holds no record of in memory is one it did not edit since:
// its content is taken from `local`.
enum class OtherRecords { FromFile, CachedOnly };

// Merges `other`, another copy of the vault `local` holds, into `local` in
// memory, committing merge versions as `device_id`; `other` is only read,
// its side blocks loaded first. The rules are Vault::merge's. Refused with
// nothing changed: ServiceError::InvalidInput for a copy of another vault,
// ServiceError::JournalError when one version id has two contents,
// ServiceError::NotImplemented for a copy without history. A failure after
// that leaves `local` part merged: it must not be saved; one is
// StorageError::IntegrityError for a record of `other` that `records` does
// not let it read.
[[nodiscard]] Result<MergeReport> merge_vaults(open_vault::SecureVaultFormat& local,
                                               open_vault::SecureVaultFormat& other, const Uuid& device_id,
                                               OtherRecords records = OtherRecords::FromFile);

}  // namespace vantoro::merge
