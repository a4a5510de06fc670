// The public vault over the open vault of the format layer: the policy of
// a change (defaults, checks, this machine's device id) is here, the
// records and the file are the format layer's.
#include "vault/vault.hpp"

#include <algorithm>
#include <tuple>

#include "crypto/random.hpp"
#include "merge/vault_merge.hpp"
#include "open_vault/format_manager.hpp"
#include "os/file_identity.hpp"
#include "os/vault_lock.hpp"
#include "sync/sync_meta.hpp"
#include "vault/device_id.hpp"

namespace vantoro {
namespace {

// Turns trash_retention_days into the seconds that expired_trash compares against.
constexpr std::uint64_t seconds_per_day = 86'400;

// Copies an index row into the public form, with is_deleted becoming in_trash.
EntryRow row_of(const format::IndexEntry& row) {
  return {.id = row.entry_id,
          .entry_type = row.entry_type,
          .title = row.title,
          .tags = row.tags,
          .created_at = row.created_at,
          .updated_at = row.updated_at,
          .last_accessed = row.last_accessed,
          .in_trash = row.is_deleted,
          .deleted_at = row.deleted_at,
          .version_count = row.version_count,
          .head_version_id = row.head_version_id};
}

// version_of casts the op kind by its number, so the enumerators checked here must keep the same
// values in both enums.
static_assert(static_cast<EntryChange>(history::EntryOpKind::Restore) == EntryChange::Restore &&
              static_cast<EntryChange>(history::EntryOpKind::Delete) == EntryChange::Delete &&
              static_cast<EntryChange>(history::EntryOpKind::Update) == EntryChange::Update);

EntryVersion version_of(const history::EntryVersionMeta& meta) {
  return {.version_id = meta.version_id,
          .parent_version_id = meta.parent_version_id,
          .change = static_cast<EntryChange>(meta.op),
          .device_id = meta.device_id,
          .lamport = meta.lamport,
          .timestamp = meta.timestamp,
          .note = meta.note};
}

// True for an empty name as well as for one made only of spaces, tabs and line ends.
bool is_blank(std::string_view name) { return name.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::unexpected<AppError> not_in_trash(const Uuid& id) {
  return fail(ServiceError::InvalidInput, "entry " + id.to_string() + " is not in the trash");
}

}  // namespace

struct Vault::Impl {
  // A read-only vault without a stored device id gives its manager the nil id.
  Impl(OpenMode mode, std::optional<Uuid> device) : manager(device.value_or(Uuid{})), mode(mode), device_id(device) {}

  [[nodiscard]] open_vault::SecureVaultFormat& vault() { return manager.vault(); }
  [[nodiscard]] const open_vault::SecureVaultFormat& vault() const { return manager.vault(); }

  // Every change passes this check first; every mode except ReadOnly passes.
  [[nodiscard]] Result<void> check_writable() const {
    if (mode != OpenMode::ReadOnly) return {};
    return fail(ServiceError::InvalidInput, "the vault is open read-only");
  }

  // The row of `id`, or ServiceError::EntryNotFound.
  [[nodiscard]] Result<const format::IndexEntry*> row(const Uuid& id) const {
    const format::IndexEntry* found = vault().index().find(id);
    if (found == nullptr) return fail(ServiceError::EntryNotFound, id.to_string());
    return found;
  }

  // The row of `id` in a vault open for writing: the errors of
  // check_writable, then of row.
  [[nodiscard]] Result<const format::IndexEntry*> row_to_change(const Uuid& id) const {
    if (auto writable = check_writable(); !writable) return std::unexpected(writable.error());
    return row(id);
  }

  // This machine's id, which every change carries; the vault's SyncMeta is
  // made for it when the vault has none. A writable vault always has one.
  const Uuid& committer() {
    // Makes the header's sync metadata on first use, tied to the file's id and this device. It
    // dereferences device_id and is only reached after check_writable, where device_id is set.
    format::SecureHeader& header = vault().header();
    if (!header.sync_meta) header.sync_meta = sync::new_sync_meta(header.file_uuid, *device_id);
    return *device_id;
  }

