/*
 * Reads and writes the clear outer header of a KDBX file. read_kdbx_header checks the signatures
 * and version, read_fields collects each field's bytes by id, and interpret validates them into a
 * KdbxHeader: KDBX 3 from its own seed, rounds and stream fields (interpret_kdbx3), KDBX 4 from
 * the variant dictionary (read_variant_dictionary, then KdfParameters via read_kdf). The spans in
 * HeaderFields and VariantItem point into the caller's file, so it must stay alive until interpret
 * has copied what it keeps into the header. write_kdbx_header goes the other way for KDBX 4 only,
 * its dictionary built by write_kdf.
 */
#include "cli/kdbx_header.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/kdbx_format.hpp"
#include "record_encoding/byte_reader.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

using encoding::ByteReader;
using kdbx::HeaderField;
using kdbx::VariantType;

using kdbx::read_le;

// One dictionary entry as read: key and value view the dictionary's bytes and live no longer than
// they do. The type is any byte the file gave, not checked against the known types.
struct VariantItem {
  VariantType type;
  std::string_view key;
  std::span<const std::uint8_t> value;
};

// The key derivation's parameters, read by name. The first fault is kept and
// later reads give zeros, so a reader checks fault() once at the end.
class KdfParameters {
 public:
  explicit KdfParameters(std::vector<VariantItem> items) : items_(std::move(items)) {}

  [[nodiscard]] bool has(std::string_view key) const { return find(key) != nullptr; }

  // A number stored as UInt32 or UInt64, at most `max`.
  std::uint64_t number(std::string_view key, std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
    // A missing key records a fault and yields 0, as does any earlier fault.
    const VariantItem* item = find_or_fail(key);
    if (item == nullptr) return 0;
    std::uint64_t value = 0;
    // The width must match the type exactly: a UInt32 item with 8 bytes is refused like any other
    // type.
    if (item->type == VariantType::UInt32 && item->value.size() == 4) {
      value = encoding::load_le<std::uint32_t>(item->value.first<4>());
    } else if (item->type == VariantType::UInt64 && item->value.size() == 8) {
      value = encoding::load_le<std::uint64_t>(item->value.first<8>());
    } else {
      fail(text::fill_text("the KDBX key derivation parameter {} is not an unsigned number", key));
    }
    // After a type fault the value is still 0, so this check cannot fire; fail keeps only the
    // first message anyway.
    if (value > max) fail(text::fill_text("the KDBX key derivation parameter {} is out of range", key));
    // Once any fault is recorded, even one from another key, every number reads as 0.
    return fault_ ? 0 : value;
  }

  // The value is copied, so the result outlives the dictionary; empty on a missing key, a wrong
  // type or an earlier fault.
  crypto::Bytes bytes(std::string_view key) {
    const VariantItem* item = find_or_fail(key);
    if (item == nullptr) return {};
    if (item->type != VariantType::Bytes) {
      fail(text::fill_text("the KDBX key derivation parameter {} is not a byte string", key));
      return {};
    }
    return {item->value.begin(), item->value.end()};
  }

  // The first message wins, so the error reported is the earliest problem met.
  void fail(std::string why) {
    if (!fault_) fault_ = std::move(why);
  }
  [[nodiscard]] const std::optional<std::string>& fault() const { return fault_; }

 private:
  [[nodiscard]] const VariantItem* find(std::string_view key) const {
    // Linear search; when a key appears twice, the first item is the one used.
    const auto at = std::ranges::find(items_, key, &VariantItem::key);
    return at == items_.end() ? nullptr : &*at;
  }
  const VariantItem* find_or_fail(std::string_view key) {
    const VariantItem* item = find(key);
    if (item == nullptr) fail(text::fill_text("the KDBX key derivation parameters lack {}", key));
    // Returns nothing once any fault is recorded, even when the key itself is present.
    return fault_ ? nullptr : item;
  }

  std::vector<VariantItem> items_;
  std::optional<std::string> fault_;
};

