#pragma once

// The byte layout of a KDBX file, shared by its readers and its writer.
//
// KDBX 4 (4.0 and 4.1), read and written:
//
//   outer header  signature 1 u32 | signature 2 u32 | minor version u16 | major version u16
//                 fields: id u8 | length u32 | data, up to the end-of-header field
//                 SHA-256 of the header (32) | HMAC-SHA-256 of the header (32)
//   blocks        HMAC-SHA-256 (32) | length u32 | data; the last one is empty.
//                 Their data, joined, is the ciphertext of the content.
//   content       (gzip-compressed when the header says so)
//                 inner header: id u8 | length u32 | data, up to the end field
//                 the XML document, to the end
//
// KDBX 3 (3.0 and 3.1), read only:
//
//   outer header  signatures and version as above
//                 fields: id u8 | length u16 | data, up to the end-of-header field
//   payload       ciphertext, to the end, of:
//                 the header's stream start bytes (32)
//                 blocks: index u32 | SHA-256 of the data (32) | length u32 | data;
//                 the last one is empty, its hash zeros. Their data, joined, is
//                 the content (gzip-compressed when the header says so): the
//                 XML document, its Meta/HeaderHash the header's SHA-256.
//
// Integers are unsigned little-endian. The KDF parameters are a variant
// dictionary: version u16 | items: type u8 | key length u32 | key |
// value length u32 | value | ... | type 0.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "cli/failure.hpp"
#include "models/uuid.hpp"
#include "record_encoding/byte_reader.hpp"

namespace vantoro::cli::kdbx {

inline constexpr std::uint32_t signature1 = 0x9AA2D903;
inline constexpr std::uint32_t signature2 = 0xB54BFB67;
inline constexpr std::uint16_t major_version = 4;
inline constexpr std::uint16_t kdbx3_major_version = 3;
// 4.1 differs from 4.0 in the XML document only.
inline constexpr std::uint16_t written_minor_version = 1;

// Stored on disk: never renumber. Fields 5, 6 and 8 to 10 are of KDBX 3
// only, 11 and 12 of KDBX 4 only.
enum class HeaderField : std::uint8_t {
  End = 0,
  Comment = 1,
  Cipher = 2,
  Compression = 3,
  MasterSeed = 4,
  TransformSeed = 5,
  TransformRounds = 6,
  EncryptionIv = 7,
  ProtectedStreamKey = 8,
  StreamStartBytes = 9,
  InnerRandomStreamId = 10,
  KdfParameters = 11,
  PublicCustomData = 12,
};

// Stored on disk: never renumber.
enum class InnerField : std::uint8_t { End = 0, StreamCipher = 1, StreamKey = 2, Binary = 3 };

// Stored on disk: never renumber.
enum class VariantType : std::uint8_t {
  End = 0,
  UInt32 = 0x04,
  UInt64 = 0x05,
  Bool = 0x08,
  Int32 = 0x0C,
  Int64 = 0x0D,
  String = 0x18,
  Bytes = 0x42,
};
inline constexpr std::uint16_t variant_dictionary_version = 0x0100;
// A dictionary whose version differs from ours in these bits cannot be read.
inline constexpr std::uint16_t variant_dictionary_critical = 0xFF00;

inline constexpr Uuid aes256_cipher = {{0x31, 0xC1, 0xF2, 0xE6, 0xBF, 0x71, 0x43, 0x50,
                                       0xBE, 0x58, 0x05, 0x21, 0x6A, 0xFC, 0x5A, 0xFF}};
inline constexpr Uuid chacha20_cipher = {{0xD6, 0x03, 0x8A, 0x2B, 0x8B, 0x6F, 0x4C, 0xB5,
                                         0xA5, 0x24, 0x33, 0x9A, 0x31, 0xDB, 0xB5, 0x9A}};
inline constexpr Uuid twofish_cipher = {{0xAD, 0x68, 0xF2, 0x9F, 0x57, 0x6F, 0x4B, 0xB9,
                                        0xA3, 0x6A, 0xD4, 0x7A, 0xF9, 0x65, 0x34, 0x6C}};
inline constexpr Uuid argon2d_kdf = {{0xEF, 0x63, 0x6D, 0xDF, 0x8C, 0x29, 0x44, 0x4B,
                                     0x91, 0xF7, 0xA9, 0xA4, 0x03, 0xE3, 0x0A, 0x0C}};
inline constexpr Uuid argon2id_kdf = {{0x9E, 0x29, 0x8B, 0x19, 0x56, 0xDB, 0x47, 0x73,
                                      0xB2, 0x3D, 0xFC, 0x3E, 0xC6, 0xF0, 0xA1, 0xE6}};
inline constexpr Uuid aes_kdf = {{0xC9, 0xD9, 0xF3, 0x9A, 0x62, 0x8A, 0x44, 0x60,
                                 0xBF, 0x74, 0x0D, 0x08, 0xC1, 0x8A, 0x4F, 0xEA}};
// The same AES-KDF under the name some writers give it in KDBX 4 files.
inline constexpr Uuid aes_kdf_kdbx4 = {{0x7C, 0x02, 0xBB, 0x82, 0x79, 0xA7, 0x4A, 0xC0,
                                       0x92, 0x7D, 0x11, 0x4A, 0x00, 0x64, 0x82, 0x38}};

inline constexpr std::size_t master_seed_size = 32;
inline constexpr std::size_t aes256_iv_size = 16;
inline constexpr std::size_t chacha20_iv_size = 12;
inline constexpr std::size_t hash_size = 32;
inline constexpr std::size_t stream_start_size = 32;
inline constexpr std::uint32_t compression_none = 0;
inline constexpr std::uint32_t compression_gzip = 1;
inline constexpr std::uint64_t header_hmac_index = ~std::uint64_t{0};
// The writer's block size, as other writers split theirs.
inline constexpr std::size_t written_block_size = std::size_t{1} << 20;
inline constexpr std::size_t stream_key_size = 64;
inline constexpr std::uint8_t binary_protected = 1;

// Limits on what a file may ask of the reader, checked before any work.
inline constexpr std::uint64_t max_argon2_memory = std::uint64_t{4} << 30;  // bytes
// Memory times passes: minutes of work at most, whatever the split.
inline constexpr std::uint64_t max_argon2_work = std::uint64_t{256} << 30;
inline constexpr std::uint64_t max_aes_kdf_rounds = std::uint64_t{1} << 30;
// The decompressed content: never beyond the hard cap, nor beyond the ratio
// to the compressed size once past the floor (a bomb, not XML).
inline constexpr std::uint64_t max_content_size = std::uint64_t{1} << 30;
inline constexpr std::uint64_t content_ratio_floor = std::uint64_t{64} << 20;
inline constexpr std::uint64_t max_content_ratio = 64;

inline constexpr const char* wrong_password =
    "wrong password for the KDBX file (or it needs a key file or hardware key, which cannot be given)";

// The next little-endian integer of `reader`; zero once it has failed.
template <std::unsigned_integral T>
T read_le(encoding::ByteReader& reader) {
  const auto bytes = reader.take_fixed(sizeof(T));
  return reader.ok() ? encoding::load_le<T>(bytes.template first<sizeof(T)>()) : T{};
}

// A failure reading a KDBX file, with `why` as its message.
[[nodiscard]] inline std::unexpected<Failure> error(std::string why) {
  return std::unexpected(Failure{ExitStatus::Failure, std::move(why)});
}

}  // namespace vantoro::cli::kdbx
