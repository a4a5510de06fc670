#include "text/quote.hpp"

#include <cstdio>

#include "text/utf8.hpp"

namespace vantoro::text {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Characters written as \u{..}: control, format, separator (other than the
// plain space), private-use and non-characters, and the combining marks that
// extend a grapheme.
constexpr CodeRange escaped_ranges[] = {
    {0x00, 0x1F},       {0x7F, 0x9F},       {0xA0, 0xA0},       {0xAD, 0xAD},
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x1680, 0x1680},
    {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x206F},
    {0x20D0, 0x20F0},   {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},
    {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
};

// A linear scan of the table: any code point inside one of its inclusive ranges is escaped.
bool needs_escape(char32_t c) {
  for (const auto& range : escaped_ranges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

void append_code_point_escape(std::string& out, char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
  out += buffer;
}

void append_byte_escape(std::string& out, unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
  out += buffer;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Sequence sequence = first_utf8_sequence(as_bytes(text.substr(pos)));
    // Also taken when the text ends inside a sequence (length 0). Advancing one byte keeps the
    // loop moving, and each leftover byte gets its own \xhh.
    if (!sequence.code_point) {
      append_byte_escape(out, static_cast<unsigned char>(text[pos]));
      ++pos;
      continue;
    }
    switch (const char32_t c = *sequence.code_point) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (needs_escape(c)) {
          append_code_point_escape(out, c);
        } else {
          out.append(text.substr(pos, sequence.length));
        }
    }
    pos += sequence.length;
  }
  out += '"';
  return out;
}

}  // namespace vantoro::text
