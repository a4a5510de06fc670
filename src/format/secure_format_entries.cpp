// Entry records: reading a sealed record at its offset, opening it with the
// entry's own key, unpacking and decoding it through its fallback forms.
#include <string>

#include "format/compression.hpp"
#include "crypto/seal.hpp"
#include "format/posix_file.hpp"
#include "format/secure_format.hpp"
#include "record_encoding/json_form.hpp"

namespace vantoro::format {
namespace {

AppError read_error(std::string text) { return AppError(StorageError::ReadError, std::move(text)); }

AppError deserialization_error(std::string text) {
  return AppError(FormatError::DeserializationError, std::move(text));
}

// RecordPastEnd wraps an AppError; unwrapping it loses the distinction that find_entry uses to
// treat a record past the file's end as absent.
AppError error_of(std::variant<RecordPastEnd, AppError> failure) {
  if (auto* past_end = std::get_if<RecordPastEnd>(&failure)) return std::move(past_end->error);
  return std::get<AppError>(std::move(failure));
}

template <class T>
Result<T> flattened(StoredResult<T> result) {
  if (!result) return std::unexpected(error_of(std::move(result.error())));
  return std::move(*result);
}

}  // namespace

// For callers that treat every read failure alike.
Result<encoding::Bytes> read_entry_data(const std::filesystem::path& path, const IndexEntry& row) {
  return flattened(read_stored_record(path, row));
}

StoredResult<encoding::Bytes> read_stored_record(const std::filesystem::path& path, const IndexEntry& row) {
  // A zero-length row yields empty bytes without opening the file, whatever its offset.
  if (row.length == 0) return encoding::Bytes{};
  auto file = PosixFile::open_read(path);
  if (!file) return std::unexpected(file.error());
  auto file_size = file->size();
  if (!file_size) return std::unexpected(file_size.error());
  const auto id = row.entry_id.to_string();
  // offset is checked first so that file_size - offset cannot wrap; for example, size 100, offset
  // 90, length 20 gives 20 > 10, so the record runs past the end.
  if (row.offset > *file_size || row.length > *file_size - row.offset) {
    return std::unexpected(RecordPastEnd{read_error("Requested data exceeds file size: offset=" +
                                                    std::to_string(row.offset) + ", length=" +
                                                    std::to_string(row.length) +
                                                    ", file_size=" + std::to_string(*file_size))});
  }
  auto position = file->seek(row.offset);
  if (!position) {
    return std::unexpected(read_error("seek to offset " + std::to_string(row.offset) + " for entry " + id + ": " +
                                      position.error().text()));
  }
  // A seek that succeeds but lands elsewhere is treated as a read error too.
  if (*position != row.offset) {
    return std::unexpected(read_error("seek landed at wrong offset: expected " + std::to_string(row.offset) +
                                      " for entry " + id + " (type: " + std::string(entry_type_name(row.entry_type)) +
                                      ")"));
  }
  encoding::Bytes bytes(row.length);
  if (auto read = file->read_exact(bytes); !read) {
    return std::unexpected(read_error("Error reading entry " + id + " data (offset: " + std::to_string(row.offset) +
                                      ", len: " + std::to_string(row.length) + ", pos: " + std::to_string(*position) +
                                      ", file size: " + std::to_string(*file_size) + "): " + read.error().text()));
  }
  return bytes;
}

// Tries the current binary form first. If binary decoding ran out of input, it tries the legacy
// binary form and then JSON. Any other binary error leads straight to JSON, and the error reports
// both messages.
Result<Entry> decode_entry_payload(std::span<const std::uint8_t> payload) {
  auto record = encoding::decode_record<Entry>(payload);
  if (record) return std::move(*record);
  const auto& binary_error = record.error();
  if (binary_error.end_of_input) {
    if (auto legacy = encoding::decode_record<EntryLegacy>(payload)) return to_entry(std::move(*legacy));
    if (auto json = encoding::decode_json_record<Entry>(payload)) return std::move(*json);
    return std::unexpected(deserialization_error("Deserialization failed: " + binary_error.message));
  }
  auto json = encoding::decode_json_record<Entry>(payload);
  if (json) return std::move(*json);
  return std::unexpected(deserialization_error("Bincode and JSON deserialize failed: bincode=" + binary_error.message +
                                               ", json=" + json.error()));
}

Result<crypto::SecretBytes> SecureVaultFormat::decrypt_entry_data(std::span<const std::uint8_t> sealed,
                                                                  const Uuid& entry_id) const {
  // The length is checked before any key is derived.
  if (auto length = crypto::check_blob_length(sealed, "Ciphertext too short"); !length) {
    return std::unexpected(length.error());
  }
  auto key = keys_.derive_entry_key(entry_id);
  if (!key) return std::unexpected(key.error());
  return crypto::open_blob(*key, sealed);
}

StoredResult<encoding::Bytes> SecureVaultFormat::sealed_entry_bytes(const IndexEntry& row) {
  // Document rows are read from disk on every call and never cached; other rows are cached after
  // their first successful read, and failed reads are not cached.
  if (row.entry_type == EntryType::Document) return read_stored_record(path_, row);
  if (auto cached = entry_cache_.find(row.entry_id); cached != entry_cache_.end()) return cached->second;
  auto bytes = read_stored_record(path_, row);
  if (bytes) entry_cache_.emplace(row.entry_id, *bytes);
  return bytes;
}

Result<Entry> SecureVaultFormat::get_entry(const Uuid& entry_id) {
  const IndexEntry* found = index_.find(entry_id);
  if (!found) return fail(ServiceError::EntryNotFound, entry_id.to_string());
  return flattened(entry_of(*found));
}

Result<std::optional<Entry>> SecureVaultFormat::find_entry(const Uuid& entry_id) {
  const IndexEntry* found = index_.find(entry_id);
  if (!found) return std::nullopt;
  auto entry = entry_of(*found);
  if (entry) return std::move(*entry);
  // A record past the file's end counts as missing; every other failure is passed on.
  if (std::holds_alternative<RecordPastEnd>(entry.error())) return std::nullopt;
  return std::unexpected(std::get<AppError>(std::move(entry.error())));
}

StoredResult<Entry> SecureVaultFormat::entry_of(const IndexEntry& found) {
  const IndexEntry row = found;
  auto sealed = sealed_entry_bytes(row);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  auto payload = decrypt_entry_data(*sealed, row.entry_id);
  if (!payload) return std::unexpected(payload.error());
  // Decompression runs only for rows flagged compressed, and replaces the decrypted bytes.
  if (row.compressed) {
    auto unpacked = CompressionManager{}.decompress(*payload);
    if (!unpacked) return std::unexpected(deserialization_error("Decompression failed after all attempts"));
    payload = std::move(unpacked);
  }
  // Emptiness is checked after any decompression, so it applies to the bytes actually decoded.
  if (payload->empty()) return std::unexpected(deserialization_error("Empty payload after decrypt"));
  return decode_entry_payload(*payload);
}

Result<void> SecureVaultFormat::load_entries_into_cache() {
  entry_cache_.clear();
  for (const IndexEntry& row : index_.get_all_entries()) {
    // Documents and rows with offset and length both 0 are not preloaded; the first read error
    // ends the load, leaving the cache holding only the rows read so far.
    if (row.entry_type == EntryType::Document || (row.offset == 0 && row.length == 0)) continue;
    auto bytes = read_entry_data(path_, row);
    if (!bytes) return std::unexpected(bytes.error());
    entry_cache_.insert_or_assign(row.entry_id, std::move(*bytes));
  }
  return {};
}

std::vector<Entry> SecureVaultFormat::list_entries_unmasked() {
  std::vector<Entry> entries;
  for (const IndexEntry& row : index_.get_all_entries()) {
    if (row.is_deleted) continue;
    // Entries that fail to load are left out of the list without an error.
    if (auto entry = get_entry(row.entry_id)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace vantoro::format
