#pragma once

// The four entry points of the record encoding and the field visitors that
// records use. Each entry point only dispatches to Codec<T>, which holds
// everything one value kind does (value_codecs.hpp); include codec.hpp or
// json_form.hpp rather than this header.

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "record_encoding/byte_reader.hpp"
#include "record_encoding/json_reader.hpp"

namespace vantoro::encoding {

static_assert(std::endian::native == std::endian::little, "the encoding copies integers as they sit in memory");

using Bytes = std::vector<std::uint8_t>;

// Reservation cap for decoded lists: never more than 1 MiB of elements ahead
// of the bytes that really hold them.
inline constexpr std::size_t max_reserve_bytes = 1u << 20;

// ---- what a type is -------------------------------------------------------

struct FieldCounter;  // forward, for the record concept

template <class T>
concept Record = requires(T& record, FieldCounter& v) { visit_fields(v, record); };

// A stored enum without data declares its variant names (the JSON form and
// the count of variants) with an ADL function: enum_names(EntryType{}).
template <class T>
concept NamedEnum = std::is_enum_v<T> && requires(T value) { enum_names(value); };

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsSet : std::false_type {};
template <class K, class... R> struct IsSet<std::set<K, R...>> : std::true_type {};
template <class K, class... R> struct IsSet<std::unordered_set<K, R...>> : std::true_type {};
// Fixed-size arrays (hashes, checksums, histograms) carry no length.
template <class T> struct IsArray : std::false_type {};
template <class E, std::size_t N> struct IsArray<std::array<E, N>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V, class... R> struct IsMap<std::map<K, V, R...>> : std::true_type {};
template <class K, class V, class... R> struct IsMap<std::unordered_map<K, V, R...>> : std::true_type {};

// Lists and sets: a count, then the elements.
template <class T>
concept Sequence = IsVector<T>::value || IsSet<T>::value;
template <class T>
concept Map = IsMap<T>::value;

// ---- entry points ----------------------------------------------------------

// One specialisation per value kind, each with
//   static std::size_t size(const T&);                   exact encoded size
//   static void write(ByteWriter&, const T&);
//   static void read(ByteReader&, T&);                   runs only while the reader is ok
//   static void skip(ByteReader&);                       moves past a value unread
//   static void read_json(JsonReader&, const JsonNode&, T&);
// The primary template is the record kind (value_codecs.hpp).
template <class T> struct Codec;

class ByteWriter;

template <class T>
std::size_t size_of(const T& value) {
  return Codec<T>::size(value);
}

template <class T>
void write(ByteWriter& out, const T& value) {
  Codec<T>::write(out, value);
}

template <class T>
void read(ByteReader& in, T& value) {
  if (in.ok()) Codec<T>::read(in, value);
}

// Moves past one encoded value without decoding it. Only what its length
// depends on is checked (counts, lengths, option tags, variant indexes): a
// value skipped may still fail to read.
template <class T>
void skip(ByteReader& in) {
  if (in.ok()) Codec<T>::skip(in);
}

template <class T>
void read_json(JsonReader& in, const JsonNode& node, T& value) {
  if (in.ok()) Codec<T>::read_json(in, node, value);
}

// ---- field visitors --------------------------------------------------------

struct FieldCounter {
  std::size_t total = 0;
  template <class F, class... D> void operator()(std::string_view, const F& field, const D&...) { total += size_of(field); }
};

// Appends into a buffer whose capacity was reserved from size_of. With a
// drain, the buffer is handed to it and emptied whenever it holds
// `drain_at` bytes or more, so that a large record is streamed, not held
// whole, and before a value that would not fit, so that the buffer never
// moves while it holds bytes the drain has not had (a sealing drain leaves
// no plaintext in freed memory); the caller drains what is left at the end.
class ByteWriter {
 public:
  using Drain = std::function<void(Bytes&)>;

  explicit ByteWriter(Bytes& out) : out_(out) {}
  ByteWriter(Bytes& out, const Drain& drain, std::size_t drain_at) : out_(out), drain_(&drain), drain_at_(drain_at) {}
  void put(const void* data, std::size_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (drain_ != nullptr && !out_.empty() && n > out_.capacity() - out_.size()) {
      (*drain_)(out_);
      out_.clear();
    }
    out_.insert(out_.end(), bytes, bytes + n);
    if (drain_ != nullptr && out_.size() >= drain_at_) {
      (*drain_)(out_);
      out_.clear();
    }
  }
  void put_u64(std::uint64_t n) { put(&n, sizeof n); }
  template <class F, class... D> void operator()(std::string_view, const F& field, const D&...) { write(*this, field); }

 private:
  Bytes& out_;
  const Drain* drain_ = nullptr;
  std::size_t drain_at_ = 0;
};

struct FieldReader {
  ByteReader& in;
  template <class F, class... D> void operator()(std::string_view, F& field, const D&...) { read(in, field); }
};

struct FieldSkipper {
  ByteReader& in;
  template <class F, class... D> void operator()(std::string_view, F&, const D&...) { skip<F>(in); }
};

}  // namespace vantoro::encoding
