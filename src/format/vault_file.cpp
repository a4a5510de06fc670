/*
 * Reads the clear parts of a vault file without decrypting anything. Each public reader opens the
 * file and walks its preamble under its own WalkRules. It then returns one field of the layout,
 * reads the sealed header, or skips the header and reads the sealed index. The walk reports its
 * error inside its result, so each caller decides when that error counts. open_checked walks once,
 * runs structural checks in a fixed order and keeps the file open in a CheckedVaultFile, which the
 * read_sealed_* readers and read_wrapped_key then use without walking again.
 */
#include "format/vault_file.hpp"

#include <array>
#include <string>

#include "format/vault_layout.hpp"
#include "record_encoding/byte_reader.hpp"
#include "text/text_fill.hpp"

namespace vantoro::format {

namespace {

// Texts for read_secure_file's walk. Five cover the fixed fields and the recovery flag. The
// recovery salt and each wrapped-key step get a truncated-file text and a failed-read text. Last
// come the 1 MiB limit and the header length read. Placeholders fill in the order written.
constexpr GuardedWalkTexts secure_file_texts{
    {"Error reading magic (file size: {}): {}", "Error reading version (file size: {}): {}",
     "Error reading salt (file size: {}): {}", "Error reading file_uuid (file size: {}): {}",
     "Error reading recovery_salt flag (file size: {}): {}"},
    "read_secure_file: truncated file, cannot read recovery_salt (pos: {}, file size: {})",
    "Error reading recovery_salt (pos: {}, file size: {}): {}",
    "read_secure_file: truncated file, cannot read wrapped_key flag (pos: {}, file size: {})",
    "Error reading wrapped_key flag (pos: {}, file size: {}): {}",
    "read_secure_file: truncated file, cannot read wrapped_key size (pos: {}, file size: {})",
    "Error reading wrapped_key size (pos: {}, file size: {}): {}",
    "Invalid wrapped_key size: {} bytes (max 1MB)",
    "read_secure_file: cannot read wrapped_key bytes (size: {}, pos: {}, file size: {})",
    "seek past wrapped_key failed (size: {}, pos: {}, file size: {}): {}",
    "Error reading header size in read_secure_file (pos: {}, file size: {}): {}",
};

// The same slots in read_index_from_file's wording, so each reader reports a bad preamble under
// its own name.
constexpr GuardedWalkTexts index_file_texts{
    {"Error reading magic in read_index_from_file (file size: {}): {}",
     "Error reading version in read_index_from_file (file size: {}): {}",
     "Error reading salt in read_index_from_file (file size: {}): {}",
     "Error reading file_uuid in read_index_from_file (file size: {}): {}",
     "Error reading recovery_salt flag in read_index_from_file (file size: {}): {}"},
    "read_index_from_file: truncated, cannot read recovery_salt (pos: {}, file size: {})",
    "Error reading recovery_salt in read_index_from_file (pos: {}, file size: {}): {}",
    "read_index_from_file: truncated, cannot read wrapped_key flag (pos: {}, file size: {})",
    "Error reading wrapped_key flag in read_index_from_file (pos: {}, file size: {}): {}",
    "read_index_from_file: truncated, cannot read wrapped_key size (pos: {}, file size: {})",
    "Error reading wrapped_key size in read_index_from_file (pos: {}, file size: {}): {}",
    "Invalid wrapped_key size in read_index_from_file: {} bytes (max 1MB)",
    "read_index_from_file: cannot read wrapped_key payload (size: {}, pos: {}, file size: {})",
    "seek past wrapped_key in read_index_from_file (size: {}, pos: {}, file size: {}): {}",
    "Error reading header size in read_index_from_file (pos: {}, file size: {}): {}",
};

// How each reader walks: where it stops, which unreadable fields mean
// "absent", and the texts of the two guarded readers.
constexpr WalkRules file_uuid_rules{.last = PreambleField::FileUuid};
// An unreadable recovery flag gives no salt instead of an error, while a flag of 1 followed by an
// unreadable salt still fails.
constexpr WalkRules recovery_salt_rules{.last = PreambleField::RecoverySalt,
                                        .absent_when_unreadable = {PreambleField::RecoveryFlag}};
// An unreadable field before the key itself gives no key, while a failure on the key itself is an
// error.
constexpr WalkRules wrapped_key_rules{
    .last = PreambleField::WrappedKey,
    .absent_when_unreadable = {PreambleField::RecoveryFlag, PreambleField::RecoverySalt,
                               PreambleField::WrappedKeyFlag},
    .read_wrapped_key = true};
// This walk has no guarded texts, so read_sealed_header and read_sealed_index check the 1 MiB
// wrapped-key bound afterwards with the guarded readers' texts.
constexpr WalkRules integrity_rules{};
constexpr WalkRules secure_file_rules{.guarded = &secure_file_texts};
constexpr WalkRules index_file_rules{.guarded = &index_file_texts};

// The region a guarded reader returns: where it lies past the end of the
// file (length, position, file size) and a failed read (and the system's text).
struct RegionTexts {
  text::FillText<3> past_end;
  text::FillText<4> read;
};

constexpr RegionTexts header_texts{
    "read_secure_file: header size ({}) past end of file (pos: {}, file size: {})",
    "Error reading encrypted header in read_secure_file (expected: {}, pos: {}, file size: {}): {}",
};

constexpr RegionTexts index_texts{
    "Index size ({}) past end of file (pos: {}, file size: {})",
    "Error reading index in read_index_from_file (expected: {}, pos: {}, file size: {}): {}",
};

// The smallest preamble plus the header length field.
constexpr std::uint64_t min_header_end = fixed_preamble_size + 1 + 8;

// Checks that `count` bytes at `position` lie inside `size` without computing position + count,
// which could wrap. For example, position 90, count 20 and size 100 test 20 <= 10, which is false.
bool fits(std::uint64_t position, std::uint64_t count, std::uint64_t size) {
  return position <= size && count <= size - position;
}

AppError read_error(std::string text) { return AppError(StorageError::ReadError, std::move(text)); }

// Keeps the opened file alive past the walk, so a caller can go on reading from where the walk
// left it, using the size measured before the walk.
struct WalkedFile {
  os::PosixFile file;
  std::uint64_t size = 0;
  PreambleWalkResult walked;
};

// Opens and measures the file and walks its preamble by `rules`.
Result<WalkedFile> open_and_walk(const std::filesystem::path& path, const WalkRules& rules) {
  auto file = os::PosixFile::open_read(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto size = file->size();
  if (!size) return std::unexpected(std::move(size.error()));
  // The walk's failure stays inside `walked` rather than failing this function, so open_checked
  // can still see how far the walk reached.
  auto walked = walk_preamble(*file, *size, rules);
  return WalkedFile{std::move(*file), *size, std::move(walked)};
}

// The layout, when the walk ended without an error.
Result<PreambleLayout> layout_of(const std::filesystem::path& path, const WalkRules& rules) {
  auto walked = open_and_walk(path, rules);
  if (!walked) return std::unexpected(std::move(walked.error()));
  // Any walk error counts here, whatever field it was met at.
  if (walked->walked.error) return std::unexpected(std::move(*walked->walked.error));
  return std::move(walked->walked.layout);
}

// The `length` bytes at `position`. The file is measured again first, so a
// file cut short since it was opened is refused before anything of that
// length is allocated.
Result<crypto::Bytes> read_region(const os::PosixFile& file, std::uint64_t position, std::uint64_t length,
                                  const RegionTexts& t) {
  auto size = file.size();
  if (!size) return std::unexpected(std::move(size.error()));
  // A header length of 1 MiB at position 80 in a 500-byte file fails here, before a megabyte is
  // allocated.
  if (!fits(position, length, *size)) return std::unexpected(read_error(fill_text(t.past_end, length, position, *size)));
  crypto::Bytes region(length);
  if (auto read = file.read_exact_at(position, region); !read) {
    return std::unexpected(read_error(fill_text(t.read, length, position, *size, read.error().text())));
  }
  return region;
}

Result<crypto::Bytes> header_region(const os::PosixFile& file, const PreambleLayout& layout, std::uint64_t size) {
  // The 10 MiB bound comes first and is a format error, not a read error. On the open_checked path
  // it cannot fire, since open_checked already refused such lengths.
  if (layout.header_size > max_header_size) {
    return fail(FormatError::DeserializationError,
                text::fill_text("Invalid header size in read_secure_file: {} bytes (max 10MB, offset: {}, file size: {})",
                          layout.header_size, layout.header_size_at, size));
  }
  // A header length of 0 at a position within the file yields an empty region; only open_checked
  // refuses it.
  return read_region(file, layout.header_at(), layout.header_size, header_texts);
}

// Moves over the sealed header without reading or bounding it by the file,
// from the header's start where the walk left the file, then reads the index.
Result<crypto::Bytes> index_region(os::PosixFile& file, const PreambleLayout& layout, std::uint64_t size) {
  if (layout.header_size > max_seek_size) {
    return std::unexpected(read_error(text::fill_text("header blob too large for seek in read_index_from_file: {} bytes (max: {})",
                                                layout.header_size, max_seek_size)));
  }
  // skip moves from the file's current position, so this relies on the file standing at the
  // header's start. The value returned is the position just past the header.
  auto position = file.skip(layout.header_size);
  if (!position) {
    return std::unexpected(read_error(text::fill_text("seek past header in read_index_from_file (size: {}, pos: {}, file size: {}): {}",
                                                layout.header_size, layout.header_at(), size, position.error().text())));
  }
  std::array<std::uint8_t, 8> length_bytes{};
  if (auto read = file.read_exact(length_bytes); !read) {
    return std::unexpected(read_error(text::fill_text("Error reading index size in read_index_from_file (pos: {}, file size: {}): {}",
                                                *position, size, read.error().text())));
  }
  // For a header starting at 100 with length 500, the skip ends at 600, and the index length is
  // the 8 little-endian bytes from 600 to 607.
  const auto index_size = encoding::load_le<std::uint64_t>(length_bytes);
  if (index_size > max_index_size) {
    return fail(FormatError::DeserializationError, text::fill_text("Invalid index size: {} bytes (max 100MB)", index_size));
  }
  // In that example the index starts at 608, and read_region measures the file again before
  // allocating it.
  return read_region(file, *position + 8, index_size, index_texts);
}

// A wrapped key over 1 MiB, which a guarded walk refuses with its text.
Result<void> check_wrapped_key_size(const PreambleLayout& layout, const GuardedWalkTexts& t) {
  if (layout.wrapped_key_size && *layout.wrapped_key_size > max_wrapped_key_size) {
    return fail(FormatError::DeserializationError, fill_text(t.wrapped_size_limit, *layout.wrapped_key_size));
  }
  return {};
}

}  // namespace

// The walk stops once the file_uuid is read, so nothing after it is looked at.
Result<Uuid> read_file_uuid_from_file(const std::filesystem::path& path) {
  auto layout = layout_of(path, file_uuid_rules);
  if (!layout) return std::unexpected(std::move(layout.error()));
  return layout->file_uuid;
}

Result<std::optional<Salt>> read_recovery_salt_from_file(const std::filesystem::path& path) {
  auto layout = layout_of(path, recovery_salt_rules);
  if (!layout) return std::unexpected(std::move(layout.error()));
  return layout->recovery_salt;
}

Result<std::optional<crypto::Bytes>> read_master_key_wrapped_from_file(const std::filesystem::path& path) {
  auto layout = layout_of(path, wrapped_key_rules);
  if (!layout) return std::unexpected(std::move(layout.error()));
  return std::move(layout->wrapped_key);
}

Result<crypto::Bytes> read_secure_file(const std::filesystem::path& path) {
  auto walked = open_and_walk(path, secure_file_rules);
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (walked->walked.error) return std::unexpected(std::move(*walked->walked.error));
  // Only the walk's errors and the 10 MiB bound stand before this read; open_checked's structural
  // checks are not applied.
  return header_region(walked->file, walked->walked.layout, walked->size);
}

Result<crypto::Bytes> read_index_from_file(const std::filesystem::path& path) {
  auto walked = open_and_walk(path, index_file_rules);
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (walked->walked.error) return std::unexpected(std::move(*walked->walked.error));
  return index_region(walked->file, walked->walked.layout, walked->size);
}

Result<CheckedVaultFile> open_checked(const std::filesystem::path& path) {
  auto opened = open_and_walk(path, integrity_rules);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::optional<AppError>& error = opened->walked.error;
  const PreambleField reached = opened->walked.reached;
  const PreambleLayout& layout = opened->walked.layout;
  // The checks in their order: magic and version, the file size, the salt,
  // the rest of the walk, the header length.
  auto failed_by = [&](PreambleField field) { return error && reached <= field; };
  // failed_by holds when the walk stopped with an error at or before `field`. A later error is
  // held back, so a short file with good magic and version gets CorruptedData from the size check
  // instead of the walk's text.
  if (failed_by(PreambleField::Version)) return std::unexpected(*error);
  if (opened->size < min_vault_file_size) return fail(FormatError::CorruptedData);
  if (failed_by(PreambleField::Salt)) return std::unexpected(*error);
  if (layout.salt == Salt{}) return fail(FormatError::CorruptedData);
  // Any walk error not yet returned is returned here as is.
  if (error) return std::unexpected(*error);
  // A length of 0 or over 10 MiB is CorruptedData here, not the DeserializationError that
  // read_secure_file gives.
  if (layout.header_size == 0 || layout.header_size > max_header_size) return fail(FormatError::CorruptedData);
  // min_header_end adds the 54-byte fixed preamble, the 1-byte recovery flag and the 8-byte
  // length, 63 in all, so a 500-byte header needs a file of at least 563 bytes.
  if (opened->size < layout.header_size + min_header_end) return fail(FormatError::CorruptedData);
  return CheckedVaultFile{std::move(opened->file), opened->size, layout};
}

Result<crypto::Bytes> read_sealed_header(CheckedVaultFile& vault) {
  if (auto checked = check_wrapped_key_size(vault.layout, secure_file_texts); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return header_region(vault.file, vault.layout, vault.size);
}

Result<crypto::Bytes> read_sealed_index(CheckedVaultFile& vault) {
  if (auto checked = check_wrapped_key_size(vault.layout, index_file_texts); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return index_region(vault.file, vault.layout, vault.size);
}

Result<std::optional<crypto::Bytes>> read_wrapped_key(const CheckedVaultFile& vault) {
  const auto& layout = vault.layout;
  if (!layout.wrapped_key_size) return std::nullopt;
  crypto::Bytes key(*layout.wrapped_key_size);
  if (auto read = vault.file.read_exact_at(layout.wrapped_key_at, key); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return key;
}

}  // namespace vantoro::format
