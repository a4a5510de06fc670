#pragma once

// Base64 (RFC 4648, with padding), as the export documents hold bytes.

#include <optional>
#include <string>
#include <string_view>

namespace vantoro::cli {

[[nodiscard]] std::string base64_of(std::string_view bytes);

// The bytes of padded base64 text; nothing when the text is not that.
// Secret bytes stay in the result: the caller wipes it.
[[nodiscard]] std::optional<std::string> bytes_of_base64(std::string_view text);

}  // namespace vantoro::cli
