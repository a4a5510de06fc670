#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "folders/folders_table.hpp"
#include "models/entry.hpp"
#include "vault/entry_row.hpp"
#include "vault/entry_version.hpp"
#include "vault/merge_report.hpp"
#include "vault/vault_details.hpp"

namespace vantoro {

// How a vault is opened. ReadOnly takes no lock, runs no maintenance and
// never writes: every change is refused (ServiceError::InvalidInput).
// Exclusive is Writable holding the vault's lock from before the file is
// read until the object is released: other processes' saves and exclusive
// opens wait meanwhile, so the vault cannot change between this read and
// this save. An exclusive vault is used on the thread that opened it.
enum class OpenMode { ReadOnly, Writable, Exclusive };

// One vault file open with its password: the way for a program to keep
// secrets in a vault.
//
// Changes are made in memory and written, all at once, by save(); those
// not saved are lost with the object. Each change of an entry commits a
// version of it to the vault's history (Create, Update, Delete, Restore),
// carrying this machine's device id: a random id made once per user and
// kept in $XDG_DATA_HOME/vantoro/device-id (~/.local/share without it).
// Trashed entries stay until purged; purging one records a final Delete
// version, then erases it for good.
//
// A writable open reads the file without the vault's lock; save() takes it,
// and when another process saved the vault since this one opened or last
// saved it, reads the file again under the same key, merges this vault's
// changes into it as merge() does (this machine's merge versions and all)
// and saves the result, so neither process's changes are lost; no record
// is read from the file at an offset this vault took from it before. It
// refuses (StorageError::IntegrityError, nothing written) when the file no
// longer opens under this vault's key (its password changed), or no longer
// holds a Document this vault trashed or restored since: open it again.
// Releasing the object locks the vault: its key and everything
// decrypted are wiped. Not thread-safe: use one from one thread at a time.
class Vault {
 public:
  // A new vault at `path` (taken as given, extension and all), empty and
  // open for writing: a fresh identity and salt, the key derived at 64 MiB,
  // 3 passes, 4 lanes, the file owner-only. Never replaces a file: a name
  // already taken fails with StorageError::CreateError ("File exists").
  [[nodiscard]] static Result<Vault> create(const std::filesystem::path& path, std::string_view password);
  // The vault at `path`. A wrong password fails with
  // CryptoError::DecryptionError; a damaged file with its format error.
  [[nodiscard]] static Result<Vault> open(const std::filesystem::path& path, std::string_view password,
                                          OpenMode mode);

  Vault(Vault&&) noexcept;
  Vault& operator=(Vault&&) noexcept;
  ~Vault();

  // Every entry, trashed ones included, by ascending id; nothing decrypted.
  [[nodiscard]] std::vector<EntryRow> rows() const;
  // One entry in clear, trashed or not; ServiceError::EntryNotFound when
  // the vault has none under `id`.
  [[nodiscard]] Result<Entry> get(const Uuid& id);
  // Every entry not in the trash, in clear, by ascending id, handed to
  // `visit` one at a time and wiped after it (decrypted a batch at a time,
  // on every core); entries that cannot be read are left out.
  [[nodiscard]] Result<void> visit_entries(const std::function<void(const Entry&)>& visit);

  // Adds `entry` and returns its id. A nil id gets a new random one; a
  // created_at left at its zero value gets the current time, and a zero
  // updated_at gets created_at (an importer gives both). The id must be
  // new (ServiceError::EntryAlreadyExists). Its Create version carries
  // `note` (an importer names the source).
  [[nodiscard]] Result<Uuid> add(Entry entry, std::optional<std::string> note = std::nullopt);
  // Replaces the entry with `entry`'s id (ServiceError::EntryNotFound). An
  // updated_at left as stored (or zero) gets the current time; a zero
  // created_at keeps the stored one.
  [[nodiscard]] Result<void> update(Entry entry);
  // Moves an entry to the trash, and back (ServiceError::InvalidInput when
  // it is already there, or not there).
  [[nodiscard]] Result<void> trash(const Uuid& id);
  [[nodiscard]] Result<void> restore(const Uuid& id);
  // Erases a trashed entry for good (ServiceError::InvalidInput when it is
  // not in the trash); its history keeps the final Delete version. The
  // erasure is logged beside the vault at once: until the next save, an
  // open finds the entry still in the trash.
  [[nodiscard]] Result<void> purge(const Uuid& id);
  // Purges every entry trashed more than 30 days ago; how many.
  [[nodiscard]] Result<std::uint32_t> purge_expired_trash();

