#pragma once

#include <string>
#include <string_view>

namespace vantoro::text {

// The text in double quotes with backslash escapes: \" \\ \n \r \t \0, any
// other control or non-printable character as \u{hex}, and each byte that
// is not part of well-formed UTF-8 (possible in paths) as \xhh. The debug
// form of error texts and the quoted form of paths.
[[nodiscard]] std::string debug_quoted(std::string_view text);

}  // namespace vantoro::text
