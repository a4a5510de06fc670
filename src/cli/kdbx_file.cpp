/*
 * Reads and writes KDBX 4 files and hands KDBX 3 ones to read_kdbx3. Reading checks the header's
 * SHA-256, then its HMAC under keys derived from the password, and reports an HMAC mismatch as a
 * wrong password. It then checks each block's HMAC before decrypting, gunzips when the header says
 * so, and splits the inner header from the XML. Writing makes a header with a fresh random master
 * seed, IV and Argon2id salt and appends its hash and HMAC. The inner header and XML are then
 * gzipped, encrypted and cut into HMAC-tagged blocks.
 */
#include "cli/kdbx_file.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cassert>

#include "cli/gzip.hpp"
#include "cli/kdbx3_file.hpp"
#include "cli/kdbx_format.hpp"
#include "cli/kdbx_payload.hpp"
#include "crypto/random.hpp"
#include "record_encoding/byte_reader.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

using encoding::ByteReader;

using kdbx::read_le;

// The size is compared first, so a stored span of the wrong length fails without reading past it;
// the bytes are compared in constant time.
bool same_mac(const crypto::Digest& computed, std::span<const std::uint8_t> stored) {
  return stored.size() == computed.size() && CRYPTO_memcmp(computed.data(), stored.data(), computed.size()) == 0;
}

// The blocks after the header, checked against their HMACs and joined.
std::expected<crypto::Bytes, Failure> read_blocks(std::span<const std::uint8_t> blocks, const KdbxKeys& keys) {
  ByteReader reader(blocks);
  crypto::Bytes ciphertext;
  // Each block is an HMAC, a 4-byte little-endian length and the data. A zero-length block ends
  // the stream, and its HMAC is checked too, so a file cut at a block boundary is still refused.
  for (std::uint64_t index = 0;; ++index) {
    const auto mac = reader.take_fixed(kdbx::hash_size);
    const auto length = read_le<std::uint32_t>(reader);
    if (!reader.ok()) return kdbx::error(text::fill_text("the KDBX file is truncated: it ends in block {}", index));
    if (length > reader.remaining()) {
      return kdbx::error(text::fill_text("the KDBX file is truncated: block {} declares {} bytes, {} remain", index,
                                         length, reader.remaining()));
    }
    const auto data = reader.take_sized(length);
    // The HMAC covers the index as 64-bit little-endian, the length and the data, under a key
    // chosen by index, so blocks cannot be reordered, dropped or moved between files.
    if (!same_mac(keys.hmac(index, {encoding::le_bytes(index), encoding::le_bytes(length), data}), mac)) {
      return kdbx::error(text::fill_text("KDBX block {} is damaged: its HMAC does not match", index));
    }
    if (length == 0) return ciphertext;
    ciphertext.insert(ciphertext.end(), data.begin(), data.end());
  }
}

void append_blocks(crypto::Bytes& file, std::span<const std::uint8_t> ciphertext, const KdbxKeys& keys) {
  // Cuts the ciphertext into written_block_size pieces and always ends with an empty block.
  // Ciphertext of exactly one block size therefore gives one full block and then a zero-length
  // one; empty ciphertext gives only the zero-length block.
  for (std::uint64_t index = 0;; ++index) {
    const auto data = ciphertext.subspan(0, std::min(kdbx::written_block_size, ciphertext.size()));
    ciphertext = ciphertext.subspan(data.size());
    const auto length = static_cast<std::uint32_t>(data.size());
    const auto mac = keys.hmac(index, {encoding::le_bytes(index), encoding::le_bytes(length), data});
    file.insert(file.end(), mac.begin(), mac.end());
    encoding::append_le(file, length);
    file.insert(file.end(), data.begin(), data.end());
    if (length == 0) return;
  }
}

