/*
 * Tests TOTP code generation and parameter parsing. totp_code and totp_seconds_left are checked at
 * fixed times against tables of expected codes and counts. totp_params is checked against tables
 * of accepted and refused inputs. params_of builds TotpParams straight from a plain seed, so the
 * code tests skip parsing, and secret_text turns a parsed secret back into text to compare. The
 * parse tests pass the text together with optional entry-level algorithm, digits and period,
 * showing which source wins and which defaults fill the gaps.
 */
#include "cli/totp.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "crypto/secret.hpp"
#include "text/utf8.hpp"

namespace vantoro::cli {
namespace {

using text::as_bytes;

// The seed's raw bytes become the secret with no base32 decoding; period defaults to 30, the step
// most rows use.
TotpParams params_of(std::string_view seed, TotpAlgorithm algorithm, unsigned digits, std::uint64_t period = 30) {
  return TotpParams{.secret = crypto::SecretBytes(as_bytes(seed)), .algorithm = algorithm, .digits = digits,
                    .period = period};
}

// Views the secret's bytes as chars, so a decoded secret can be compared with a plain string such
// as "abc".
std::string secret_text(const TotpParams& params) {
  return {reinterpret_cast<const char*>(params.secret.data()), params.secret.size()};
}

// RFC 6238 Appendix B: each algorithm keyed with its own seed, 8 digits,
// 30-second steps.
TEST(TotpCode, MatchesRfc6238AppendixB) {
  // One seed per algorithm, of 20, 32 and 64 characters, each matching its own column of expected
  // codes.
  constexpr std::string_view sha1_seed = "12345678901234567890";
  constexpr std::string_view sha256_seed = "12345678901234567890123456789012";
  constexpr std::string_view sha512_seed = "1234567890123456789012345678901234567890123456789012345678901234";
  struct Vector {
    std::uint64_t time;
    const char* sha1;
    const char* sha256;
    const char* sha512;
  };
  // At period 30 these times fall into steps 1, 37037036, 37037037, 41152263, 66666666 and
  // 666666666. The last time exceeds 32 bits, so it needs the 64-bit time, and "07081804" shows
  // that codes are zero-padded to the digit count.
  const Vector vectors[] = {
      {59, "94287082", "46119246", "90693936"},
      {1111111109, "07081804", "68084774", "25091201"},
      {1111111111, "14050471", "67062674", "99943326"},
      {1234567890, "89005924", "91819424", "93441116"},
      {2000000000, "69279037", "90698825", "38618901"},
      {20000000000, "65353130", "77737706", "47863826"},
  };
  const auto sha1 = params_of(sha1_seed, TotpAlgorithm::Sha1, 8);
  const auto sha256 = params_of(sha256_seed, TotpAlgorithm::Sha256, 8);
  const auto sha512 = params_of(sha512_seed, TotpAlgorithm::Sha512, 8);
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.time);
    EXPECT_EQ(totp_code(sha1, v.time), v.sha1);
    EXPECT_EQ(totp_code(sha256, v.time), v.sha256);
    EXPECT_EQ(totp_code(sha512, v.time), v.sha512);
  }
}

// RFC 4226 Appendix D's six-digit HOTP values, met at counter * period.
TEST(TotpCode, MatchesRfc4226AtSixDigitsAndAnyPeriod) {
  // With period 45, counter c covers times c*45 through c*45+44, so both ends of each step must
  // give the same code: counter 9 at times 405 and 449.
  const auto params = params_of("12345678901234567890", TotpAlgorithm::Sha1, 6, 45);
  const std::pair<std::uint64_t, const char*> vectors[] = {{0, "755224"}, {1, "287082"}, {9, "520489"}};
  for (const auto& [counter, code] : vectors) {
    EXPECT_EQ(totp_code(params, counter * 45), code);
    EXPECT_EQ(totp_code(params, counter * 45 + 44), code);
  }
}

TEST(TotpCode, SecondsLeftCountDownToTheNextStep) {
  const auto params = params_of("12345678901234567890", TotpAlgorithm::Sha1, 6, 30);
  // The result is the period minus time mod period, so it is never 0. Time 30 gives 30, not 0.
  // 1111111109 mod 30 is 29, giving 1; mod 60 it is also 29, giving 31.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 30}, {1, 29}, {29, 1}, {30, 30}, {1111111109, 1}};
  for (const auto& [time, left] : cases) EXPECT_EQ(totp_seconds_left(params, time), left) << time;
  EXPECT_EQ(totp_seconds_left(params_of("x", TotpAlgorithm::Sha1, 6, 60), 1111111109), 31U);
}

// text is what the user supplies; algorithm, digits and period are entry-level values that may be
// absent; the expected_* fields hold the parsed result.
struct ParseCase {
  const char* name;
  std::string_view text;
  std::optional<std::string> algorithm;
  std::optional<std::uint8_t> digits;
  std::optional<std::uint64_t> period;
  std::string_view secret;
  TotpAlgorithm expected_algorithm;
  unsigned expected_digits;
  std::uint64_t expected_period;
};

