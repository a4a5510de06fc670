/*
 * Reads and writes the log file's sealed content. seal_wal stores the checksum in the DbWal,
 * encodes it and seals it under a key derived from the master key and the vault's file id.
 * open_wal reverses these steps and then runs check_wal, so a log decodes only when it
 * authenticates, decodes and is internally consistent.
 */
#include "wal/wal.hpp"

#include <algorithm>

#include "crypto/checksum.hpp"
#include "crypto/keys.hpp"
#include "crypto/seal.hpp"

namespace vantoro::wal {
namespace {

// The checksum is tested before the references, so a log failing both reports WalReadError, not
// CorruptedWal.
Result<void> check_wal(const DbWal& wal) {
  if (wal.calculate_checksum() != wal.checksum) {
    return fail(FormatError::WalReadError, "Invalid WAL checksum (corrupt file)");
  }
  auto without_reference = [](const WalOperation& op) { return !op.old_ref && !op.new_ref; };
  if (std::ranges::any_of(wal.operations, without_reference)) return fail(FormatError::CorruptedWal);
  return {};
}

}  // namespace

crypto::Digest DbWal::calculate_checksum() const {
  encoding::Bytes stream;
  // Reserves 26 bytes per operation (1 type, 16 id, 8 seconds, 1 flag) as a capacity guess; three
  // operations reserve 78.
  stream.reserve(operations.size() * (1 + 16 + 8 + 1));
  encoding::ByteWriter out(stream);
  for (const auto& op : operations) {
    encoding::write(out, static_cast<std::uint8_t>(op.operation_type));
    encoding::write(out, op.entry_id.bytes);
    encoding::write(out, op.timestamp.seconds);
    encoding::write(out, op.committed);
  }
  return crypto::calculate_checksum(stream);
}

Result<DbWal> open_wal(std::span<const std::uint8_t> file_bytes, const crypto::Key& master_key,
                       const Uuid& file_uuid) {
  // Input shorter than a nonce is rejected before any key is derived.
  if (file_bytes.size() < crypto::nonce_length) {
    return fail(FormatError::WalReadError, "WAL file too short (missing nonce)");
  }
  auto plaintext = crypto::open_blob(crypto::derive_wal_key(master_key, file_uuid), file_bytes);
  if (!plaintext) {
    // The detail is itself a full WAL decryption error, so users see the
    // kind's wording twice; kept as every build of the product shows it.
    AppError detail(FormatError::WalDecryptionError, "Decryption error: " + plaintext.error().text());
    return fail(FormatError::WalDecryptionError, "WAL decryption error: " + detail.display());
  }
  auto wal = encoding::decode_record<DbWal>(*plaintext);
  if (!wal) return fail(FormatError::WalReadError, "WAL deserialization error: " + wal.error().message);
  if (auto valid = check_wal(*wal); !valid) return std::unexpected(valid.error());
  return std::move(*wal);
}

Result<crypto::Bytes> seal_wal(DbWal& wal, const crypto::Key& master_key, const Uuid& file_uuid) {
  // Storing the checksum before encoding puts it inside the sealed record, so open_wal's check
  // passes.
  wal.checksum = wal.calculate_checksum();
  auto sealed = crypto::seal_blob(crypto::derive_wal_key(master_key, file_uuid), encoding::encode_record(wal));
  if (!sealed) return fail(FormatError::WalWriteError, "Encryption error: " + sealed.error().text());
  return sealed;
}

}  // namespace vantoro::wal
