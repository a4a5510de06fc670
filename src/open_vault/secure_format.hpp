#pragma once

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "crypto/keys.hpp"
#include "error/app_error.hpp"
#include "format/secure_header.hpp"
#include "format/side_blocks.hpp"
#include "history/history_journal.hpp"
#include "index/btree_index.hpp"
#include "models/entry.hpp"
#include "os/file_identity.hpp"
#include "os/posix_file.hpp"
#include "os/save_steps.hpp"
#include "os/vault_replacement.hpp"
#include "records/entry_cache.hpp"
#include "records/stored_records.hpp"
#include "stats/reuse_index.hpp"
#include "wal/wal_service.hpp"

namespace vantoro::open_vault {

// Receives listed entries one at a time; the entry is released after the call.
using EntryVisitor = std::function<void(const Entry&)>;

// One open vault file in memory: header, master key, index, entry cache, side
// tables, reuse index and write-ahead log. Owns all of them; releasing it
// wipes the master key. No locking of its own: the storage service calls it
// under its mutex. Each file operation opens and closes its own handle.
//
// After a failed open_vault the object is in a partial state and must not be
// used for vault operations until the next successful open.
class SecureVaultFormat {
 public:
  // Fresh header for `device_id`, no path, no key, default tables, an empty
  // reuse index without a key, no log.
  [[nodiscard]] static SecureVaultFormat new_v4(const Uuid& device_id);

  // ---- opening (secure_format_open.cpp) ----
  // What an open reads. Everything: every record and side block, as a vault
  // that will be changed and saved needs. OnDemand: the header and the
  // index; records are read when asked for, and the side blocks when
  // load_side_blocks() is called, from the file the index came from (it is
  // kept open until then).
  enum class Reads { Everything, OnDemand };
  [[nodiscard]] Result<void> open_vault(const std::filesystem::path& path, std::string_view passphrase,
                                        Reads reads = Reads::Everything);
  // The same under the master key `keys` holds, derived from the password
  // before: a vault whose password changed since does not open.
  [[nodiscard]] Result<void> open_vault(const std::filesystem::path& path, const crypto::KeyManager& keys,
                                        Reads reads = Reads::Everything);
  // The side tables an OnDemand open left in the file (nothing otherwise);
  // `folders_only` reads the folders alone and leaves the rest (the history
  // is most of a vault) for later.
  [[nodiscard]] Result<void> load_side_blocks(bool folders_only = false);
  // Copies recovery material from the preamble into a header that lacks it.
  [[nodiscard]] Result<void> reconcile_recovery_metadata_from_preamble();
  // Opens the sealed index in its own buffer and takes it as the index.
  [[nodiscard]] Result<void> decrypt_index(crypto::Bytes sealed, const Uuid& file_uuid);

  // ---- entries (secure_format_entries.cpp) ----
  [[nodiscard]] Result<crypto::SecretBytes> decrypt_entry_data(std::span<const std::uint8_t> sealed,
                                                               const Uuid& entry_id) const;
  [[nodiscard]] Result<Entry> get_entry(const Uuid& entry_id);
  // As get_entry, but nothing when the id has no row or its record lies past
  // the end of the file.
  [[nodiscard]] Result<std::optional<Entry>> find_entry(const Uuid& entry_id);
  [[nodiscard]] Result<void> load_entries_into_cache();
  // Brings the sealed record of every live entry but Documents into the
  // cache, as listing would; unreadable ones are left out.
  void cache_live_entries();
  // Live entries in ascending id order; unreadable ones are left out.
  [[nodiscard]] std::vector<Entry> list_entries_unmasked();
  // The same entries in the same order, handed to `visit` one at a time and
  // released after it (a batch is opened at a time, on several threads).
  // `visit` runs on the calling thread, outside the pool's work.
  void list_entries_unmasked(const EntryVisitor& visit);

  // ---- offsets and permanent deletion (secure_format_offsets.cpp) ----
  // Re-lays the entry data region: every row gets a new offset, packed back
  // to back from the index end in (created_at, id) order, and the length and
  // checksum of its cached payload (Document rows keep their own). Fills the
  // cache with every payload it can read. Writes nothing to the file. When a
  // new offset collides (an empty payload shares it with the next one) it
  // fails with FormatError::InvalidOffset and leaves every row as it was.
  [[nodiscard]] Result<void> recalculate_offsets();
  // Logs the deletion in the write-ahead log first, then drops the row, its
  // cached payload and one from entry_count (not below 0). Succeeds for an
  // id that has no row. Writes nothing to the vault file.
  [[nodiscard]] Result<void> permanently_delete_entry(const Uuid& entry_id);
  // The same without the log: for a change that the next save writes whole
  // or not at all, and that is lost with the object when it is not saved.
  void drop_entry(const Uuid& entry_id);