  // A change of the vault that no entry's version records.
  void touched() { vault().header().updated_at = DateTime::now(); }

  // Commits a version of the entry `id` as it stands.
  [[nodiscard]] Result<void> commit(const Uuid& id, history::EntryOpKind op) {
    // A row whose entry cannot be read back is EntryNotFound; otherwise the version is committed
    // and the header's edit time is moved.
    auto entry = manager.get_entry(id);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return fail(ServiceError::EntryNotFound, id.to_string());
    auto committed = manager.commit_version(**entry, op, committer(), std::nullopt);
    if (!committed) return std::unexpected(committed.error());
    touched();
    return {};
  }

  // Raises the folders' counter and edit time, after a change of a folder.
  void folders_edited() {
    // Called for its side effect: sync_meta must exist before it is dereferenced below.
    committer();
    sync::SyncMeta& meta = *vault().header().sync_meta;
    ++meta.folders_lamport;
    meta.folders_local_edit_at = DateTime::now();
    touched();
  }

  [[nodiscard]] folders::FoldersTable& folders() {
    // A vault without a folders table gets an empty one on first access, so lookups and inserts
    // need no check.
    auto& table = vault().tables().folders;
    if (!table) table.emplace();
    return *table;
  }

  // The folder `id`, or ServiceError::FolderNotFound.
  [[nodiscard]] Result<folders::FolderData*> folder(const Uuid& id) {
    // The pointer refers into the table and stays valid until the table changes.
    auto found = folders().find(id);
    if (found == folders().end()) return fail(ServiceError::FolderNotFound, id.to_string());
    return &found->second;
  }

  // Checks a name for a folder under `parent_id`, other than `self`.
  [[nodiscard]] Result<void> check_folder_name(std::string_view name, const std::optional<Uuid>& parent_id,
                                               const std::optional<Uuid>& self = std::nullopt) {
    if (is_blank(name)) return fail(ServiceError::FolderInvalidName, std::string(name));
    for (const auto& [id, folder] : folders()) {
      // Siblings share parent_id, with no parent meaning the top level. Names compare exactly, and
      // self is skipped so that a rename to the same name passes.
      if (folder.parent_id == parent_id && folder.name == name && id != self) {
        return fail(ServiceError::FolderAlreadyExists, std::string(name));
      }
    }
    return {};
  }

  // Another process saved the vault since this one read it: reads the file
  // again, under the same key, merges this vault's changes into it and
  // holds the result. Records are taken from memory or from the file as it
  // now is, never at offsets this vault took from it before.
  // StorageError::IntegrityError when the file no longer opens under this
  // key (its password changed) or a record is missing.
  [[nodiscard]] Result<void> take_in_saved_file() {
    // A fresh manager opens the file with the keys already held, so no password is needed.
    open_vault::FormatManager saved(*device_id);
    if (auto opened = saved.vault().open_vault(vault().path(), vault().keys()); !opened) {
      return fail(StorageError::IntegrityError,
                  "another process saved the vault, which does not open again: " + opened.error().display());
    }
    // This vault's state is merged into the freshly read one, which then replaces the manager;
    // after a failed merge the manager is not replaced.
    auto merged = merge::merge_vaults(saved.vault(), vault(), committer(), merge::OtherRecords::CachedOnly);
    if (!merged) return std::unexpected(merged.error());
    manager = std::move(saved);
    return {};
  }