std::expected<KdbxContent, Failure> read_content(std::span<const std::uint8_t> content) {
  ByteReader reader(content);
  KdbxContent out;
  bool has_stream_cipher = false;
  for (;;) {
    // Each inner header field is a 1-byte id, a 4-byte little-endian size and the data; the XML is
    // whatever follows End. A failed read is caught by the ok() check below.
    const auto id = kdbx::InnerField{read_le<std::uint8_t>(reader)};
    const auto data = reader.take_sized(read_le<std::uint32_t>(reader));
    if (!reader.ok()) return kdbx::error("the KDBX inner header is truncated");
    if (id == kdbx::InnerField::End) break;
    if (id == kdbx::InnerField::StreamCipher) {
      const auto cipher = read_inner_stream_cipher(data);
      if (!cipher) return std::unexpected(cipher.error());
      // When a field repeats, the last stream cipher or key wins; binaries pile up in file order,
      // so each one's position is its index.
      out.stream_cipher = *cipher;
      has_stream_cipher = true;
    } else if (id == kdbx::InnerField::StreamKey) {
      out.stream_key = crypto::SecretBytes(data);
    } else if (id == kdbx::InnerField::Binary) {
      // A binary's first byte holds flags, whose binary_protected bit marks it protected; the rest
      // is its content.
      if (data.empty()) return kdbx::error("a KDBX attachment lacks its flags");
      out.binaries.push_back({crypto::SecretBytes(data.subspan(1)), (data[0] & kdbx::binary_protected) != 0});
    }
  }
  // Both the cipher and a non-empty key are needed to unmask the protected values in the XML.
  if (!has_stream_cipher) return kdbx::error("the KDBX inner header names no stream cipher");
  if (out.stream_key.empty()) return kdbx::error("the KDBX inner header has no stream key");
  const auto xml = content.subspan(reader.position());
  out.xml = crypto::SecretString(std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()));
  return out;
}

// Writes the id, the little-endian size of prefix and data together, the prefix, then the data,
// and advances `out` past them. `out` must have room for all 5 + size bytes, since nothing checks
// this.
void put_field(std::span<std::uint8_t>& out, kdbx::InnerField id, std::span<const std::uint8_t> prefix,
               std::span<const std::uint8_t> data) {
  const auto size = static_cast<std::uint32_t>(prefix.size() + data.size());
  out[0] = static_cast<std::uint8_t>(id);
  std::ranges::copy(encoding::le_bytes(size), out.begin() + 1);
  std::ranges::copy(prefix, out.begin() + 5);
  std::ranges::copy(data, out.begin() + 5 + static_cast<std::ptrdiff_t>(prefix.size()));
  out = out.subspan(5 + size);
}

// The inner header and the XML, in one buffer of their exact size.
crypto::SecretBytes write_content(const KdbxContent& content) {
  // Counts three fields that always appear (stream cipher, stream key, End) at 5 bytes each, plus
  // the cipher's 4-byte value, the key and the XML. Each binary adds 5 bytes, a flag byte and its
  // data. A 64-byte key, 1000 bytes of XML and one 10-byte binary give 15 + 4 + 64 + 1000 + 16 =
  // 1099.
  constexpr std::size_t field_overhead = 5;
  std::size_t size = 3 * field_overhead + 4 + content.stream_key.size() + content.xml.size();
  for (const KdbxBinary& binary : content.binaries) size += field_overhead + 1 + binary.data.size();
  crypto::SecretBytes out(size);
  std::span<std::uint8_t> rest = out.span();
  put_field(rest, kdbx::InnerField::StreamCipher, encoding::le_bytes(static_cast<std::uint32_t>(content.stream_cipher)),
            {});
  put_field(rest, kdbx::InnerField::StreamKey, content.stream_key, {});
  for (const KdbxBinary& binary : content.binaries) {
    const std::array<std::uint8_t, 1> flags = {binary.protect ? kdbx::binary_protected : std::uint8_t{0}};
    put_field(rest, kdbx::InnerField::Binary, flags, binary.data);
  }
  put_field(rest, kdbx::InnerField::End, {}, {});
  // The XML after End fills exactly what is left of the buffer.
  std::ranges::copy(content.xml.bytes(), rest.begin());
  return out;
}

}  // namespace