  // ---- saving (secure_format_save.cpp) ----
  // Writes the whole vault to a new file that replaces the old one once it is
  // complete and synced (or, where no rename can replace it, rewrites it in
  // place from the complete image), then clears the write-ahead log. Runs
  // under the vault's lock shared with other processes, and refuses
  // (StorageError::IntegrityError, nothing written) when the file is no
  // longer the one this vault opened or last saved: another process saved
  // it since, and the rows' offsets no longer point at their records. It
  // first removes what killed saves of the vault left. Every check that can
  // fail runs before the file system is touched, and a failed save leaves
  // the vault in memory as it was (the journal keeps its pruning of entries
  // no longer in the index); only when the final folder sync fails is the
  // new vault already in place, and memory describes it. `steps` are the
  // file-system calls.
  [[nodiscard]] Result<void> save_vault_impl(const os::SaveSteps& steps = os::system_save_steps());

  // ---- a new vault (secure_format_save.cpp) ----
  // Writes a new vault at `path` from this object, made by new_v4 and never
  // opened: the master key of `passphrase` and the header's salt, no
  // entries, every side table at its default. The file is owner-only and
  // put in place under the vault's lock without replacing anything
  // (StorageError::CreateError, "File exists", when the name is taken); the
  // vault is then open, as after open_vault. A failure before the file is
  // in place leaves nothing but the lock file, and the object must not be
  // used; a failed folder sync leaves the vault in place and open.
  [[nodiscard]] Result<void> create_vault(const std::filesystem::path& path, std::string_view passphrase,
                                          const os::SaveSteps& steps = os::system_save_steps());

  // ---- changing entries (secure_format_writes.cpp) ----
  // Both seal `entry` under its own id as its record (the record encoding,
  // uncompressed) into the cache, in place of any record it had; bring its
  // row up to date (kind, title, tags, times, the record's length and
  // checksum, not compressed; a Document keeps them through re-layouts);
  // set the header's updated_at; then commit a version of it for
  // `device_id` as commit_version does and return its id. Memory only
  // until the next save. On failure memory is as it was.
  // add_entry: the id has no row (ServiceError::EntryAlreadyExists); the
  // new row takes a provisional offset past every record, and entry_count
  // goes up by one; a Create version, carrying `note`.
  [[nodiscard]] Result<Uuid> add_entry(const Entry& entry, const Uuid& device_id,
                                       std::optional<std::string> note = std::nullopt);
  // update_entry: the id has a row (ServiceError::EntryNotFound), which
  // keeps its offset, trash state and versions; an Update version.
  [[nodiscard]] Result<Uuid> update_entry(const Entry& entry, const Uuid& device_id);
  // Seals `entry` as its record into the cache, as both above, and takes
  // `row` as its row (its place kept or made as add_entry makes it, the
  // record's length and checksum, what the entry says of itself), without
  // committing a version: the row's versions and trash state are the
  // caller's. A new row adds one to entry_count. On failure memory is as it
  // was.
  [[nodiscard]] Result<void> put_entry(const Entry& entry, format::IndexEntry row);

  // ---- a new master password (secure_format_password.cpp) ----
  // Derives a new master key from `new_passphrase` and a new salt, seals
  // every entry record and version snapshot again under it (one that does
  // not open under the old key is kept as it is: no key opens it), and
  // saves the vault with it: file_uuid and SyncMeta stay. The save never
  // writes over the old file: it stays until the new one is in place. Refused
  // (ServiceError::InvalidInput, nothing changed) for a vault with recovery
  // material or shared entries, whose wrapped keys the new key would leave
  // stale, and (StorageError::ReadError) when a record cannot be read. A
  // failed change leaves memory as it was, except where the save reports a
  // failure after the new file was in place: then memory describes it.
  [[nodiscard]] Result<void> change_password(std::string_view new_passphrase,
                                             const os::SaveSteps& steps = os::system_save_steps());

  // ---- version commits and snapshots (secure_format_versions.cpp) ----
  // Snapshots `entry` (Document content left out) as a new head version in
  // the journal and brings its index row up to date; returns the version id.
  [[nodiscard]] Result<Uuid> commit_version(const Entry& entry, history::EntryOpKind op, const Uuid& device_id,
                                            std::optional<std::string> note);
  // The entry as stored in a version of the journal.
  [[nodiscard]] Result<Entry> get_version_snapshot(const Uuid& entry_id, const Uuid& version_id) const;

  // ---- parts, for the format manager and the maintenance operations ----
  [[nodiscard]] const format::SecureHeader& header() const { return header_; }
  [[nodiscard]] format::SecureHeader& header() { return header_; }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] const crypto::KeyManager& keys() const { return keys_; }
  [[nodiscard]] const index::BTreeIndex& index() const { return index_; }
  [[nodiscard]] index::BTreeIndex& index() { return index_; }
  [[nodiscard]] const records::EntryCache& entry_cache() const { return entry_cache_; }
  [[nodiscard]] const format::SideTables& tables() const { return tables_; }
  [[nodiscard]] format::SideTables& tables() { return tables_; }
  [[nodiscard]] const std::optional<stats::ReuseIndex>& reuse_index() const { return reuse_index_; }
  [[nodiscard]] const std::optional<wal::WalService>& wal_service() const { return wal_service_; }

