/*
 * Decodes the sync settings block, trying the current eight-field record before falling back to
 * the legacy seven-field one.
 */
#include "mvc/models/vault_sync_settings.hpp"

#include <utility>

namespace vantoro::mvc {

encoding::Decoded<VaultSyncSettings> VaultSyncSettings::deserialize_bincode_compat(
    std::span<const std::uint8_t> bytes) {
  if (auto current = encoding::decode_record<VaultSyncSettings>(bytes)) return current;
  // Reached only when the eight-field decode failed; that error is dropped in favour of the legacy
  // decoder's.
  auto legacy = encoding::decode_record<VaultSyncSettingsBincodeLegacy>(bytes);
  if (!legacy) return std::unexpected(std::move(legacy.error()));
  return VaultSyncSettings{std::move(*legacy), true};
}

}  // namespace vantoro::mvc