std::expected<std::vector<VariantItem>, Failure> read_variant_dictionary(std::span<const std::uint8_t> bytes) {
  ByteReader reader(bytes);
  const auto version = read_le<std::uint16_t>(reader);
  // Only the high byte is compared: 0x0101 is accepted, 0x0200 is refused as newer, and a lower
  // high byte such as 0x0000 passes. When the version itself was cut short, the loop does not run
  // and the truncation error below reports it.
  if (reader.ok() && (version & kdbx::variant_dictionary_critical) >
                         (kdbx::variant_dictionary_version & kdbx::variant_dictionary_critical)) {
    return kdbx::error(text::fill_text("the KDBX key derivation parameters are of a newer version ({})", version));
  }
  std::vector<VariantItem> items;
  // The dictionary must end with a type-0 item: running out of bytes first leaves the reader
  // failed, and the whole read is refused. Bytes after the end item are ignored.
  while (reader.ok()) {
    const auto type = read_le<std::uint8_t>(reader);
    if (!reader.ok() || type == static_cast<std::uint8_t>(VariantType::End)) break;
    // After a failed read, read_le gives 0 and the item pushed is garbage, but the check after the
    // loop discards every item.
    const auto key = reader.take_sized(read_le<std::uint32_t>(reader));
    const auto value = reader.take_sized(read_le<std::uint32_t>(reader));
    // The key bytes are taken as characters without any text check.
    items.push_back({VariantType{type}, {reinterpret_cast<const char*>(key.data()), key.size()}, value});
  }
  if (!reader.ok()) return kdbx::error("the KDBX key derivation parameters are truncated");
  return items;
}

// Both AES-KDF ids map to one kind; write_kdf always writes the first.
std::optional<KdbxKdfKind> kdf_kind(const Uuid& id) {
  if (id == kdbx::argon2d_kdf) return KdbxKdfKind::Argon2d;
  if (id == kdbx::argon2id_kdf) return KdbxKdfKind::Argon2id;
  if (id == kdbx::aes_kdf || id == kdbx::aes_kdf_kdbx4) return KdbxKdfKind::AesKdf;
  return std::nullopt;
}

std::expected<KdbxKdf, Failure> read_kdf(std::span<const std::uint8_t> dictionary) {
  auto items = read_variant_dictionary(dictionary);
  if (!items) return std::unexpected(std::move(items.error()));
  KdfParameters parameters(std::move(*items));
  const crypto::Bytes uuid = parameters.bytes("$UUID");
  // The $UUID must be read before the kind decides which parameters to ask for.
  if (parameters.fault()) return kdbx::error(*parameters.fault());
  Uuid id;
  // Exactly 16 bytes, the size of a Uuid.
  if (uuid.size() != id.bytes.size()) return kdbx::error("the KDBX key derivation's $UUID is not 16 bytes long");
  std::ranges::copy(uuid, id.bytes.begin());
  const auto kind = kdf_kind(id);
  if (!kind) return kdbx::error(text::fill_text("the KDBX key derivation {} is unknown", id.to_string()));
  // The salt is read for every kind; a missing or mistyped S only records a fault, reported with
  // the others below.
  KdbxKdf kdf{.kind = *kind, .salt = parameters.bytes("S")};
  if (kdf.kind == KdbxKdfKind::AesKdf) {
    // Only the width of R is checked here, any 64-bit value is kept.
    kdf.iterations = parameters.number("R");
  } else {
    const auto u32_max = std::numeric_limits<std::uint32_t>::max();
    kdf.lanes = static_cast<std::uint32_t>(parameters.number("P", u32_max));
    kdf.memory_bytes = parameters.number("M");
    kdf.iterations = parameters.number("I");
    kdf.version = static_cast<std::uint32_t>(parameters.number("V", u32_max));
    if (parameters.has("K") || parameters.has("A")) {
      parameters.fail("the KDBX key derivation uses an Argon2 secret key or associated data, which are not supported");
    }
  }
  // One check covers every read above: the first fault among them becomes the error.
  if (parameters.fault()) return kdbx::error(*parameters.fault());
  return kdf;
}

// The header's fields as found; a field given twice counts as the last.
struct HeaderFields {
  // Each span views the file's bytes; an absent field stays nullopt, while a present one may be
  // empty.
  std::optional<std::span<const std::uint8_t>> cipher, compression, master_seed, encryption_iv, kdf;
  // KDBX 3 only
  std::optional<std::span<const std::uint8_t>> transform_seed, transform_rounds;
  // Also KDBX 3 only (header fields 8 to 10); stream_cipher holds the inner random stream id.
  std::optional<std::span<const std::uint8_t>> stream_key, stream_start, stream_cipher;
};

