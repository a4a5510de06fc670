/*
 * Decrypts a KDBX 3 payload. It first derives the keys from the password and master seed, then
 * decrypts only the leading start bytes and compares them with the header's, so a wrong password
 * is caught before the whole payload is decrypted. It then decrypts everything, verifies and joins
 * the hashed blocks, and gunzips when the header says so. Last, it checks the clear header against
 * the document's HeaderHash. The header's stream cipher and key go into the result, so protected
 * values are unmasked the same way as a KDBX 4 file's.
 */
#include "cli/kdbx3_file.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "cli/base64.hpp"
#include "cli/kdbx_format.hpp"
#include "cli/kdbx_payload.hpp"
#include "crypto/checksum.hpp"
#include "record_encoding/byte_reader.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

using encoding::ByteReader;
using kdbx::read_le;

// The blocks after the start bytes, checked against their hashes and joined.
std::expected<crypto::SecretBytes, Failure> read_hashed_blocks(std::span<const std::uint8_t> blocks) {
  ByteReader reader(blocks);
  std::vector<std::span<const std::uint8_t>> pieces;
  std::size_t size = 0;
  // Each block is a 4-byte index, a hash, a 4-byte length and the data. A zero-length block ends
  // the stream, and its hash must be all zero bytes rather than the SHA-256 of nothing.
  for (std::uint32_t index = 0;; ++index) {
    const auto stored_index = read_le<std::uint32_t>(reader);
    const auto hash = reader.take_fixed(kdbx::hash_size);
    const auto length = read_le<std::uint32_t>(reader);
    if (!reader.ok()) return kdbx::error(text::fill_text("the KDBX content is truncated: it ends in block {}", index));
    // Indices must run 0, 1, 2, … in order, so a dropped, repeated or reordered block is refused.
    if (stored_index != index) {
      return kdbx::error(text::fill_text("KDBX block {} is damaged: it is numbered {}", index, stored_index));
    }
    if (length > reader.remaining()) {
      return kdbx::error(text::fill_text("the KDBX content is truncated: block {} declares {} bytes, {} remain", index,
                                         length, reader.remaining()));
    }
    const auto data = reader.take_sized(length);
    const crypto::Digest expected = length == 0 ? crypto::Digest{} : crypto::calculate_checksum(data);
    // Compared in constant time.
    if (CRYPTO_memcmp(expected.data(), hash.data(), expected.size()) != 0) {
      return kdbx::error(text::fill_text("KDBX block {} is damaged: its SHA-256 does not match", index));
    }
    if (length == 0) break;
    pieces.push_back(data);
    size += length;
  }
  // The blocks are joined only once all of them pass, into one buffer of their exact total size.
  // The pieces are views into the decrypted payload, so no growing buffer leaves copies behind.
  crypto::SecretBytes content(size);
  auto out = content.span().begin();
  for (const auto piece : pieces) out = std::ranges::copy(piece, out).out;
  return content;
}

// The header's SHA-256 as the document's Meta/HeaderHash holds it, when it
// does. Tags cannot occur in text ('<' is escaped there), so the first
// <HeaderHash> before </Meta> is that element.
std::optional<std::string_view> stored_header_hash(std::string_view xml) {
  constexpr std::string_view open = "<HeaderHash>", close = "</HeaderHash>";
  // Without a </Meta>, find gives npos and the whole document is searched.
  const std::string_view meta = xml.substr(0, xml.find("</Meta>"));
  const auto start = meta.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::string_view rest = meta.substr(start + open.size());
  // Without a closing tag, everything after the opening one is taken.
  return rest.substr(0, rest.find(close));
}

bool header_hash_holds(std::string_view xml, std::span<const std::uint8_t> header_bytes) {
  const auto stored = stored_header_hash(xml);
  // A document without a HeaderHash passes; only one that has it is checked.
  if (!stored) return true;
  const auto hash = crypto::calculate_checksum(header_bytes);
  const auto bytes = bytes_of_base64(*stored);
  // A stored hash that does not decode as base64 counts as a mismatch.
  return bytes && std::ranges::equal(encoding::text_bytes(*bytes), hash);
}

}  // namespace

std::expected<KdbxContent, Failure> read_kdbx3(std::span<const std::uint8_t> file, const KdbxHeaderRead& read,
                                               std::string_view password) {
  const KdbxHeader& header = read.header;
  const auto ciphertext = file.subspan(read.size);
  // AES-256-CBC ciphertext must be whole 16-byte blocks, while ChaCha20 only needs room for the
  // start bytes.
  if (ciphertext.size() < kdbx::stream_start_size ||
      (header.cipher == KdbxCipher::Aes256 && ciphertext.size() % 16 != 0)) {
    return kdbx::error("the KDBX file is truncated: its payload is not whole cipher blocks");
  }
  const auto transformed = transform_kdbx_key(password, header.kdf);
  if (!transformed) return std::unexpected(transformed.error());
  const KdbxKeys keys(header.master_seed, *transformed);
  // Decrypts just the leading stream_start_size bytes, a cheap way to tell a wrong password.
  const auto start = apply_kdbx_cipher(header, keys.cipher_key(), ciphertext.first(kdbx::stream_start_size),
                                       CipherDirection::DecryptStart);
  if (!start || CRYPTO_memcmp(start->data(), header.stream_start_bytes.data(), kdbx::stream_start_size) != 0) {
    return kdbx::error(kdbx::wrong_password);
  }
  const auto plaintext = apply_kdbx_cipher(header, keys.cipher_key(), ciphertext, CipherDirection::Decrypt);
  if (!plaintext) return kdbx::error("the KDBX content does not decrypt: its padding is wrong");
  // Skips the start bytes, which were already checked.
  auto blocks = read_hashed_blocks(plaintext->span().subspan(kdbx::stream_start_size));
  if (!blocks) return std::unexpected(blocks.error());
  const auto content = header.compressed ? decompress_kdbx_content(*blocks) : std::move(blocks);
  if (!content) return std::unexpected(content.error());
  KdbxContent out{.stream_cipher = header.stream_cipher,
                  .stream_key = crypto::SecretBytes(std::span(header.stream_key)),
                  .binaries = {},
                  .xml = crypto::SecretString(std::string_view(reinterpret_cast<const char*>(content->data()),
                                                               content->size()))};
  // Checked only after decryption because the hash lives inside the decrypted document;
  // file.first(read.size) is the clear header exactly as stored.
  if (!header_hash_holds(out.xml.view(), file.first(read.size))) {
    return kdbx::error("the KDBX header is damaged: its SHA-256 does not match");
  }
  return out;
}

}  // namespace vantoro::cli
