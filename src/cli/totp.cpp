#include "cli/totp.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cassert>
#include <charconv>
#include <cstdlib>
#include <span>
#include <utility>

#include "text/text_fill.hpp"

namespace vantoro::cli {

namespace {

constexpr std::string_view otpauth_prefix = "otpauth://";

// Case folding touches only ASCII letters, so parameter names and base32 symbols compare the same
// under any locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// ---- base32 (RFC 4648) -----------------------------------------------------

int base32_value(char c) {
  c = ascii_lower(c);
  // This is the RFC 4648 alphabet: letters give 0 to 25 and the digits 2 to 7 give 26 to 31, so
  // 'c' maps to 2 and '7' to 31. Any other character, including 0, 1, 8 and 9, gives -1.
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '2' && c <= '7') return 26 + (c - '2');
  return -1;
}

// Padding and whitespace are skipped wherever they appear, not only at the end.
bool is_base32_filler(char c) { return c == '=' || is_space(c); }

// The bytes of `text`, or nothing when a character is not base32. Trailing
// bits that do not fill a byte are dropped, as authenticator apps do.
std::optional<crypto::SecretBytes> decode_base32(std::string_view text) {
  // The first pass rejects any non-base32 character and counts symbols before any secret byte is
  // written.
  std::size_t symbols = 0;
  for (char c : text) {
    if (is_base32_filler(c)) continue;
    if (base32_value(c) < 0) return std::nullopt;
    ++symbols;
  }
  // Sized once and written in place, so no partial copy of the secret is left.
  crypto::SecretBytes out(symbols * 5 / 8);
  unsigned buffer = 0;
  unsigned bits = 0;
  std::size_t written = 0;
  for (char c : text) {
    if (is_base32_filler(c)) continue;
    buffer = (buffer << 5) | static_cast<unsigned>(base32_value(c));
    bits += 5;
    // Once 8 or more bits are pending, the top 8 are emitted and masked off. The buffer therefore
    // never holds more than 12 bits, and the number of writes is exactly symbols*5/8. For example,
    // 13 symbols give 65 bits, which is 8 bytes with 1 bit dropped.
    if (bits >= 8) {
      bits -= 8;
      out.data()[written++] = static_cast<std::uint8_t>(buffer >> bits);
      buffer &= (1U << bits) - 1;
    }
  }
  return out;
}

Result<crypto::SecretBytes> decode_secret(std::string_view text, const char* not_base32_text) {
  auto secret = decode_base32(text);
  if (!secret) return fail(ServiceError::InvalidField, not_base32_text);
  // A text of only filler, or a single symbol (5 bits, so 0 bytes), decodes to nothing and is
  // refused.
  if (secret->empty()) return fail(ServiceError::InvalidField, "TOTP secret is empty");
  return std::move(*secret);
}

// ---- otpauth:// URIs ---------------------------------------------------------

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts no sign or whitespace, and the end check rejects trailing text such as
  // "30s". A value beyond uint64 reports an error instead of wrapping. An empty value, as in
  // "digits=", also fails.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int hex_value(char c) {
  c = ascii_lower(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return 10 + (c - 'a');
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The check i + 2 < size guarantees that both hex digits exist. A '%' among the last two
    // characters is malformed, so "AB%3D" gives "AB=" while "AB%3" fails. '+' is kept as it is.
    const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      // The partly decoded text may already hold secret bytes, so it is wiped before being
      // dropped.
      crypto::wipe_contents(out);
      return std::nullopt;
    }
    out += static_cast<char>(high * 16 + low);
    // This skips the two hex digits; the loop's ++i then moves past the '%'.
    i += 2;
  }
  return out;
}

namespace {

// A recognised key, matched regardless of case, gets a pointer to its slot. Any other key gets
// nullptr, so the caller skips it.
std::optional<std::string_view>* query_slot(OtpauthQuery& query, std::string_view key) {
  if (equals_ignoring_case(key, "secret")) return &query.secret;
  if (equals_ignoring_case(key, "algorithm")) return &query.algorithm;
  if (equals_ignoring_case(key, "digits")) return &query.digits;
  if (equals_ignoring_case(key, "period")) return &query.period;
  return nullptr;
}

}  // namespace

