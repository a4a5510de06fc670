#pragma once

// The JSON form of a record, read only: an object keyed by the field names of
// the record's visit_fields list, in any order, other members ignored. A
// missing optional member reads as absent, a missing member with a default
// (the third visit argument) as that default; any other missing member fails
// with "missing field `name`". Unit enums are their variant names, data enums
// (std::variant) an object with one member named after the variant, UUIDs
// any standard text form, date-times RFC 3339 text, fixed arrays exactly N
// items, lists and sets arrays, maps objects (value_codecs.hpp, beside each
// kind's binary form).
//
// Every error reads "<description> at line {} column {}", the place being the
// end of the offending value (of the object, for a missing field).

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "record_encoding/codec.hpp"
#include "record_encoding/json_tree.hpp"

namespace vantoro::encoding {

// Parses `bytes` as one JSON value (nothing but whitespace after it) and
// reads the record from it. The error is the reader's message, ending in
// " at line {} column {}".
template <class T>
[[nodiscard]] std::expected<T, std::string> decode_json_record(std::span<const std::uint8_t> bytes) {
  auto tree = JsonTree::parse(bytes);
  if (!tree) return std::unexpected(std::move(tree.error()));
  JsonReader in(*tree);
  T record{};
  read_json(in, tree->root(), record);
  if (!in.ok()) return std::unexpected(in.failure());
  return record;
}

}  // namespace vantoro::encoding