  // The file this vault opened or last saved, as it was then; nothing
  // before the first open.
  [[nodiscard]] const std::optional<os::FileIdentity>& file_identity() const { return file_identity_; }

  // Lock-time clearing: cache, index, path and file identity go; keys and
  // tables stay.
  void clear_cache();

 private:
  explicit SecureVaultFormat(format::SecureHeader header);

  // open_vault once `take_key` (given the file's salt) has put the master
  // key in place.
  [[nodiscard]] Result<void> open_with(const std::filesystem::path& path, Reads reads,
                                       const std::function<Result<void>(const format::Salt&)>& take_key);
  // Where the side blocks start: at `index_end`, or after the last entry
  // record of the index as the file holds it.
  [[nodiscard]] std::uint64_t side_blocks_start(std::uint64_t index_end) const;
  struct DeferredBlocks;
  // Loads the side blocks not loaded yet (with `folders_only`, the folders
  // block alone). Tolerant: a block that cannot be read or opened leaves its
  // table at the default; only failing to measure the file fails.
  [[nodiscard]] Result<void> load_v4_blocks(DeferredBlocks& blocks, bool folders_only);
  // Takes the preamble's recovery material into a header that lacks it.
  void adopt_recovery_material(const format::Salt& recovery_salt, std::optional<crypto::Bytes> wrapped);
  void initialize_reuse_index();
  // The entry of `row`: its sealed record from the cache, or read from the
  // file (and then cached, unless it is a Document, which is always read).
  [[nodiscard]] records::StoredResult<Entry> entry_of(const format::IndexEntry& row);
  // Opens and decodes a sealed record, into `entry` (default-constructed;
  // left unspecified on failure) for callers that keep it in place; touches
  // nothing else, so it may run on several threads at once.
  [[nodiscard]] Result<Entry> open_entry(const format::IndexEntry& row, std::span<const std::uint8_t> sealed) const;
  [[nodiscard]] Result<void> open_entry(const format::IndexEntry& row, std::span<const std::uint8_t> sealed,
                                        Entry& entry) const;
  // The sealed record of each row, as entry_of takes it: null when it cannot
  // be read. Records missing from the cache are read and cached, Documents
  // read into `documents`.
  [[nodiscard]] std::vector<const os::SealedRecord*> sealed_records_of(std::span<const format::IndexEntry* const> rows,
                                                                   records::EntryCache& documents);
  // All of save_vault_impl but handing back the memory the save freed.
  [[nodiscard]] Result<void> replace_file_with_memory(const os::SaveSteps& steps, os::InPlace in_place = os::InPlace::Allowed);
  // The record of `entry`, sealed under its own id.
  [[nodiscard]] Result<crypto::Bytes> seal_record(const Entry& entry) const;
  // add_entry and update_entry once their row is checked.
  [[nodiscard]] Result<Uuid> store_entry(const Entry& entry, history::EntryOpKind op, const Uuid& device_id,
                                         std::optional<std::string> note = std::nullopt);

  format::SecureHeader header_;
  std::filesystem::path path_;
  crypto::KeyManager keys_;
  index::BTreeIndex index_;
  records::EntryCache entry_cache_;
  format::SideTables tables_;
  std::optional<stats::ReuseIndex> reuse_index_;
  std::optional<wal::WalService> wal_service_;
  std::optional<os::FileIdentity> file_identity_;
  // The side blocks an open has not read yet, and the file they are in.
  struct DeferredBlocks {
    os::PosixFile file;
    std::uint64_t position = 0;
    Uuid file_uuid;
    std::bitset<format::side_block_count> loaded;
  };
  std::optional<DeferredBlocks> deferred_blocks_;
  // The file the last save replaced, being closed apart: its last close frees
  // every block of it, which can wait on the disk.
  std::jthread closing_replaced_;
};

// Checks the clear parts of a vault file: magic, version, size >= 100, a salt
// that is not all zero, 1 <= header length <= 10 MiB and a file long enough
// for it. FormatError::CorruptedData for a structural fault.
[[nodiscard]] Result<void> verify_file_integrity(const std::filesystem::path& path);

// Decodes an entry payload into `entry` (default-constructed; left
// unspecified on failure): record form, then the 10-field legacy form when
// the record form ran out of input, then the JSON form.
[[nodiscard]] Result<void> decode_entry_payload(std::span<const std::uint8_t> payload, Entry& entry);

}  // namespace vantoro::open_vault