Result<OtpauthQuery> split_otpauth(std::string_view uri) {
  auto rest = uri.substr(otpauth_prefix.size());
  if (!equals_ignoring_case(rest.substr(0, rest.find_first_of("/?")), "totp")) {
    return fail(ServiceError::InvalidField, "otpauth URI is not of type totp");
  }
  const auto question = rest.find('?');
  // Without a '?' the query is empty, and the missing-secret check below then fails.
  auto query_text = question == std::string_view::npos ? std::string_view{} : rest.substr(question + 1);
  // A '#' fragment is cut off, so it cannot end up inside the last value.
  query_text = query_text.substr(0, query_text.find('#'));
  OtpauthQuery query;
  while (!query_text.empty()) {
    const auto amp = query_text.find('&');
    const auto pair = query_text.substr(0, amp);
    query_text = amp == std::string_view::npos ? std::string_view{} : query_text.substr(amp + 1);
    const auto equals = pair.find('=');
    // The key is the raw text before the first '='. An empty pair from "&&" gives an empty key and
    // is skipped.
    auto* slot = query_slot(query, pair.substr(0, equals));
    if (slot == nullptr) continue;
    // A second occurrence is refused even when it repeats the same value.
    if (*slot) return fail(ServiceError::InvalidField, "otpauth URI repeats a parameter");
    *slot = equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
  }
  if (!query.secret) return fail(ServiceError::InvalidField, "otpauth URI has no secret parameter");
  // The returned views point into `uri`, so `uri` must outlive the query.
  return query;
}

