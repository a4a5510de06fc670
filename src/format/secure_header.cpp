/*
 * Creates, seals, opens and decodes the vault header. encrypt_header encodes the header as a
 * binary record and seals it under a key derived from its file_uuid. decrypt_header checks the
 * blob's length, derives the key from the uuid the caller passes and opens the blob. decode_header
 * then reads the binary form, falling back to JSON except on a bad option tag.
 */
#include "format/secure_header.hpp"

#include <string>

#include "crypto/random.hpp"
#include "crypto/seal.hpp"
#include "record_encoding/codec.hpp"
#include "record_encoding/json_form.hpp"
#include "text/text_fill.hpp"

namespace vantoro::format {

namespace {

constexpr std::string_view too_short_text = "Encrypted header too short";
constexpr text::FillText<2> mismatch_text =
    "Header format mismatch: {}. The vault may come from an incompatible app build (enum tag layout). Detail: {}";
constexpr text::FillText<2> both_failed_text = "Bincode and JSON deserialize failed: bincode={}, json={}";

}  // namespace

// A new header gets a random uuid and salt, and updated_at equal to created_at.
SecureHeader SecureHeader::new_v4(const Uuid& device_id) {
  SecureHeader header;
  header.file_uuid = crypto::random_uuid();
  header.salt = crypto::random_array<salt_size>();
  header.created_at = DateTime::now();
  header.updated_at = header.created_at;
  header.sync_meta = sync::new_sync_meta(header.file_uuid, device_id);
  return header;
}

Result<crypto::Bytes> encrypt_header(const SecureHeader& header, const crypto::KeyManager& keys) {
  const auto plaintext = encoding::encode_record(header);
  auto key = keys.derive_header_key(header.file_uuid);
  if (!key) return std::unexpected(std::move(key.error()));
  return crypto::seal_blob(*key, plaintext);
}

Result<SecureHeader> decrypt_header(std::span<const std::uint8_t> sealed, const Uuid& file_uuid,
                                    const crypto::KeyManager& keys) {
  if (auto length = crypto::check_blob_length(sealed, too_short_text); !length) {
    return std::unexpected(std::move(length.error()));
  }
  // The uuid comes from the caller, since the one inside the header is unknown until it is opened.
  auto key = keys.derive_header_key(file_uuid);
  if (!key) return std::unexpected(std::move(key.error()));
  auto plaintext = crypto::open_blob(*key, sealed);
  if (!plaintext) return std::unexpected(std::move(plaintext.error()));
  return decode_header(plaintext->span());
}

Result<SecureHeader> decode_header(std::span<const std::uint8_t> plaintext) {
  auto record = encoding::decode_record<SecureHeader>(plaintext);
  if (record) return std::move(*record);
  const std::string& record_error = record.error().message;
  // An option tag out of range means the header was written with another
  // layout of its optional fields; reading it as JSON would only hide that.
  if (record.error().kind() == encoding::DecodeErrorKind::BadOptionTag) {
    // The binary error message fills both placeholders of the text.
    return fail(FormatError::DeserializationError, fill_text(mismatch_text, record_error, record_error));
  }
  auto json = encoding::decode_json_record<SecureHeader>(plaintext);
  if (json) return std::move(*json);
  // Reached only when both the binary and JSON forms fail; both errors are reported.
  return fail(FormatError::DeserializationError, fill_text(both_failed_text, record_error, json.error()));
}

}  // namespace vantoro::format
