/*
 * Decompresses stored payloads through a fresh Lz4Strategy and turns any error it returns into a
 * format error, so callers only have to handle one error family for failed decompression.
 */
#include "records/compression.hpp"

#include "records/lz4_strategy.hpp"

namespace vantoro::records {

namespace {

AppError as_decompression_error(AppError error) {
  switch (error.family()) {
    case ErrorFamily::Format:
      return error;
    case ErrorFamily::Service:
      // A service error keeps only its cause text, or an empty one when it has none.
      return AppError(FormatError::DecompressionError, error.cause_display().value_or(""));
    default:
      return AppError(FormatError::DecompressionError, error.display());
  }
}

}  // namespace

Result<crypto::SecretBytes> CompressionManager::decompress(std::span<const std::uint8_t> data) const {
  auto result = Lz4Strategy().decompress(data);
  if (!result) return std::unexpected(as_decompression_error(std::move(result.error())));
  return result;
}

}  // namespace vantoro::records
