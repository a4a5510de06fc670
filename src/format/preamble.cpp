/*
 * Reads and writes the clear preamble at the front of a vault file. PreambleWalk reads one field
 * per call and counts the bytes consumed. Walker drives it in file order: each step records the
 * field reached, checks the field's length against the file size when the rules are guarded, and
 * rewords read failures. walk_preamble runs one Walker and returns what it gathered.
 * encode_preamble writes the same fields from a SecureHeader, and preamble_size and index_end give
 * the lengths and offsets that follow.
 */
#include "format/preamble.hpp"

#include <algorithm>
#include <string>

#include "record_encoding/byte_reader.hpp"
#include "text/text_fill.hpp"

namespace vantoro::format {

using encoding::append_le;

template <std::size_t N>
Result<std::array<std::uint8_t, N>> PreambleWalk::read_array() {
  std::array<std::uint8_t, N> bytes{};
  if (auto read = file_.read_exact(bytes); !read) return std::unexpected(std::move(read.error()));
  // The position advances only after a full read, so a failed read leaves it where it was.
  position_ += N;
  return bytes;
}

Result<void> PreambleWalk::read_magic() {
  auto magic = read_array<magic_size>();
  if (!magic) return std::unexpected(std::move(magic.error()));
  if (*magic != vault_magic) return fail(FormatError::InvalidMagicNumber);
  return {};
}

template <class T>
Result<T> PreambleWalk::read_integer() {
  auto bytes = read_array<sizeof(T)>();
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Little-endian: for a u16, bytes {0x04, 0x00} give 4.
  return encoding::load_le<T>(*bytes);
}

Result<std::uint16_t> PreambleWalk::read_version() { return read_integer<std::uint16_t>(); }

Result<void> PreambleWalk::read_supported_version() {
  auto version = read_version();
  if (!version) return std::unexpected(std::move(version.error()));
  if (!is_readable_version(*version)) return fail(FormatError::UnsupportedVersion, *version);
  return {};
}

Result<Salt> PreambleWalk::read_salt() { return read_array<salt_size>(); }

Result<Uuid> PreambleWalk::read_file_uuid() {
  auto bytes = read_array<file_uuid_size>();
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return Uuid{*bytes};
}

Result<std::uint8_t> PreambleWalk::read_flag() { return read_integer<std::uint8_t>(); }

Result<std::uint32_t> PreambleWalk::read_u32() { return read_integer<std::uint32_t>(); }

Result<std::uint64_t> PreambleWalk::read_u64() { return read_integer<std::uint64_t>(); }

Result<void> PreambleWalk::skip(std::uint64_t count) {
  auto moved = file_.skip(count);
  if (!moved) return std::unexpected(std::move(moved.error()));
  // skip() gives the new absolute position, so the position is replaced rather than advanced by
  // count.
  position_ = *moved;
  return {};
}

Result<void> PreambleWalk::read_bytes(std::span<std::uint8_t> out) {
  if (auto read = file_.read_exact(out); !read) return read;
  position_ += out.size();
  return {};
}

// ---- walking ----------------------------------------------------------------

namespace {

// Subtracting only after position <= size avoids the wrap that position + count could cause: with
// position 100, count 2^64 - 1 and size 200, the sum would wrap, but here count <= 100 is false.
bool fits(std::uint64_t position, std::uint64_t count, std::uint64_t size) {
  return position <= size && count <= size - position;
}

// A failed read as ReadError with `text` filled by `args`, then the system's
// text. Other errors (magic, version) pass unchanged.
template <std::size_t N, class... Args>
AppError reworded(AppError error, const text::FillText<N>& text, const Args&... args) {
  // Only read failures take the positional text; magic and version errors keep their own.
  if (!error.is(StorageError::ReadError)) return error;
  return AppError(StorageError::ReadError, fill_text(text, args..., error.text()));
}

// One walk: each step reads one field by the rules and says whether the
// walk goes on.
class Walker {
 public:
  Walker(os::PosixFile& file, std::uint64_t size, const WalkRules& rules) : walk_(file), size_(size), rules_(rules) {}

  // Rewords a read failure with the position and file size when guarded.
  auto positional(const text::FillText<3>* text) {
    // The position is captured when positional() is evaluated as an argument to step, before the
    // read, so the message names where the field starts.
    const auto position = walk_.position();
    return [this, text, position](AppError e) { return text ? reworded(e, *text, position, size_) : e; };
  }