namespace {

// There are three outcomes: absent gives an empty optional, present but not decimal fails, and
// otherwise the number is returned.
Result<std::optional<std::uint64_t>> uri_number(std::optional<std::string_view> value, const char* not_number_text) {
  if (!value) return std::nullopt;
  auto number = parse_decimal(*value);
  if (!number) return fail(ServiceError::InvalidField, not_number_text);
  return number;
}

// ---- checked parameters -------------------------------------------------------

Result<TotpAlgorithm> parse_algorithm(std::string_view name) {
  if (equals_ignoring_case(name, "SHA1")) return TotpAlgorithm::Sha1;
  if (equals_ignoring_case(name, "SHA256")) return TotpAlgorithm::Sha256;
  if (equals_ignoring_case(name, "SHA512")) return TotpAlgorithm::Sha512;
  return fail(ServiceError::InvalidField,
              "TOTP algorithm " + debug_quoted(name) + " is not one of SHA1, SHA256, SHA512");
}

Result<TotpParams> checked_params(crypto::SecretBytes secret, std::optional<std::string_view> algorithm,
                                  std::optional<std::uint64_t> digits, std::optional<std::uint64_t> period) {
  // Designated initialisation leaves algorithm, digits and period at the struct defaults of SHA1,
  // 6 and 30.
  TotpParams params{.secret = std::move(secret)};
  if (algorithm) {
    auto parsed = parse_algorithm(*algorithm);
    if (!parsed) return std::unexpected(parsed.error());
    params.algorithm = *parsed;
  }
  if (digits) {
    // The 64-bit value is checked before narrowing, so digits=4294967302 is refused instead of
    // wrapping to 6 in a 32-bit unsigned.
    if (*digits < min_totp_digits || *digits > max_totp_digits) {
      return fail(ServiceError::InvalidField, text::fill_text("TOTP digits must be from {} to {}, not {}",
                                                              min_totp_digits, max_totp_digits, *digits));
    }
    params.digits = static_cast<unsigned>(*digits);
  }
  if (period) {
    // A zero period is refused because totp_code and totp_seconds_left divide by it.
    if (*period == 0) return fail(ServiceError::InvalidField, "TOTP period must be at least 1 second");
    params.period = *period;
  }
  return params;
}

Result<TotpParams> params_from_uri(std::string_view uri, std::optional<std::string_view> algorithm,
                                   std::optional<std::uint64_t> digits, std::optional<std::uint64_t> period) {
  auto query = split_otpauth(uri);
  if (!query) return std::unexpected(query.error());
  auto secret_text = percent_decode(*query->secret);
  if (!secret_text) return fail(ServiceError::InvalidField, "otpauth URI secret has a malformed %-escape");
  auto secret = decode_secret(*secret_text, "otpauth URI secret is not base32");
  // The decoded text is wiped whether or not base32 decoding succeeded.
  crypto::wipe_contents(*secret_text);
  if (!secret) return std::unexpected(secret.error());
  auto uri_digits = uri_number(query->digits, "otpauth URI digits is not a number");
  if (!uri_digits) return std::unexpected(uri_digits.error());
  auto uri_period = uri_number(query->period, "otpauth URI period is not a number");
  if (!uri_period) return std::unexpected(uri_period.error());
  // A value present in the URI wins even when it is invalid. For example, "digits=0" is taken over
  // the entry's digits and then refused by checked_params.
  return checked_params(std::move(*secret), query->algorithm ? query->algorithm : algorithm,
                        *uri_digits ? *uri_digits : digits, *uri_period ? *uri_period : period);
}

// ---- codes ------------------------------------------------------------------

const EVP_MD* digest_of(TotpAlgorithm algorithm) {
  switch (algorithm) {
    case TotpAlgorithm::Sha1: return EVP_sha1();
    case TotpAlgorithm::Sha256: return EVP_sha256();
    case TotpAlgorithm::Sha512: return EVP_sha512();
  }
  // This is reached only for a value outside the three enumerators.
  std::abort();
}

// RFC 4226 dynamic truncation: 31 bits from the offset the last byte names.
std::uint32_t truncate(std::span<const std::uint8_t> mac) {
  // The offset is 0 to 15, so the reads stop at byte 18, inside even SHA-1's 20-byte MAC. Masking
  // the top bit keeps the result within 31 bits.
  const std::size_t offset = mac.back() & 0x0F;
  return (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) | (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
         (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
}

std::uint64_t power_of_ten(unsigned exponent) {
  std::uint64_t value = 1;
  // The exponent is at most 10, so 10^10 fits easily in 64 bits.
  for (unsigned i = 0; i < exponent; ++i) value *= 10;
  return value;
}

}  // namespace

Result<TotpParams> totp_params(std::string_view secret_text, const std::optional<std::string>& algorithm,
                               std::optional<std::uint8_t> digits, std::optional<std::uint64_t> period) {
  const auto text = trim(secret_text);
  const auto entry_algorithm = algorithm ? std::optional<std::string_view>(*algorithm) : std::nullopt;
  // Digits are widened to 64 bits so that URI values and entry values go through the same range
  // check.
  const auto entry_digits = digits ? std::optional<std::uint64_t>(*digits) : std::nullopt;
  if (starts_with_ignoring_case(text, otpauth_prefix)) {
    return params_from_uri(text, entry_algorithm, entry_digits, period);
  }
  auto secret = decode_secret(text, "totp_secret is not base32 or an otpauth:// URI");
  if (!secret) return std::unexpected(secret.error());
  return checked_params(std::move(*secret), entry_algorithm, entry_digits, period);
}

std::string totp_code(const TotpParams& params, std::uint64_t unix_seconds) {
  assert(!params.secret.empty() && params.period > 0);
  assert(params.digits >= min_totp_digits && params.digits <= max_totp_digits);
  // For example, with t=59 and period 30 the step is 1. The loop fills the counter from its last
  // byte, shifting step right by 8 each time, which gives big-endian 00…01.
  std::uint64_t step = unix_seconds / params.period;
  std::array<std::uint8_t, 8> counter{};
  for (auto it = counter.rbegin(); it != counter.rend(); ++it, step >>= 8) *it = static_cast<std::uint8_t>(step);

  std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
  unsigned mac_size = 0;
  // As for the core's hashes, HMAC fails only when memory runs out.
  if (HMAC(digest_of(params.algorithm), params.secret.data(), static_cast<int>(params.secret.size()), counter.data(),
           counter.size(), mac.data(), &mac_size) == nullptr) {
    std::abort();
  }
  // For example, a truncated value of 1357872921 with 6 digits gives 872921. Since the value is
  // below 10^digits, the padding below never underflows.
  const std::uint64_t value = truncate(std::span(mac.data(), mac_size)) % power_of_ten(params.digits);
  crypto::wipe(mac);

  auto code = std::to_string(value);
  // A value of 42 with 6 digits becomes "000042".
  code.insert(0, params.digits - code.size(), '0');
  return code;
}

std::uint64_t totp_seconds_left(const TotpParams& params, std::uint64_t unix_seconds) {
  assert(params.period > 0);
  // For example, t=59 with period 30 gives 30 - 29 = 1, and t=60 gives 30, so the result lies
  // between 1 and period.
  return params.period - unix_seconds % params.period;
}

}  // namespace vantoro::cli