std::expected<KdbxContent, Failure> read_kdbx(std::span<const std::uint8_t> file, std::string_view password) {
  auto read = read_kdbx_header(file);
  if (!read) return std::unexpected(std::move(read.error()));
  const KdbxHeader& header = read->header;
  if (header.major_version == kdbx::kdbx3_major_version) return read_kdbx3(file, *read, password);
  const auto header_bytes = file.first(read->size);
  const auto rest = file.subspan(read->size);
  // Right after the header come its SHA-256 and then its HMAC, each hash_size bytes.
  if (rest.size() < 2 * kdbx::hash_size) return kdbx::error("the KDBX header is truncated");
  // The SHA-256 needs no key, so a damaged header is reported before any key is derived.
  if (!std::ranges::equal(crypto::calculate_checksum(header_bytes), rest.first(kdbx::hash_size))) {
    return kdbx::error("the KDBX header is damaged: its SHA-256 does not match");
  }
  const auto transformed = transform_kdbx_key(password, header.kdf);
  if (!transformed) return std::unexpected(transformed.error());
  const KdbxKeys keys(header.master_seed, *transformed);
  // The header has already matched its hash, so an HMAC mismatch here means the password is wrong
  // rather than the file damaged.
  if (!same_mac(keys.hmac(kdbx::header_hmac_index, {header_bytes}), rest.subspan(kdbx::hash_size, kdbx::hash_size))) {
    return kdbx::error(kdbx::wrong_password);
  }
  const auto ciphertext = read_blocks(rest.subspan(2 * kdbx::hash_size), keys);
  if (!ciphertext) return std::unexpected(ciphertext.error());
  const auto plaintext = apply_kdbx_cipher(header, keys.cipher_key(), *ciphertext, CipherDirection::Decrypt);
  if (!plaintext) return kdbx::error("the KDBX content does not decrypt: its padding is wrong");
  if (!header.compressed) return read_content(*plaintext);
  const auto content = decompress_kdbx_content(*plaintext);
  if (!content) return std::unexpected(content.error());
  return read_content(*content);
}

std::expected<crypto::Bytes, Failure> write_kdbx(const KdbxContent& content, std::string_view password,
                                                 KdbxCipher cipher, const KdbxArgon2Cost& cost) {
  // The caller must already have masked the protected values with this key.
  assert(!content.stream_key.empty());  // the key the caller masked the protected values with
  KdbxHeader header;
  header.minor_version = kdbx::written_minor_version;
  header.cipher = cipher;
  header.master_seed.resize(kdbx::master_seed_size);
  crypto::random_bytes(header.master_seed);
  header.encryption_iv.resize(cipher == KdbxCipher::Aes256 ? kdbx::aes256_iv_size : kdbx::chacha20_iv_size);
  crypto::random_bytes(header.encryption_iv);
  header.kdf = {.kind = KdbxKdfKind::Argon2id,
                .salt = crypto::Bytes(32),
                .memory_bytes = cost.memory_bytes,
                .iterations = cost.iterations,
                .lanes = cost.lanes};
  crypto::random_bytes(header.kdf.salt);
  const auto transformed = transform_kdbx_key(password, header.kdf);
  if (!transformed) return std::unexpected(transformed.error());
  const KdbxKeys keys(header.master_seed, *transformed);

  // The hash and HMAC are computed over the header bytes alone, before either is appended.
  crypto::Bytes file = write_kdbx_header(header);
  const auto hash = crypto::calculate_checksum(file);
  const auto mac = keys.hmac(kdbx::header_hmac_index, {file});
  file.insert(file.end(), hash.begin(), hash.end());
  file.insert(file.end(), mac.begin(), mac.end());
  // The content is always gzipped, from one exact-size buffer, and then encrypted.
  const auto compressed = gzip_compress(write_content(content));
  const auto ciphertext = apply_kdbx_cipher(header, keys.cipher_key(), compressed, CipherDirection::Encrypt);
  // The blocks follow the header's hash and HMAC, tagged under the same keys.
  append_blocks(file, *ciphertext, keys);
  return file;
}

}  // namespace vantoro::cli