std::expected<KdbxCipher, Failure> read_cipher(std::span<const std::uint8_t> bytes) {
  Uuid id;
  if (bytes.size() != id.bytes.size()) return kdbx::error("the KDBX cipher id is not 16 bytes long");
  std::ranges::copy(bytes, id.bytes.begin());
  if (id == kdbx::aes256_cipher) return KdbxCipher::Aes256;
  if (id == kdbx::chacha20_cipher) return KdbxCipher::ChaCha20;
  // Twofish is named with advice on re-saving, not reported as an unknown id.
  if (id == kdbx::twofish_cipher) {
    return kdbx::error("the KDBX file is encrypted with Twofish, which is not supported: choose AES-256 or ChaCha20 "
                       "in the password manager it comes from and save it again");
  }
  return kdbx::error(text::fill_text("the KDBX cipher {} is unknown", id.to_string()));
}

// KDBX 3's AES-KDF parameters and protected-value stream.
std::expected<void, Failure> interpret_kdbx3(const HeaderFields& fields, KdbxHeader& header) {
  // Any length, even empty, is accepted: the seed becomes the AES-KDF salt as is.
  if (!fields.transform_seed) return kdbx::error("the KDBX header has no transform seed");
  if (!fields.transform_rounds || fields.transform_rounds->size() != 8) {
    return kdbx::error("the KDBX header's transform rounds are missing or not 8 bytes long");
  }
  // Any non-empty length is accepted here.
  if (!fields.stream_key || fields.stream_key->empty()) {
    return kdbx::error("the KDBX header has no protected stream key");
  }
  if (!fields.stream_start || fields.stream_start->size() != kdbx::stream_start_size) {
    return kdbx::error("the KDBX header's stream start bytes are missing or not 32 bytes long");
  }
  if (!fields.stream_cipher) return kdbx::error("the KDBX header names no inner stream cipher");
  const auto stream_cipher = read_inner_stream_cipher(*fields.stream_cipher);
  if (!stream_cipher) return std::unexpected(stream_cipher.error());
  // KDBX 3 keeps its key derivation in these two fields, so any KDF parameters field in a 3.x
  // header is never read.
  header.kdf = {.kind = KdbxKdfKind::AesKdf,
                .salt = crypto::Bytes(fields.transform_seed->begin(), fields.transform_seed->end()),
                .iterations = encoding::load_le<std::uint64_t>(fields.transform_rounds->first<8>())};
  header.stream_cipher = *stream_cipher;
  header.stream_key.assign(fields.stream_key->begin(), fields.stream_key->end());
  header.stream_start_bytes.assign(fields.stream_start->begin(), fields.stream_start->end());
  return {};
}

std::expected<KdbxHeader, Failure> interpret(const HeaderFields& fields, std::uint16_t major_version,
                                             std::uint16_t minor_version) {
  if (!fields.cipher) return kdbx::error("the KDBX header names no cipher");
  if (!fields.master_seed) return kdbx::error("the KDBX header has no master seed");
  if (!fields.encryption_iv) return kdbx::error("the KDBX header has no encryption IV");
  // read_kdbx_header lets only majors 3 and 4 through, so a KDBX 4 header always has its
  // dictionary before read_kdf below.
  if (major_version == kdbx::major_version && !fields.kdf) {
    return kdbx::error("the KDBX header has no key derivation parameters");
  }
  const auto cipher = read_cipher(*fields.cipher);
  if (!cipher) return std::unexpected(cipher.error());
  KdbxHeader header;
  header.major_version = major_version;
  header.minor_version = minor_version;
  header.cipher = *cipher;
  // With no compression field, header.compressed keeps its default of true.
  if (fields.compression) {
    // A length other than 4 becomes all ones, which then fails as unknown.
    const auto flags = fields.compression->size() == 4
                           ? encoding::load_le<std::uint32_t>(fields.compression->first<4>())
                           : ~std::uint32_t{0};
    if (flags != kdbx::compression_none && flags != kdbx::compression_gzip) {
      return kdbx::error("the KDBX compression is unknown");
    }
    header.compressed = flags == kdbx::compression_gzip;
  }
  header.master_seed.assign(fields.master_seed->begin(), fields.master_seed->end());
  if (header.master_seed.size() != kdbx::master_seed_size) {
    return kdbx::error("the KDBX master seed is not 32 bytes long");
  }
  header.encryption_iv.assign(fields.encryption_iv->begin(), fields.encryption_iv->end());
  // The IV size follows the cipher: 16 bytes for AES-256, 12 for ChaCha20.
  const std::size_t iv_size = header.cipher == KdbxCipher::Aes256 ? kdbx::aes256_iv_size : kdbx::chacha20_iv_size;
  if (header.encryption_iv.size() != iv_size) {
    return kdbx::error(text::fill_text("the KDBX encryption IV is {} bytes long, not {}", header.encryption_iv.size(),
                                       iv_size));
  }
  // KDBX 3 returns here, before the dictionary is read.
  if (major_version == kdbx::kdbx3_major_version) {
    if (auto read = interpret_kdbx3(fields, header); !read) return std::unexpected(std::move(read.error()));
    return header;
  }
  auto kdf = read_kdf(*fields.kdf);
  if (!kdf) return std::unexpected(std::move(kdf.error()));
  header.kdf = std::move(*kdf);
  return header;
}