TEST(TotpParams, ReadsBase32AndOtpauthUris) {
  using enum TotpAlgorithm;
  // Base32 is read case-insensitively, with spaces ignored and padding optional. Entry fields
  // apply to plain base32. URI query values override entry fields, which fill only what the URI
  // leaves out. Scheme, keys and values ignore case, percent escapes decode, surrounding
  // whitespace is trimmed, and a label or fragment may be absent or present.
  const ParseCase cases[] = {
      {"base32", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", {}, {}, {}, "12345678901234567890", Sha1, 6, 30},
      {"lower case, spaces", "gezd gnbv gy3t qojq gezd gnbv gy3t qojq", {}, {}, {}, "12345678901234567890", Sha1, 6,
       30},
      {"padding", "MFRGG===", {}, {}, {}, "abc", Sha1, 6, 30},
      {"unpadded", "MZXW6", {}, {}, {}, "foo", Sha1, 6, 30},
      {"entry fields", "MFRGG", "sha256", 8, 60, "abc", Sha256, 8, 60},
      {"digit bounds low", "MFRGG", "SHA512", 6, 1, "abc", Sha512, 6, 1},
      {"digit bounds high", "MFRGG", {}, 10, {}, "abc", Sha1, 10, 30},
      {"uri overrides entry",
       "otpauth://totp/Example:alice@example.com?secret=MFRGG&issuer=Example&algorithm=SHA512&digits=8&period=60",
       "SHA1", 6, 30, "abc", Sha512, 8, 60},
      {"uri falls back on entry", "otpauth://totp/x?secret=MFRGG", "SHA256", 7, 45, "abc", Sha256, 7, 45},
      {"uri escapes and case", "  OTPAUTH://TOTP/x?Secret=mfrgg%3D%3D%3D&ALGORITHM=sha256\n", {}, {}, {}, "abc",
       Sha256, 6, 30},
      {"uri without label", "otpauth://totp?secret=MZXW6#fragment", {}, {}, {}, "foo", Sha1, 6, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = totp_params(c.text, c.algorithm, c.digits, c.period);
    ASSERT_TRUE(params) << params.error().display();
    EXPECT_EQ(secret_text(*params), c.secret);
    EXPECT_EQ(params->algorithm, c.expected_algorithm);
    EXPECT_EQ(params->digits, c.expected_digits);
    EXPECT_EQ(params->period, c.expected_period);
  }
}

struct BadCase {
  std::string_view text;
  std::optional<std::string> algorithm;
  std::optional<std::uint8_t> digits;
  std::optional<std::uint64_t> period;
  // Matched as a substring of the error text.
  std::string_view says;  // a word the message must hold
};

TEST(TotpParams, RefusesBadInputSayingWhatIsWrong) {
  // "M" counts as empty because one base32 character holds only 5 bits, less than a byte, and "1"
  // lies outside the base32 alphabet. A period of 99999999999999999999 exceeds 2^64-1. Rows that
  // also pass entry values show that a bad URI value is refused even when the entry value is
  // valid.
  const BadCase cases[] = {
      {"MFRGG!", {}, {}, {}, "base32"},
      {"MFRG1", {}, {}, {}, "base32"},
      {"https://example.com/?secret=MFRGG", {}, {}, {}, "base32"},
      {"", {}, {}, {}, "empty"},
      {" == ", {}, {}, {}, "empty"},
      {"M", {}, {}, {}, "empty"},
      {"MFRGG", "MD5", {}, {}, "algorithm"},
      {"MFRGG", "", {}, {}, "algorithm"},
      {"MFRGG", {}, 0, {}, "digits"},
      {"MFRGG", {}, 5, {}, "digits"},
      {"MFRGG", {}, 11, {}, "digits"},
      {"MFRGG", {}, {}, 0, "period"},
      {"otpauth://hotp/x?secret=MFRGG&counter=1", {}, {}, {}, "totp"},
      {"otpauth://totp/x?issuer=MFRGG", {}, {}, {}, "no secret"},
      {"otpauth://totp/x", {}, {}, {}, "no secret"},
      {"otpauth://totp/x?secret=", {}, {}, {}, "empty"},
      {"otpauth://totp/x?secret=MFRG!", {}, {}, {}, "base32"},
      {"otpauth://totp/x?secret=MFRGG%3", {}, {}, {}, "escape"},
      {"otpauth://totp/x?secret=MFRGG%zz", {}, {}, {}, "escape"},
      {"otpauth://totp/x?secret=MFRGG&secret=MZXW6", {}, {}, {}, "repeats"},
      {"otpauth://totp/x?secret=MFRGG&algorithm=SHA3", {}, {}, {}, "algorithm"},
      {"otpauth://totp/x?secret=MFRGG&digits=eight", {}, {}, {}, "digits"},
      {"otpauth://totp/x?secret=MFRGG&digits=-6", {}, {}, {}, "digits"},
      {"otpauth://totp/x?secret=MFRGG&digits=12", {}, 6, {}, "digits"},
      {"otpauth://totp/x?secret=MFRGG&period=0", {}, {}, 30, "period"},
      {"otpauth://totp/x?secret=MFRGG&period=99999999999999999999", {}, {}, {}, "period"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto params = totp_params(c.text, c.algorithm, c.digits, c.period);
    ASSERT_FALSE(params);
    EXPECT_TRUE(params.error().is(ServiceError::InvalidField)) << params.error().debug();
    EXPECT_NE(params.error().text().find(c.says), std::string::npos) << params.error().text();
    // No error text may quote the secret; MFRG is the start of most secrets in this table.
    EXPECT_EQ(params.error().text().find("MFRG"), std::string::npos) << "the secret is never quoted";
  }
}

}  // namespace
}  // namespace vantoro::cli
