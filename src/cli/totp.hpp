#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/secret.hpp"
#include "error/app_error.hpp"

namespace vantoro::cli {

// Time-based one-time passwords (RFC 6238 over RFC 4226's HOTP).

enum class TotpAlgorithm { Sha1, Sha256, Sha512 };

// RFC 4226 asks for at least six digits; past ten the 31-bit value has no
// more digits to give.
inline constexpr unsigned min_totp_digits = 6;
inline constexpr unsigned max_totp_digits = 10;

// What the codes of one entry are made from. The secret is wiped on release.
// Move-only.
struct TotpParams {
  crypto::SecretBytes secret;
  TotpAlgorithm algorithm = TotpAlgorithm::Sha1;
  unsigned digits = 6;
  std::uint64_t period = 30;
};

// The parameters of an entry from its totp_* fields. `secret_text` is either
// base32 (RFC 4648; case, whitespace and '=' ignored) or an
// otpauth://totp/LABEL?secret=...&algorithm=...&digits=...&period=... URI,
// whose parameters override the other fields. Unset fields take the defaults
// SHA1, 6 digits, 30 seconds. Any bad or out-of-range value (never clamped)
// is ServiceError::InvalidField with a text naming it; the secret itself is
// never quoted.
[[nodiscard]] Result<TotpParams> totp_params(std::string_view secret_text, const std::optional<std::string>& algorithm,
                                             std::optional<std::uint8_t> digits,
                                             std::optional<std::uint64_t> period);

// The parameters of an otpauth://TYPE/LABEL?KEY=VALUE&... URI (its scheme
// checked by the caller), still %-escaped; unknown ones (issuer, image...)
// are not kept. The type must be totp and the secret given; a repeated
// parameter is refused rather than guessed between
// (ServiceError::InvalidField).
struct OtpauthQuery {
  std::optional<std::string_view> secret, algorithm, digits, period;
};
[[nodiscard]] Result<OtpauthQuery> split_otpauth(std::string_view uri);

// The text with its %XY escapes decoded; nothing when one is malformed.
[[nodiscard]] std::optional<std::string> percent_decode(std::string_view text);

// The code for the period holding `unix_seconds`, zero-padded to
// params.digits. `params` must come from totp_params.
[[nodiscard]] std::string totp_code(const TotpParams& params, std::uint64_t unix_seconds);

// Seconds until the code changes: 1 to params.period.
[[nodiscard]] std::uint64_t totp_seconds_left(const TotpParams& params, std::uint64_t unix_seconds);

}  // namespace vantoro::cli
