#pragma once

// The record encoding: positional, little-endian, u64 lengths and counts,
// u32 variant indices, one-byte option tags. Each value kind gives its exact
// size, writes and reads itself in one Codec specialisation
// (value_codecs.hpp); records declare their fields once through
// visit_fields and reuse these for every field:
//
//   template <class V> void visit_fields(V& v, SyncMeta& r) {
//     v("vault_uuid", r.vault_uuid); v("lamport", r.lamport); ...
//   }
//
// A field may carry a third argument, the value the JSON form reads when its
// member is missing; the binary codec ignores it.

#include <cstdint>
#include <span>

#include "record_encoding/value_codecs.hpp"

namespace vantoro::encoding {

template <class T>
[[nodiscard]] std::size_t encoded_size(const T& record) {
  return size_of(record);
}

// Allocates once, at the exact size.
template <class T>
[[nodiscard]] Bytes encode_record(const T& record) {
  Bytes out;
  out.reserve(size_of(record));
  ByteWriter writer(out);
  write(writer, record);
  return out;
}

// Reads one record from the start of `bytes` into `record`, which should
// be as default-constructed (it is left partly read on failure); bytes left
// over are ignored.
template <class T>
[[nodiscard]] std::expected<void, DecodeError> decode_record_into(std::span<const std::uint8_t> bytes, T& record) {
  ByteReader in(bytes);
  read(in, record);
  if (!in.ok()) return std::unexpected(in.error());
  return {};
}

template <class T>
[[nodiscard]] Decoded<T> decode_record(std::span<const std::uint8_t> bytes) {
  T record{};
  if (auto decoded = decode_record_into(bytes, record); !decoded) return std::unexpected(std::move(decoded.error()));
  return record;
}

}  // namespace vantoro::encoding