  // Released with the Impl, so an exclusive vault keeps the file locked for as long as it stays
  // open.
  std::optional<os::VaultLock> lock;  // held by an exclusive vault
  open_vault::FormatManager manager;
  OpenMode mode;
  std::optional<Uuid> device_id;  // always there for a writable vault
};

Vault::Vault(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Vault::Vault(Vault&&) noexcept = default;
Vault& Vault::operator=(Vault&&) noexcept = default;
Vault::~Vault() = default;

// The device id is loaded, and made if needed, before the file is created, so a machine that
// cannot keep an id creates nothing.
Result<Vault> Vault::create(const std::filesystem::path& path, std::string_view password) {
  auto device_id = vault::load_device_id();
  if (!device_id) return std::unexpected(device_id.error());
  auto impl = std::make_unique<Impl>(OpenMode::Writable, *device_id);
  if (auto created = impl->vault().create_vault(path, password); !created) return std::unexpected(created.error());
  return Vault(std::move(impl));
}

Result<Vault> Vault::open(const std::filesystem::path& path, std::string_view password, OpenMode mode) {
  std::optional<Uuid> device_id;
  // Writable and exclusive opens need a device id to commit changes, and they fail without one.
  if (mode != OpenMode::ReadOnly) {
    auto loaded = vault::load_device_id();
    if (!loaded) return std::unexpected(loaded.error());
    device_id = *loaded;
  } else {
    // Only reported: a machine that cannot keep an id can still read.
    device_id = vault::find_device_id();
  }
  auto impl = std::make_unique<Impl>(mode, device_id);
  if (mode == OpenMode::Exclusive) {
    // The lock is taken before the file is read and is kept in the Impl.
    auto lock = os::VaultLock::acquire(path);
    if (!lock) return std::unexpected(lock.error());
    impl->lock.emplace(std::move(*lock));
  }
  // A vault that is only read reads its records and side tables as they are
  // asked for.
  const auto reads = mode == OpenMode::ReadOnly ? open_vault::SecureVaultFormat::Reads::OnDemand
                                                : open_vault::SecureVaultFormat::Reads::Everything;
  if (auto opened = impl->vault().open_vault(path, password, reads); !opened) return std::unexpected(opened.error());
  return Vault(std::move(impl));
}

// Lists every index row, trashed entries included, in the index's order.
std::vector<EntryRow> Vault::rows() const {
  std::vector<EntryRow> rows;
  rows.reserve(impl_->vault().index().size());
  for (const auto& row : impl_->vault().index().all_entries()) rows.push_back(row_of(row));
  return rows;
}

Result<Entry> Vault::get(const Uuid& id) {
  // A lookup error and a missing entry are told apart, and the latter is EntryNotFound.
  auto entry = impl_->manager.get_entry(id);
  if (!entry) return std::unexpected(entry.error());
  if (!*entry) return fail(ServiceError::EntryNotFound, id.to_string());
  return std::move(**entry);
}

Result<void> Vault::visit_entries(const std::function<void(const Entry&)>& visit) {
  // Read-only vaults may visit too; no writability check is made.
  return impl_->manager.list_entries_unmasked(visit);
}

Result<Uuid> Vault::add(Entry entry, std::optional<std::string> note) {
  if (auto writable = impl_->check_writable(); !writable) return std::unexpected(writable.error());
  // Missing fields get defaults: a nil id gets a random one and an unset creation time becomes
  // now. An unset update time equals the creation time, so a new entry starts unmodified.
  if (entry.id.is_nil()) entry.id = crypto::random_uuid();
  if (entry.created_at == DateTime{}) entry.created_at = DateTime::now();
  if (entry.updated_at == DateTime{}) entry.updated_at = entry.created_at;
  auto added = impl_->vault().add_entry(entry, impl_->committer(), std::move(note));
  if (!added) return std::unexpected(added.error());
  return entry.id;
}

Result<void> Vault::update(Entry entry) {
  if (auto writable = impl_->check_writable(); !writable) return writable;
  auto row = impl_->row(entry.id);
  if (!row) return std::unexpected(row.error());
  // Zero times mean unset. created_at is taken from the row, and updated_at moves to now when
  // unset or unchanged, so each update marks the entry as modified.
  if (entry.created_at == DateTime{}) entry.created_at = (*row)->created_at;
  if (entry.updated_at == DateTime{} || entry.updated_at == (*row)->updated_at) entry.updated_at = DateTime::now();
  auto updated = impl_->vault().update_entry(entry, impl_->committer());
  if (!updated) return std::unexpected(updated.error());
  return {};
}

Result<void> Vault::trash(const Uuid& id) {
  auto row = impl_->row_to_change(id);
  if (!row) return std::unexpected(row.error());
  // Trashing commits a Delete version, and trashing an entry already in the trash is refused
  // rather than committing a second one.
  if ((*row)->is_deleted) return fail(ServiceError::InvalidInput, "entry " + id.to_string() + " is already in the trash");
  return impl_->commit(id, history::EntryOpKind::Delete);
}

Result<void> Vault::restore(const Uuid& id) {
  auto row = impl_->row_to_change(id);
  if (!row) return std::unexpected(row.error());
  // Only an entry in the trash can be restored or purged.
  if (!(*row)->is_deleted) return not_in_trash(id);
  return impl_->commit(id, history::EntryOpKind::Restore);
}

Result<void> Vault::purge(const Uuid& id) {
  auto row = impl_->row_to_change(id);
  if (!row) return std::unexpected(row.error());
  if (!(*row)->is_deleted) return not_in_trash(id);
  // Handled by purge_with_final_delete and committed under this device's id.
  return impl_->manager.purge_with_final_delete(id, impl_->committer());
}

Result<std::uint32_t> Vault::purge_expired_trash() {
  if (auto writable = impl_->check_writable(); !writable) return std::unexpected(writable.error());
  // Finds entries trashed for longer than the retention period, measured from now; expired_trash
  // takes the period in seconds.
  const auto expired = impl_->manager.expired_trash(DateTime::now(), open_vault::trash_retention_days * seconds_per_day);
  for (const Uuid& id : expired) {
    // Stops at the first failure; entries purged before it stay purged, and no count is returned.
    if (auto purged = impl_->manager.purge_with_final_delete(id, impl_->committer()); !purged) {
      return std::unexpected(purged.error());
    }
  }
  return static_cast<std::uint32_t>(expired.size());
}

Result<std::vector<EntryVersion>> Vault::history(const Uuid& id) const {
  // A read-only vault loads its side tables on demand, so they are loaded here before the journal
  // is read.
  if (auto loaded = impl_->vault().load_side_blocks(); !loaded) return std::unexpected(loaded.error());
  const auto& journal = impl_->vault().tables().journal;
  // A vault without a journal reports NotImplemented, while an entry with no versions gets an
  // empty list.
  if (!journal) return fail(ServiceError::NotImplemented, "History journal not available");
  std::vector<EntryVersion> versions;
  auto listed = journal->versions_by_entry.find(id);
  if (listed == journal->versions_by_entry.end()) return versions;
  for (const Uuid& version_id : listed->second) {
    auto record = journal->version_records.find(version_id);
    // Listed ids that have no record are skipped rather than failing.
    if (record != journal->version_records.end()) versions.push_back(version_of(record->second.meta));
  }
  return versions;
}

Result<Entry> Vault::version(const Uuid& id, const Uuid& version_id) const {
  // The same side-table load as in history, done before asking for the snapshot.
  if (auto loaded = impl_->vault().load_side_blocks(); !loaded) return std::unexpected(loaded.error());
  return impl_->manager.get_version_snapshot(id, version_id);
}

Result<void> Vault::change_password(std::string_view new_password) {
  if (auto writable = impl_->check_writable(); !writable) return writable;
  // The format layer does the change; this check only keeps read-only vaults from it.
  return impl_->vault().change_password(new_password);
}

VaultDetails Vault::info() const {
  const open_vault::SecureVaultFormat& vault = impl_->vault();
  const VaultInfo summary = impl_->manager.create_vault_info_from_secure_format(vault.path());
  const crypto::KdfParams& cost = vault.keys().kdf_params();
  // Index rows not counted as live are reported as trashed: 10 rows with 7 live gives 3.
  VaultDetails details{.path = summary.path,
                       .name = summary.name,
                       .key_cost = {cost.memory_cost, cost.time_cost, cost.parallelism},
                       .format_version = vault.header().format_version,
                       .live_entries = summary.entry_count,
                       .trashed_entries = vault.index().size() - summary.entry_count,
                       .created_at = vault.header().created_at,
                       .updated_at = vault.header().updated_at,
                       .device_id = impl_->device_id};
  return details;
}

std::vector<folders::FolderData> Vault::folders() const {
  // Only measuring the file can fail, and then there is no table to read.
  (void)impl_->vault().load_side_blocks(/*folders_only=*/true);
  std::vector<folders::FolderData> folders;
  if (const auto& table = impl_->vault().tables().folders) {
    for (const auto& [id, folder] : *table) folders.push_back(folder);
  }
  // Sorted by name, with the id breaking ties between folders of the same name under different
  // parents.
  std::ranges::sort(folders, {}, [](const folders::FolderData& folder) { return std::tie(folder.name, folder.id); });
  return folders;
}

Result<Uuid> Vault::add_folder(std::string name, const std::optional<Uuid>& parent_id) {
  if (auto writable = impl_->check_writable(); !writable) return std::unexpected(writable.error());
  if (parent_id) {
    // A named parent must exist before the name is checked among its children.
    if (auto parent = impl_->folder(*parent_id); !parent) return std::unexpected(parent.error());
  }
  if (auto checked = impl_->check_folder_name(name, parent_id); !checked) return std::unexpected(checked.error());
  const DateTime now = DateTime::now();
  const Uuid id = crypto::random_uuid();
  // A new folder's creation and update times are the same instant.
  impl_->folders()[id] = {.id = id, .name = std::move(name), .parent_id = parent_id, .created_at = now, .updated_at = now};
  impl_->folders_edited();
  return id;
}

Result<void> Vault::rename_folder(const Uuid& id, std::string name) {
  if (auto writable = impl_->check_writable(); !writable) return writable;
  auto folder = impl_->folder(id);
  if (!folder) return std::unexpected(folder.error());
  // The folder is changed in place through the pointer into the table.
  if (auto checked = impl_->check_folder_name(name, (*folder)->parent_id, id); !checked) return checked;
  (*folder)->name = std::move(name);
  (*folder)->updated_at = DateTime::now();
  impl_->folders_edited();
  return {};
}

Result<void> Vault::remove_folder(const Uuid& id) {
  if (auto writable = impl_->check_writable(); !writable) return writable;
  if (auto folder = impl_->folder(id); !folder) return std::unexpected(folder.error());
  auto& table = impl_->folders();
  // A folder that is the parent of any other folder is FolderNotEmpty.
  if (std::ranges::any_of(table, [&](const auto& item) { return item.second.parent_id == id; })) {
    return fail(ServiceError::FolderNotEmpty, id.to_string());
  }
  table.erase(id);
  impl_->folders_edited();
  return {};
}

Result<MergeReport> Vault::merge(Vault& other) {
  if (auto writable = impl_->check_writable(); !writable) return std::unexpected(writable.error());
  // Merges other into this vault, committing merge versions under this device.
  return merge::merge_vaults(impl_->vault(), other.impl_->vault(), impl_->committer());
}

Result<void> Vault::save() {
  if (auto writable = impl_->check_writable(); !writable) return writable;
  const open_vault::SecureVaultFormat& vault = impl_->vault();
  // Held from the look at the file to the end of the save, which takes it
  // again: nothing can come between.
  auto lock = os::VaultLock::acquire(vault.path());
  if (!lock) return std::unexpected(lock.error());
  // Only a vault with a recorded file identity checks it. A changed file is read again and merged
  // before this save writes over it.
  if (vault.file_identity() && !os::check_unchanged(vault.path(), *vault.file_identity())) {
    if (auto caught_up = impl_->take_in_saved_file(); !caught_up) return caught_up;
  }
  // Saves the caught-up state while the lock is still held.
  return impl_->manager.save_vault();
}

}  // namespace vantoro