  PreambleWalkResult run() {
    const auto* t = rules_.guarded;
    auto& l = out_.layout;
    // The fixed texts cover magic through the recovery flag and take the file size and the system
    // text, but not a position.
    auto fixed = [&](std::size_t i) { return [this, t, i](AppError e) { return t ? reworded(e, t->fixed[i], size_) : e; }; };
    // Magic has no value to keep.
    if (!step(PreambleField::Magic, 0, nullptr, [&] { return walk_.read_magic(); }, fixed(0), [](auto) {})) return out_;
    if (!step(PreambleField::Version, 0, nullptr, [&] { return checked_version(); }, fixed(1),
              [&](std::uint16_t v) { l.version = v; })) {
      return out_;
    }
    if (!step(PreambleField::Salt, 0, nullptr, [&] { return walk_.read_salt(); }, fixed(2),
              [&](const Salt& s) { l.salt = s; })) {
      return out_;
    }
    if (!step(PreambleField::FileUuid, 0, nullptr, [&] { return walk_.read_file_uuid(); }, fixed(3),
              [&](const Uuid& id) { l.file_uuid = id; })) {
      return out_;
    }
    bool flag = false;
    // Only flag_present counts as set; any other byte means there is no recovery section.
    if (!step(PreambleField::RecoveryFlag, 0, nullptr, [&] { return walk_.read_flag(); }, fixed(4),
              [&](std::uint8_t f) { flag = f == flag_present; })) {
      return out_;
    }
    if (flag && !walk_recovery()) return out_;
    // Without a recovery section, a walk told to end on a recovery field stops here with no error,
    // and reached stays at RecoveryFlag.
    if (!flag && rules_.last != PreambleField::HeaderSize) return out_;  // absent
    // The header length is the last field, so the result of this step is not needed.
    step(PreambleField::HeaderSize, 0, nullptr, [&] { return walk_.read_u64(); }, positional(t ? &t->header_size : nullptr),
         [&](std::uint64_t size) { l.header_size = size; });
    return out_;
  }

 private:
  // Reads one field; false when the walk ends here (its last field, a
  // failure, or a field absent because it cannot be read).
  template <class Read, class Reword, class Keep>
  bool step(PreambleField field, std::uint64_t count, const text::FillText<2>* truncated, Read read, Reword reword,
            Keep keep) {
    // reached is set before anything can fail, so a failing or absent field is the one reported.
    out_.reached = field;
    const auto position = walk_.position();
    // The offset of the header-length field is recorded even if its read then fails.
    if (field == PreambleField::HeaderSize) out_.layout.header_size_at = position;
    // The up-front size check applies only to guarded recovery fields, which pass both a text and
    // their byte count.
    if (truncated && !fits(position, count, size_)) {
      out_.error = AppError(StorageError::ReadError, fill_text(*truncated, position, size_));
      return false;
    }
    auto value = read();
    if (!value) {
      // A field listed as absent ends the walk without an error.
      if (std::ranges::find(rules_.absent_when_unreadable, field) == rules_.absent_when_unreadable.end()) {
        out_.error = reword(std::move(value.error()));
      }
      return false;
    }
    // For Result<void> (the magic) there is no value to pass, so keep is skipped at compile time.
    if constexpr (requires { keep(*value); }) keep(*value);
    // Reading the rules' last field ends the walk successfully.
    return field != rules_.last;
  }

  Result<std::uint16_t> checked_version() {
    auto version = walk_.read_version();
    // An unreadable version becomes a FormatError, which reword passes through unchanged.
    if (version && !is_readable_version(*version)) {
      return fail(FormatError::UnsupportedVersion, *version);
    }
    return version;
  }

  // The recovery salt, the wrapped-key flag and, when that is 1, the wrapped
  // key. False when the walk ends inside them.
  bool walk_recovery() {
    const auto* t = rules_.guarded;
    auto& l = out_.layout;
    if (!step(PreambleField::RecoverySalt, recovery_salt_size, t ? &t->recovery_salt_truncated : nullptr,
              [&] { return walk_.read_salt(); }, positional(t ? &t->recovery_salt : nullptr),
              [&](const Salt& s) { l.recovery_salt = s; })) {
      return false;
    }
    bool key_flag = false;
    if (!step(PreambleField::WrappedKeyFlag, 1, t ? &t->wrapped_flag_truncated : nullptr,
              [&] { return walk_.read_flag(); }, positional(t ? &t->wrapped_flag : nullptr),
              [&](std::uint8_t f) { key_flag = f == flag_present; })) {
      return false;
    }
    // Without a wrapped key, the walk goes on to the header length only when that is the rules'
    // last field.
    if (!key_flag) return rules_.last == PreambleField::HeaderSize;  // absent
    if (!step(PreambleField::WrappedKeySize, 4, t ? &t->wrapped_size_truncated : nullptr,
              [&] { return walk_.read_u32(); }, positional(t ? &t->wrapped_size : nullptr),
              [&](std::uint32_t size) { l.wrapped_key_size = size; })) {
      return false;
    }
    return walk_wrapped_key();
  }

