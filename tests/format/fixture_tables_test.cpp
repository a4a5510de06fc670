// Side blocks written by an independent implementation of the vault format
// (the public fixtures) open to exactly the tables their expect.json lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "crypto/kdf.hpp"
#include "crypto/seal.hpp"
#include "format/side_blocks.hpp"
#include "record_encoding/byte_reader.hpp"
#include "support/files.hpp"
#include "table_json.hpp"

namespace vantoro {
namespace {

using crypto::Bytes;
using crypto::Key;
using testing::Json;
using testing::to_json;
using format::open_side_block;
using format::side_block_of;

std::uint64_t u64_at(const Bytes& file, std::size_t at) {
  return encoding::load_le<std::uint64_t>(std::span(file).subspan(at).first<8>());
}

// The six side blocks sit at the end of the file, each a u64 length and the
// sealed bytes. Found as the one place from which six lengths chain exactly to
// the end of the file, so no index reader is needed.
std::optional<std::array<Bytes, 6>> side_blocks(const Bytes& file) {
  for (std::size_t start = 0; start + 48 <= file.size(); ++start) {
    std::array<Bytes, 6> blocks;
    std::size_t at = start;
    bool chained = true;
    for (auto& block : blocks) {
      std::uint64_t length = at + 8 <= file.size() ? u64_at(file, at) : file.size();
      if (length > file.size() - at - 8) {
        chained = false;
        break;
      }
      const auto bytes = std::span(file).subspan(at + 8, length);
      block.assign(bytes.begin(), bytes.end());
      at += 8 + length;
    }
    if (chained && at == file.size()) return blocks;
  }
  return std::nullopt;
}

struct FixtureVault {
  Json expect;
  Bytes file;
  crypto::Key master_key;
  Uuid file_uuid;
  std::array<Bytes, 6> blocks;  // journal, shares, stats, folders, backup, sync
};

// Reads a scenario's vault and derives its master key from the preamble salt.
void load(const std::string& scenario, FixtureVault& vault) {
  const auto dir = testing::fixtures_root() / scenario;
  const Json args = Json::parse(std::ifstream(dir / "args"));
  vault.expect = Json::parse(std::ifstream(dir / "expect.json"));
  vault.file = testing::read_bytes(dir / args[0].get<std::string>());
  ASSERT_GT(vault.file.size(), 54u) << dir;
  std::memcpy(vault.file_uuid.bytes.data(), vault.file.data() + 38, 16);
  const std::string password = args[1].get<std::string>();
  auto key = crypto::derive_key({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()},
                                std::span(vault.file).subspan(6, 32), crypto::KdfParams{});
  ASSERT_TRUE(key);
  vault.master_key = *key;
  auto blocks = side_blocks(vault.file);
  ASSERT_TRUE(blocks);
  vault.blocks = std::move(*blocks);
}

// The expected journal with its tombstones sorted, as to_json writes sets.
Json expected_journal(Json journal) {
  Json& tombstones = journal["deleted_tombstones"];
  std::sort(tombstones.begin(), tombstones.end());
  return journal;
}

template <class T>
void expect_table(const Result<T>& table, const Json& expected) {
  ASSERT_TRUE(table) << table.error().display();
  EXPECT_EQ(to_json(*table), expected);
}

TEST(FixtureTables, EveryTableOfAFullVault) {
  FixtureVault vault;
  ASSERT_NO_FATAL_FAILURE(load("kinds-all", vault));
  const Json& tables = vault.expect["tables"];
  auto& [journal_block, shares_block, stats_block, folders_block, backup_block, sync_block] = vault.blocks;

  auto journal = open_side_block(side_block_of<history::HistoryJournal>, vault.master_key, vault.file_uuid,
                                 journal_block);
  ASSERT_TRUE(journal) << journal.error().display();
  std::unordered_set<Uuid> live;  // the save prunes the journal to the index's entries
  for (const auto& [entry_id, row] : vault.expect["rows"].items()) live.insert(*Uuid::parse(entry_id));
  journal->cleanup_deleted_entries(live);
  EXPECT_EQ(to_json(*journal), expected_journal(vault.expect["journal"]));

  const Key& key = vault.master_key;
  const Uuid& file = vault.file_uuid;
  expect_table(open_side_block(side_block_of<share::ShareTable>, key, file, shares_block), tables["shares"]);
  expect_table(open_side_block(side_block_of<stats::StatsAggregate>, key, file, stats_block), tables["stats"]);
  expect_table(open_side_block(side_block_of<folders::FoldersTable>, key, file, folders_block), tables["folders"]);
  expect_table(open_side_block(side_block_of<mvc::VaultBackupSettings>, key, file, backup_block), tables["backup"]);
  expect_table(open_side_block(side_block_of<mvc::VaultSyncSettings>, key, file, sync_block), tables["sync"]);
}

TEST(FixtureTables, LegacySyncSettingsReadWithAutoSyncOnOpen) {
  FixtureVault vault;
  ASSERT_NO_FATAL_FAILURE(load("sync-legacy", vault));
  auto sync = open_side_block(side_block_of<mvc::VaultSyncSettings>, vault.master_key, vault.file_uuid,
                              vault.blocks[5]);
  expect_table(sync, vault.expect["tables"]["sync"]);
  EXPECT_TRUE(sync->auto_sync_on_open);
  // the stored plaintext lacks the eighth field's byte
  EXPECT_EQ(vault.blocks[5].size(), encoding::encoded_size(*sync) - 1 + crypto::min_blob_length);
}

TEST(FixtureTables, ASharesBlockFailingAuthenticationLeavesTheOthersReadable) {
  FixtureVault vault;
  ASSERT_NO_FATAL_FAILURE(load("shares-bad-auth", vault));
  auto shares = open_side_block(side_block_of<share::ShareTable>, vault.master_key, vault.file_uuid, vault.blocks[1]);
  ASSERT_FALSE(shares);
  EXPECT_TRUE(shares.error().is(CryptoError::DecryptionError));
  expect_table(open_side_block(side_block_of<folders::FoldersTable>, vault.master_key, vault.file_uuid, vault.blocks[3]),
               vault.expect["tables"]["folders"]);
}

}  // namespace
}  // namespace vantoro
