#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "crypto/secret.hpp"
#include "error/app_error.hpp"
#include "format/secure_header.hpp"
#include "format/vault_layout.hpp"
#include "models/uuid.hpp"
#include "os/posix_file.hpp"
#include "text/text_fill.hpp"

namespace vantoro::format {

// Reads the clear preamble of a vault file front to back, one field per call,
// from the file's current position (its start when the walk is made), and
// keeps count of the position. Each call reads exactly its field's bytes;
// walk_preamble puts the calls in the file's order.
//
// A failed read or seek is StorageError::ReadError with the system's text
// (unexpected_eof_text when the file ends first); the position then stays
// where it was. The walk borrows the file and must not outlive it.
class PreambleWalk {
 public:
  explicit PreambleWalk(os::PosixFile& file) : file_(file) {}

  [[nodiscard]] std::uint64_t position() const { return position_; }

  // Four bytes that must be "QOLT", else FormatError::InvalidMagicNumber.
  [[nodiscard]] Result<void> read_magic();
  // The u16 version as stored, unchecked.
  [[nodiscard]] Result<std::uint16_t> read_version();
  // The u16 version, which must be 4, else FormatError::UnsupportedVersion(version).
  [[nodiscard]] Result<void> read_supported_version();
  // 32 bytes: the salt or the recovery salt.
  [[nodiscard]] Result<Salt> read_salt();
  [[nodiscard]] Result<Uuid> read_file_uuid();
  // One flag byte as stored; only 1 means present.
  [[nodiscard]] Result<std::uint8_t> read_flag();
  [[nodiscard]] Result<std::uint32_t> read_u32();
  [[nodiscard]] Result<std::uint64_t> read_u64();
  // Moves forward without reading or bounding against the file size; at most
  // 2^63 - 1 bytes from the start of the file.
  [[nodiscard]] Result<void> skip(std::uint64_t count);
  // The next `out.size()` bytes.
  [[nodiscard]] Result<void> read_bytes(std::span<std::uint8_t> out);

 private:
  template <std::size_t N>
  [[nodiscard]] Result<std::array<std::uint8_t, N>> read_array();
  template <class T>
  [[nodiscard]] Result<T> read_integer();  // little-endian

  os::PosixFile& file_;
  std::uint64_t position_ = 0;
};

// ---- walking ----------------------------------------------------------------

// The fields of the preamble in file order, then the header's length. The
// recovery salt and the wrapped-key flag follow only a recovery flag of 1;
// the wrapped key's length and bytes only a wrapped-key flag of 1.
enum class PreambleField : std::uint8_t {
  Magic, Version, Salt, FileUuid, RecoveryFlag, RecoverySalt, WrappedKeyFlag, WrappedKeySize, WrappedKey, HeaderSize,
};

// The texts of a guarded walk, which checks each field after the recovery
// flag against the file size before reading it. Read failures keep the
// system's text last.
struct GuardedWalkTexts {
  std::array<text::FillText<2>, 5> fixed;  // magic to recovery flag: file size, system text
  text::FillText<2> recovery_salt_truncated;   // position, file size
  text::FillText<3> recovery_salt;             // position, file size, system text
  text::FillText<2> wrapped_flag_truncated;
  text::FillText<3> wrapped_flag;
  text::FillText<2> wrapped_size_truncated;
  text::FillText<3> wrapped_size;
  text::FillText<1> wrapped_size_limit;        // the length, over 1 MiB
  text::FillText<3> wrapped_key_truncated;     // length, position, file size
  text::FillText<4> wrapped_key_seek;          // length, position, file size, system text
  text::FillText<3> header_size;               // position, file size, system text
};

// How one reader walks the preamble.
struct WalkRules {
  PreambleField last = PreambleField::HeaderSize;  // the walk ends after this field
  // Fields that, when they cannot be read, mean "absent": the walk ends there
  // without an error.
  std::initializer_list<PreambleField> absent_when_unreadable = {};
  // Read the wrapped key's bytes, refusing a length past the end of the file
  // as a short read would, rather than moving over them unbounded.
  bool read_wrapped_key = false;
  const GuardedWalkTexts* guarded = nullptr;  // null: errors as the fields give them
};

// The preamble as far as a walk read it, and where it puts the regions.
struct PreambleLayout {
  std::uint16_t version = 0;
  Salt salt{};
  Uuid file_uuid;
  std::optional<Salt> recovery_salt;
  std::optional<std::uint32_t> wrapped_key_size;
  std::uint64_t wrapped_key_at = 0;
  std::optional<crypto::Bytes> wrapped_key;  // read only when the rules ask
  std::uint64_t header_size_at = 0;          // the header's length field
  std::uint64_t header_size = 0;

  [[nodiscard]] std::uint64_t header_at() const { return header_size_at + 8; }
  [[nodiscard]] std::uint64_t index_at() const { return header_at() + header_size + 8; }
};

// What a walk gives: the layout up to `reached` (the last field read, or the
// one that failed or was absent) and the failure that ended it, if any.
struct PreambleWalkResult {
  PreambleLayout layout;
  PreambleField reached = PreambleField::Magic;
  std::optional<AppError> error;
};

// Walks the preamble from the start of `file` (`file_size` bytes long) in
// the order of PreambleField, by `rules`. Only a readable version passes
// (is_readable_version, else FormatError::UnsupportedVersion).
[[nodiscard]] PreambleWalkResult walk_preamble(os::PosixFile& file, std::uint64_t file_size, const WalkRules& rules);

// ---- writing ----------------------------------------------------------------

// The preamble the header stands for: magic, its format_version, salt and
// file_uuid, a recovery flag of 1 when it has a recovery salt, then that salt,
// a wrapped-key flag and, when it has a wrapped key, the u32 length and the
// key. A wrapped key without a recovery salt is not written.
// A wrapped key over 1 MiB, which no reader would accept back, fails with
// FormatError::SerializationError("Invalid wrapped_key size: {} bytes (max 1MB)").
[[nodiscard]] Result<crypto::Bytes> encode_preamble(const SecureHeader& header);

// The length encode_preamble gives: 55, 88 or 92 + the wrapped key's length.
[[nodiscard]] std::uint64_t preamble_size(const SecureHeader& header);

// The first byte after the sealed index for a sealed header of `header_size`
// and a sealed index of `index_size` bytes.
[[nodiscard]] std::uint64_t index_end(const SecureHeader& header, std::uint64_t header_size,
                                      std::uint64_t index_size);

}  // namespace vantoro::format
