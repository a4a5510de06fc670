#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "crypto/keys.hpp"
#include "crypto/seal.hpp"
#include "crypto/secret.hpp"
#include "error/app_error.hpp"
#include "folders/folders_table.hpp"
#include "format/secure_header.hpp"
#include "format/vault_layout.hpp"
#include "history/history_journal.hpp"
#include "models/uuid.hpp"
#include "mvc/models/vault_backup_settings.hpp"
#include "mvc/models/vault_sync_settings.hpp"
#include "record_encoding/codec.hpp"
#include "share/share_table.hpp"
#include "stats/stats_aggregate.hpp"

namespace vantoro::format {

// The tables stored in side blocks after the entry data. Each is absent only
// when a pre-v4 vault was opened.
struct SideTables {
  std::optional<history::HistoryJournal> journal;
  std::optional<share::ShareTable> shares;
  std::optional<stats::StatsAggregate> stats;
  std::optional<folders::FoldersTable> folders;
  std::optional<mvc::VaultBackupSettings> backup_settings;
  std::optional<mvc::VaultSyncSettings> sync_settings;

  // Every table present and at its default value.
  [[nodiscard]] static SideTables defaults();
};

// One kind of side block: one table in the record encoding, sealed as
// nonce || AES-256-GCM ciphertext || tag under the table's own subkey of the
// master key and the vault's file UUID, with no associated data.
template <class Table>
struct SideBlockKind {
  std::optional<Table> SideTables::*table;
  // The header field that records the block's length at the last save (null:
  // none), and whether an absent table keeps the recorded length (else 0).
  std::uint64_t SecureHeader::*header_size;
  bool absent_keeps_size;
  crypto::Key (*subkey)(const crypto::Key& master_key, const Uuid& file_uuid);
  std::string_view too_short_text;
  Table (*make_default)();
  encoding::Decoded<Table> (*decode)(std::span<const std::uint8_t>);
};

template <class Table>
constexpr Table default_table() {
  return Table{};
}

// Every side block, once, in file order. The order is the file layout:
// never reorder.
inline constexpr std::tuple side_blocks{
    SideBlockKind<history::HistoryJournal>{&SideTables::journal, &SecureHeader::journal_size, true,
                                           crypto::derive_journal_key, "Journal block too short",
                                           default_table<history::HistoryJournal>,
                                           encoding::decode_record<history::HistoryJournal>},
    SideBlockKind<share::ShareTable>{&SideTables::shares, &SecureHeader::shares_size, true, crypto::derive_shares_key,
                                     "Shares block too short", default_table<share::ShareTable>,
                                     encoding::decode_record<share::ShareTable>},
    SideBlockKind<stats::StatsAggregate>{&SideTables::stats, &SecureHeader::stats_size, true, crypto::derive_stats_key,
                                         "Stats block too short", stats::StatsAggregate::make_new,
                                         encoding::decode_record<stats::StatsAggregate>},
    SideBlockKind<folders::FoldersTable>{&SideTables::folders, &SecureHeader::folders_size, true,
                                         crypto::derive_folders_key, "Folders block too short",
                                         default_table<folders::FoldersTable>,
                                         encoding::decode_record<folders::FoldersTable>},
    SideBlockKind<mvc::VaultBackupSettings>{&SideTables::backup_settings, &SecureHeader::backup_settings_size, false,
                                            crypto::derive_backup_settings_key, "Backup settings block too short",
                                            default_table<mvc::VaultBackupSettings>,
                                            encoding::decode_record<mvc::VaultBackupSettings>},
    SideBlockKind<mvc::VaultSyncSettings>{&SideTables::sync_settings, &SecureHeader::sync_settings_size, false,
                                          crypto::derive_sync_settings_key, "Sync settings block too short",
                                          default_table<mvc::VaultSyncSettings>,
                                          mvc::VaultSyncSettings::deserialize_bincode_compat},
};
static_assert(std::tuple_size_v<decltype(side_blocks)> == side_block_count);

// The kind of block that stores `Table`.
template <class Table>
inline constexpr const SideBlockKind<Table>& side_block_of = std::get<SideBlockKind<Table>>(side_blocks);

// Calls `visit(kind)` for every side block kind, in file order.
template <class Visit>
void for_each_side_block(Visit&& visit) {
  std::apply([&](const auto&... kind) { (visit(kind), ...); }, side_blocks);
}

// The plaintext of a side block, opened where it lies in `block` (so that a
// journal is never held twice), for the caller to wipe:
//   under 12 bytes -> FormatError::DeserializationError(too_short_text)
//   AEAD failure   -> the error of open_blob, unchanged
[[nodiscard]] Result<std::span<std::uint8_t>> open_side_block_plaintext(const crypto::Key& key,
                                                                       std::span<std::uint8_t> block,
                                                                       std::string_view too_short_text);

// Opens a side block where it lies and decodes its plaintext with the
// kind's decoder, then wipes the plaintext. Errors as
// open_side_block_plaintext, and a decoding failure gives
// FormatError::DeserializationError with the decoder's message.
template <class Table>
[[nodiscard]] Result<Table> open_side_block(const SideBlockKind<Table>& kind, const crypto::Key& master_key,
                                            const Uuid& file_uuid, std::span<std::uint8_t> block) {
  auto plaintext = open_side_block_plaintext(kind.subkey(master_key, file_uuid), block, kind.too_short_text);
  if (!plaintext) return std::unexpected(std::move(plaintext.error()));
  auto decoded = kind.decode(*plaintext);
  crypto::wipe(*plaintext);
  if (!decoded) return fail(FormatError::DeserializationError, std::move(decoded.error().message));
  return std::move(*decoded);
}

}  // namespace vantoro::format
