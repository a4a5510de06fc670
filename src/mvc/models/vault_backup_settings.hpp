#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantoro::mvc {

// The vault's backup settings, stored as the backup settings block. Carried
// from open to save, never interpreted. Default-constructed, it holds the
// defaults a vault gets when its block is absent or unreadable. Fields in
// stored order (never reorder).
struct VaultBackupSettings {
  bool auto_backup = true;
  std::uint64_t backup_interval = 24;
  std::uint32_t max_backups = 10;
  std::optional<std::string> backup_location;
  bool encrypt_backups = true;
  bool operator==(const VaultBackupSettings&) const = default;
};

template <class V>
void visit_fields(V& v, VaultBackupSettings& r) {
  v("auto_backup", r.auto_backup); v("backup_interval", r.backup_interval); v("max_backups", r.max_backups);
  v("backup_location", r.backup_location); v("encrypt_backups", r.encrypt_backups);
}

}  // namespace vantoro::mvc
