#pragma once

// The value forms of a KeePass XML document that are not text: ids and
// times.
//   id    base64 of the 16 bytes
//   time  KDBX 4: base64 of a little-endian int64, seconds since
//         0001-01-01T00:00:00Z; older documents: ISO 8601 text
//         (2024-03-05T14:07:09Z). Written in the KDBX 4 form, to the second.

#include <optional>
#include <string>
#include <string_view>

#include "models/date_time.hpp"
#include "models/uuid.hpp"

namespace vantoro::cli {

[[nodiscard]] std::string keepass_id_text(const Uuid& id);
// Nothing when the text is not base64 of 16 bytes.
[[nodiscard]] std::optional<Uuid> parse_keepass_id(std::string_view text);

[[nodiscard]] std::string keepass_time_text(const DateTime& time);
// Either form; nothing when the text is neither.
[[nodiscard]] std::optional<DateTime> parse_keepass_time(std::string_view text);

}  // namespace vantoro::cli
