/*
 * Converts KeePass ids and times between their XML text forms and the model. Ids are base64 of the
 * 16 raw bytes, and times are base64 of an 8-byte little-endian count of seconds since year 1.
 * Reading also accepts RFC 3339 text for times.
 */
#include "cli/keepass_values.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "cli/base64.hpp"

namespace vantoro::cli {
namespace {

// Seconds from 0001-01-01 to 1970-01-01 in the proleptic Gregorian calendar.
constexpr std::int64_t seconds_before_unix_epoch = 62'135'596'800;

}  // namespace

std::string keepass_id_text(const Uuid& id) {
  return base64_of(std::string_view(reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()));
}

std::optional<Uuid> parse_keepass_id(std::string_view text) {
  const auto bytes = bytes_of_base64(text);
  if (!bytes || bytes->size() != 16) return std::nullopt;
  Uuid id;
  std::memcpy(id.bytes.data(), bytes->data(), id.bytes.size());
  return id;
}

std::string keepass_time_text(const DateTime& time) {
  // Unsigned, so a time beyond the form's range wraps rather than overflows.
  auto seconds = static_cast<std::uint64_t>(time.seconds) + static_cast<std::uint64_t>(seconds_before_unix_epoch);
  // The count is stored little-endian, so big-endian hosts swap it first; Unix time 0 is written
  // as 62,135,596,800.
  if constexpr (std::endian::native == std::endian::big) seconds = std::byteswap(seconds);
  return base64_of(std::string_view(reinterpret_cast<const char*>(&seconds), sizeof seconds));
}

std::optional<DateTime> parse_keepass_time(std::string_view text) {
  // Standard base64 has neither '-' nor ':', so either one marks the text form. Its fractional
  // seconds are dropped.
  if (text.contains('-') || text.contains(':')) {
    const auto time = DateTime::parse_rfc3339(text);
    return time ? std::optional(DateTime{.seconds = time->seconds, .nanos = 0}) : std::nullopt;
  }
  const auto bytes = bytes_of_base64(text);
  if (!bytes || bytes->size() != sizeof(std::uint64_t)) return std::nullopt;
  std::uint64_t seconds = 0;
  std::memcpy(&seconds, bytes->data(), sizeof seconds);
  if constexpr (std::endian::native == std::endian::big) seconds = std::byteswap(seconds);
  // The unsigned subtraction wraps for times before 1970, and the cast back makes them negative:
  // 62,135,596,799 becomes -1.
  seconds -= static_cast<std::uint64_t>(seconds_before_unix_epoch);
  return DateTime{.seconds = static_cast<std::int64_t>(seconds), .nanos = 0};
}

}  // namespace vantoro::cli