  // The versions committed for an entry, oldest first (also for one purged
  // since); empty for an id the history does not know.
  [[nodiscard]] Result<std::vector<EntryVersion>> history(const Uuid& id) const;
  // The entry as one of its versions holds it (a Document without its
  // content): ServiceError::EntryNotFound for an unknown version.
  [[nodiscard]] Result<Entry> version(const Uuid& id, const Uuid& version_id) const;

  // Seals the whole vault again under a key of `new_password` and a new
  // salt and saves it at once (unsaved changes included). The old file
  // stays until the new one is in place; where no file can be put beside
  // it, the change is refused. A vault with recovery material or shared
  // entries is refused (ServiceError::InvalidInput): their wrapped keys
  // would go stale.
  [[nodiscard]] Result<void> change_password(std::string_view new_password);

  [[nodiscard]] VaultDetails info() const;

  // The folders entries can be filed in (Entry::folder_id), by name.
  [[nodiscard]] std::vector<folders::FolderData> folders() const;
  // A new folder, at the top or under `parent_id`; its id. The name must
  // not be blank (ServiceError::FolderInvalidName) nor taken beside it
  // (ServiceError::FolderAlreadyExists); the parent must exist
  // (ServiceError::FolderNotFound).
  [[nodiscard]] Result<Uuid> add_folder(std::string name, const std::optional<Uuid>& parent_id = std::nullopt);
  [[nodiscard]] Result<void> rename_folder(const Uuid& id, std::string name);
  // Removes a folder without folders in it (ServiceError::FolderNotEmpty);
  // entries filed in it keep its id.
  [[nodiscard]] Result<void> remove_folder(const Uuid& id);

  // Merges `other`, another copy of this vault (a copy a file-sync service
  // kept beside it, perhaps under another password), into this one; save()
  // writes the result, and `other`, open in any mode, is only read. Refused,
  // nothing changed: ServiceError::InvalidInput when this vault is read-only
  // or `other` is a copy of another vault (their file ids or SyncMeta vault
  // ids differ); ServiceError::JournalError when one version id holds two
  // contents (damage). Any later failure leaves this vault part merged: it
  // must not be saved.
  //
  // Every version `other` holds and this vault lacks is added to its history
  // (sealed again under this vault's key). Then each entry `other` knows:
  //  - one whose head here descends from its head there stays; one whose
  //    head there descends from the head here (or that is new here) becomes
  //    what `other` holds, in use, in the trash or purged;
  //  - one whose histories diverged is merged field by field against their
  //    latest common version: a field changed on one side takes that value,
  //    one changed on both to different values takes the value of the head
  //    with the higher (lamport, device id, version id), and is named in the
  //    report and in the merge version's note; updated_at and last_accessed
  //    take the later value; a Document's content that differs is such a
  //    conflict. The result is committed as a merge version on the head here
  //    (Restore when it comes back into use, Delete when it leaves it, else
  //    Update), whose note names the version of `other` it merged in.
  //    Trashed or purged on one side stays so unless the other changed it
  //    meanwhile (anything but a deletion): then it comes back as far as that
  //    side has it. A trashed result keeps the earlier deletion time.
  // The folders table of the higher folders counter wins whole; equal
  // counters unite the folders by id (the later edited one of an id).
  // Other side tables stay this vault's unless it has none. The SyncMeta
  // keeps this device's id; its counter goes past both copies'; its
  // last_sync_at is now.
  [[nodiscard]] Result<MergeReport> merge(Vault& other);

  // Writes every change to the file (see above).
  [[nodiscard]] Result<void> save();

 private:
  struct Impl;
  explicit Vault(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace vantoro