// The length is always 4 bytes, the KDBX 4 layout.
void append_field(crypto::Bytes& out, HeaderField id, std::span<const std::uint8_t> data) {
  out.push_back(static_cast<std::uint8_t>(id));
  encoding::append_le(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

void append_variant(crypto::Bytes& out, VariantType type, std::string_view key, std::span<const std::uint8_t> value) {
  out.push_back(static_cast<std::uint8_t>(type));
  encoding::append_le(out, static_cast<std::uint32_t>(key.size()));
  const auto key_bytes = encoding::text_bytes(key);
  out.insert(out.end(), key_bytes.begin(), key_bytes.end());
  encoding::append_le(out, static_cast<std::uint32_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

// The items are written in a fixed order, but the reader finds them by name, so their order does
// not matter when read back.
crypto::Bytes write_kdf(const KdbxKdf& kdf) {
  crypto::Bytes out;
  encoding::append_le(out, kdbx::variant_dictionary_version);
  // AES-KDF is always written under aes_kdf, never under the alternate id the reader also accepts.
  const Uuid& id = kdf.kind == KdbxKdfKind::AesKdf     ? kdbx::aes_kdf
                   : kdf.kind == KdbxKdfKind::Argon2d ? kdbx::argon2d_kdf
                                                      : kdbx::argon2id_kdf;
  append_variant(out, VariantType::Bytes, "$UUID", id.bytes);
  append_variant(out, VariantType::Bytes, "S", kdf.salt);
  if (kdf.kind == KdbxKdfKind::AesKdf) {
    append_variant(out, VariantType::UInt64, "R", encoding::le_bytes(kdf.iterations));
  } else {
    append_variant(out, VariantType::UInt32, "P", encoding::le_bytes(kdf.lanes));
    append_variant(out, VariantType::UInt64, "M", encoding::le_bytes(kdf.memory_bytes));
    append_variant(out, VariantType::UInt64, "I", encoding::le_bytes(kdf.iterations));
    append_variant(out, VariantType::UInt32, "V", encoding::le_bytes(kdf.version));
  }
  out.push_back(static_cast<std::uint8_t>(VariantType::End));
  return out;
}

// The fields up to the end-of-header field; nothing when the header ends
// first. KDBX 3 gives their lengths in 2 bytes, KDBX 4 in 4.
std::optional<HeaderFields> read_fields(ByteReader& reader, bool short_lengths) {
  HeaderFields fields;
  for (;;) {
    // Any byte is taken as an id; ids this switch does not name are skipped below.
    const auto id = HeaderField{read_le<std::uint8_t>(reader)};
    // KDBX 3 gives lengths in 2 bytes, KDBX 4 in 4. After a failed read the length is 0 and the
    // check below catches the failure.
    const auto length = short_lengths ? read_le<std::uint16_t>(reader) : read_le<std::uint32_t>(reader);
    const auto data = reader.take_sized(length);
    // Checked before the id, so a header cut short even inside the end field is refused as
    // truncated.
    if (!reader.ok()) return std::nullopt;
    // The end field's own data is consumed but not checked.
    if (id == HeaderField::End) break;
    switch (id) {
      case HeaderField::Cipher: fields.cipher = data; break;
      case HeaderField::Compression: fields.compression = data; break;
      case HeaderField::MasterSeed: fields.master_seed = data; break;
      case HeaderField::TransformSeed: fields.transform_seed = data; break;
      case HeaderField::TransformRounds: fields.transform_rounds = data; break;
      case HeaderField::EncryptionIv: fields.encryption_iv = data; break;
      case HeaderField::ProtectedStreamKey: fields.stream_key = data; break;
      case HeaderField::StreamStartBytes: fields.stream_start = data; break;
      case HeaderField::InnerRandomStreamId: fields.stream_cipher = data; break;
      case HeaderField::KdfParameters: fields.kdf = data; break;
      default: break;  // the comment, the public custom data, and fields of later versions
    }
  }
  return fields;
}

}  // namespace

// Needs the two 4-byte signatures only; the version is left to read_kdbx_header.
bool looks_like_kdbx(std::span<const std::uint8_t> file) {
  return file.size() >= 8 && encoding::load_le<std::uint32_t>(file.first<4>()) == kdbx::signature1 &&
         encoding::load_le<std::uint32_t>(file.subspan<4, 4>()) == kdbx::signature2;
}

std::expected<KdbxHeaderRead, Failure> read_kdbx_header(std::span<const std::uint8_t> file) {
  if (!looks_like_kdbx(file)) return kdbx::error("not a KDBX file: it does not start with the KeePass signatures");
  // The reader starts after the 8 signature bytes, so its position is short by 8 until the result
  // adds them back.
  ByteReader reader(file.subspan(8));
  // On disk the minor version comes before the major.
  const auto minor = read_le<std::uint16_t>(reader);
  const auto major = read_le<std::uint16_t>(reader);
  if (!reader.ok()) return kdbx::error("the KDBX header is truncated");
  // Majors 1 and 2 get advice on converting instead of a bare refusal.
  if (major < kdbx::kdbx3_major_version) {
    return kdbx::error(text::fill_text("KDBX {}.{} files are not supported: save the database as KDBX 4 in the "
                                       "password manager it comes from (an Argon2 key derivation makes it KDBX 4) "
                                       "and import that file",
                                       major, minor));
  }
  if (major > kdbx::major_version) {
    return kdbx::error(text::fill_text("KDBX {}.{} is newer than the KDBX 4 this program reads", major, minor));
  }
  const auto fields = read_fields(reader, major == kdbx::kdbx3_major_version);
  // A header whose fields run out before their end field is reported as truncated.
  auto header = fields ? interpret(*fields, major, minor) : kdbx::error("the KDBX header is truncated");
  if (!header) {
    // A KDBX 4 header under a 3.x version reads as nonsense: say how it was read.
    if (major == kdbx::kdbx3_major_version) {
      // For example, the message ends in "(read as the KDBX 3.1 its version names)".
      header.error().message += text::fill_text(" (read as the KDBX {}.{} its version names)", major, minor);
    }
    return std::unexpected(std::move(header.error()));
  }
  // The size runs to just past the end field: for KDBX 4 the header's SHA-256 starts there, for
  // KDBX 3 the payload.
  return KdbxHeaderRead{std::move(*header), 8 + reader.position()};
}

std::expected<InnerStreamCipher, Failure> read_inner_stream_cipher(std::span<const std::uint8_t> id) {
  // An id that is not 4 bytes long is taken as number 0 and judged like any other number.
  const auto number = id.size() == 4 ? encoding::load_le<std::uint32_t>(id.first<4>()) : 0;
  // The cast accepts any number; only the comparison below refuses those that are neither cipher.
  const auto cipher = static_cast<InnerStreamCipher>(number);
  if (cipher != InnerStreamCipher::ChaCha20 && cipher != InnerStreamCipher::Salsa20) {
    return kdbx::error(text::fill_text("the KDBX inner stream cipher {} is not supported", number));
  }
  return cipher;
}

crypto::Bytes write_kdbx_header(const KdbxHeader& header) {
  // Checked in debug builds only; the version written below is always 4 whatever the header says.
  assert(header.major_version == kdbx::major_version);
  crypto::Bytes out;
  encoding::append_le(out, kdbx::signature1);
  encoding::append_le(out, kdbx::signature2);
  encoding::append_le(out, header.minor_version);
  encoding::append_le(out, kdbx::major_version);
  // KdbxCipher has two values, so anything but AES-256 is written as ChaCha20.
  const Uuid& cipher = header.cipher == KdbxCipher::Aes256 ? kdbx::aes256_cipher : kdbx::chacha20_cipher;
  append_field(out, HeaderField::Cipher, cipher.bytes);
  // The compression field is always written, so a reader never falls back on a default.
  append_field(out, HeaderField::Compression,
               encoding::le_bytes(header.compressed ? kdbx::compression_gzip : kdbx::compression_none));
  // The seed and IV are written as given, unchecked; a wrong size is refused only when read back.
  append_field(out, HeaderField::MasterSeed, header.master_seed);
  append_field(out, HeaderField::EncryptionIv, header.encryption_iv);
  append_field(out, HeaderField::KdfParameters, write_kdf(header.kdf));
  // The end field carries these four bytes, which read_fields consumes without checking.
  static constexpr std::array<std::uint8_t, 4> end_of_header = {'\r', '\n', '\r', '\n'};
  append_field(out, HeaderField::End, end_of_header);
  return out;
}

}  // namespace vantoro::cli