  bool walk_wrapped_key() {
    const auto* t = rules_.guarded;
    // Set by the WrappedKeySize step just before this call.
    const std::uint64_t size = *out_.layout.wrapped_key_size;
    // No step() reads the key itself, so reached is set here.
    out_.reached = PreambleField::WrappedKey;
    // The length limit is checked before the file bounds, so an oversized length reports the limit
    // rather than truncation.
    if (t && size > max_wrapped_key_size) {
      out_.error = AppError(FormatError::DeserializationError, fill_text(t->wrapped_size_limit, size));
      return false;
    }
    const auto position = walk_.position();
    out_.layout.wrapped_key_at = position;
    // An unguarded walk that only skips the key moves forward without checking the file size.
    if ((t || rules_.read_wrapped_key) && !fits(position, size, size_)) {
      out_.error = t ? AppError(StorageError::ReadError, fill_text(t->wrapped_key_truncated, size, position, size_))
                     : AppError(StorageError::ReadError, std::string(os::unexpected_eof_text));
      return false;
    }
    if (rules_.read_wrapped_key) {
      // fits() above has bounded size by the bytes left in the file before this buffer is
      // allocated.
      crypto::Bytes key(size);
      if (auto read = walk_.read_bytes(key); !read) {
        out_.error = std::move(read.error());
        return false;
      }
      out_.layout.wrapped_key = std::move(key);
    } else if (auto skipped = walk_.skip(size); !skipped) {
      out_.error = t ? reworded(std::move(skipped.error()), t->wrapped_key_seek, size, position, size_)
                     : std::move(skipped.error());
      return false;
    }
    // Returns true (go on) unless the wrapped key was the rules' last field.
    return rules_.last != PreambleField::WrappedKey;
  }

  PreambleWalk walk_;
  std::uint64_t size_;
  const WalkRules& rules_;
  PreambleWalkResult out_;
};

}  // namespace

PreambleWalkResult walk_preamble(os::PosixFile& file, std::uint64_t file_size, const WalkRules& rules) {
  return Walker(file, file_size, rules).run();
}

// ---- writing ----------------------------------------------------------------

std::uint64_t preamble_size(const SecureHeader& header) {
  // 55 bytes are magic 4, version 2, salt 32, uuid 16 and flag 1; a recovery salt and its key flag
  // add 33 (88); a wrapped key adds its 4-byte length and its bytes.
  if (!header.recovery_salt) return fixed_preamble_size + recovery_section_size_none;
  if (!header.master_key_wrapped_with_recovery) return fixed_preamble_size + recovery_section_size_salt;
  return fixed_preamble_size + recovery_section_size_key_base + header.master_key_wrapped_with_recovery->size();
}

std::uint64_t index_end(const SecureHeader& header, std::uint64_t header_size, std::uint64_t index_size) {
  // Each sealed region is preceded by an 8-byte length: with a 55-byte preamble, header 100 and
  // index 200, the index ends at 55 + 8 + 100 + 8 + 200 = 371.
  return preamble_size(header) + 8 + header_size + 8 + index_size;
}

Result<crypto::Bytes> encode_preamble(const SecureHeader& header) {
  const auto& wrapped = header.master_key_wrapped_with_recovery;
  // The limit is checked only when the key will actually be written, which needs a recovery salt
  // too.
  if (header.recovery_salt && wrapped && wrapped->size() > max_wrapped_key_size) {
    return fail(FormatError::SerializationError,
                text::fill_text("Invalid wrapped_key size: {} bytes (max 1MB)", wrapped->size()));
  }
  crypto::Bytes out;
  out.reserve(preamble_size(header));
  out.insert(out.end(), vault_magic.begin(), vault_magic.end());
  append_le(out, header.format_version);
  out.insert(out.end(), header.salt.begin(), header.salt.end());
  out.insert(out.end(), header.file_uuid.bytes.begin(), header.file_uuid.bytes.end());
  out.push_back(header.recovery_salt ? flag_present : 0);
  // With no recovery salt, the preamble ends at the flag and any wrapped key is left out.
  if (!header.recovery_salt) return out;
  out.insert(out.end(), header.recovery_salt->begin(), header.recovery_salt->end());
  out.push_back(wrapped ? flag_present : 0);
  if (!wrapped) return out;
  // The limit checked above keeps this length within 32 bits.
  append_le(out, static_cast<std::uint32_t>(wrapped->size()));
  out.insert(out.end(), wrapped->begin(), wrapped->end());
  return out;
}

}  // namespace vantoro::format
