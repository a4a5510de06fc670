#pragma once

// What each value kind is in the record encoding and in the JSON form: one
// Codec specialisation per kind, its size, writer, reader and JSON reader
// side by side. Adding a kind means adding one block here.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "models/date_time.hpp"
#include "models/heap_optional.hpp"
#include "models/uuid.hpp"
#include "record_encoding/codec_dispatch.hpp"

namespace vantoro::encoding {

void read_variant_index(ByteReader& in, std::uint32_t count, std::uint32_t& index);
// An optional value's tag byte: whether a value follows; false after a
// failure.
bool read_option_tag(ByteReader& in);
// A length-prefixed UTF-8 text, as a view into the input (empty after a
// failure).
std::string_view read_text_view(ByteReader& in);
// Moves past a length-prefixed text or byte string.
inline void skip_sized(ByteReader& in) {
  std::uint64_t length = 0;
  read(in, length);
  (void)in.take_sized(length);
}
// "u8" ... "i64", as the JSON errors name integer types.
template <Integer T>
constexpr std::string_view integer_name() {
  constexpr std::string_view names[2][4] = {{"u8", "u16", "u32", "u64"}, {"i8", "i16", "i32", "i64"}};
  return names[std::is_signed_v<T>][std::bit_width(sizeof(T)) - 1];
}

// ---- bool: one byte, 0 or 1 ----------------------------------------------

template <>
struct Codec<bool> {
  static std::size_t size(bool) { return 1; }
  static void write(ByteWriter& out, bool value) {
    const std::uint8_t byte = value ? 1 : 0;
    out.put(&byte, 1);
  }
  static void read(ByteReader& in, bool& value) {
    auto bytes = in.take_fixed(1);
    if (bytes.empty()) return;
    if (bytes[0] > 1) return in.fail("invalid u8 while decoding bool, expected 0 or 1, found " + std::to_string(bytes[0]));
    value = bytes[0] == 1;
  }
  static void skip(ByteReader& in) { (void)in.take_fixed(1); }
  static void read_json(JsonReader& in, const JsonNode& node, bool& value) {
    if (auto* flag = std::get_if<bool>(&node.value)) return void(value = *flag);
    in.invalid_type(node, "a boolean");
  }
};

// ---- integers and floats: their bytes as they sit in memory --------------

template <class T>
struct FixedWidthCodec {
  static std::size_t size(const T&) { return sizeof(T); }
  static void write(ByteWriter& out, const T& value) { out.put(&value, sizeof value); }
  static void read(ByteReader& in, T& value) {
    auto bytes = in.take_fixed(sizeof(T));
    if (!bytes.empty()) std::memcpy(&value, bytes.data(), sizeof(T));
  }
  static void skip(ByteReader& in) { (void)in.take_fixed(sizeof(T)); }
};

template <Integer T>
struct Codec<T> : FixedWidthCodec<T> {
  static void read_json(JsonReader& in, const JsonNode& node, T& value) {
    auto fits = [&](auto number) {
      if (!std::in_range<T>(number)) return in.invalid_value(node, integer_name<T>());
      value = static_cast<T>(number);
    };
    if (auto* number = std::get_if<std::uint64_t>(&node.value)) return fits(*number);
    if (auto* number = std::get_if<std::int64_t>(&node.value)) return fits(*number);
    in.invalid_type(node, integer_name<T>());
  }
};

template <std::floating_point T>
struct Codec<T> : FixedWidthCodec<T> {
  static void read_json(JsonReader& in, const JsonNode& node, T& value) {
    constexpr std::string_view name = sizeof(T) == 4 ? "f32" : "f64";
    if (auto* number = std::get_if<double>(&node.value)) {
      // A double beyond the float's range has no float value to become.
      if (std::abs(*number) > std::numeric_limits<T>::max()) return in.invalid_value(node, name);
      return void(value = static_cast<T>(*number));
    }
    if (auto* number = std::get_if<std::uint64_t>(&node.value)) return void(value = static_cast<T>(*number));
    if (auto* number = std::get_if<std::int64_t>(&node.value)) return void(value = static_cast<T>(*number));
    in.invalid_type(node, name);
  }
};

// ---- text: u64 byte length, then UTF-8 ------------------------------------

template <>
struct Codec<std::string> {
  static std::size_t size(const std::string& value) { return 8 + value.size(); }
  static void write(ByteWriter& out, const std::string& value) {
    out.put_u64(value.size());
    out.put(value.data(), value.size());
  }
  // Straight into the field: a temporary would leave a copy of a short
  // text in its inline buffer.
  static void read(ByteReader& in, std::string& value) { value.assign(read_text_view(in)); }
  static void skip(ByteReader& in) { skip_sized(in); }
  static void read_json(JsonReader& in, const JsonNode& node, std::string& value) {
    if (auto* text = in.text(node, "a string")) value = *text;
  }
};

// ---- UUID: a byte string of its 16 bytes; JSON: any standard text form ----

template <>
struct Codec<Uuid> {
  static constexpr std::uint64_t length = 16;

  static std::size_t size(const Uuid&) { return 8 + length; }
  static void write(ByteWriter& out, const Uuid& value) {
    out.put_u64(length);
    out.put(value.bytes.data(), length);
  }
  static void read(ByteReader& in, Uuid& value) {
    std::uint64_t found = 0;
    encoding::read(in, found);
    auto bytes = in.take_sized(found);
    if (!in.ok()) return;
    if (found != length) return in.fail("UUID parsing failed: invalid length: expected 16 bytes, found " + std::to_string(found));
    std::memcpy(value.bytes.data(), bytes.data(), length);
  }
  static void skip(ByteReader& in) { skip_sized(in); }
  static void read_json(JsonReader& in, const JsonNode& node, Uuid& value) {
    auto* text = in.text(node, "a UUID string");
    if (!text) return;
    if (auto id = Uuid::parse(*text)) return void(value = *id);
    in.invalid_value(node, "a UUID");
  }
};

// ---- date-time: RFC 3339 text ----------------------------------------------

template <>
struct Codec<DateTime> {
  static std::size_t size(const DateTime& value) { return 8 + value.rfc3339_size(); }
  static void write(ByteWriter& out, const DateTime& value) {
    const auto text = value.rfc3339();
    out.put_u64(text.size);
    out.put(text.chars.data(), text.size);
  }
  static void read(ByteReader& in, DateTime& value) {
    const std::string_view text = read_text_view(in);
    if (!in.ok()) return;
    auto parsed = DateTime::parse_rfc3339(text);
    if (!parsed) return in.fail(parsed.error());
    value = *parsed;
  }
  static void skip(ByteReader& in) { skip_sized(in); }
  static void read_json(JsonReader& in, const JsonNode& node, DateTime& value) {
    auto* text = in.text(node, "an RFC 3339 date-time string");
    if (!text) return;
    auto parsed = DateTime::parse_rfc3339(*text);
    if (!parsed) return in.fail(parsed.error(), node.end);
    value = *parsed;
  }
};

// ---- lists and sets: u64 count, then the elements; JSON: an array ---------

// Room for `count` elements, but never more than max_reserve_bytes of them
// before they have been read.
template <class E>
std::size_t reservation(std::uint64_t count) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, max_reserve_bytes / sizeof(E)));
}

template <Sequence T>
void read_json_sequence(JsonReader& in, const JsonNode& node, T& value) {
  const auto* items = std::get_if<JsonArray>(&node.value);
  if (!items) return in.invalid_type(node, "a sequence");
  value.clear();
  for (std::size_t item : *items) {
    typename T::value_type element{};
    encoding::read_json(in, in.node(item), element);
    if (in.ok()) value.insert(value.end(), std::move(element));
  }
}

template <Sequence T>
struct Codec<T> {
  using E = typename T::value_type;

  static std::size_t size(const T& value) {
    std::size_t total = 8;
    for (const auto& element : value) total += size_of(element);
    return total;
  }
  static void write(ByteWriter& out, const T& value) {
    out.put_u64(value.size());
    for (const auto& element : value) encoding::write(out, element);
  }
  static void read(ByteReader& in, T& value) {
    std::uint64_t count = 0;
    encoding::read(in, count);
    if (!in.ok()) return;
    value.clear();
    if constexpr (requires { value.reserve(0); }) value.reserve(reservation<E>(count));
    for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
      E element{};
      encoding::read(in, element);
      if (in.ok()) value.insert(value.end(), std::move(element));
    }
  }
  static void skip(ByteReader& in) {
    std::uint64_t count = 0;
    encoding::read(in, count);
    for (std::uint64_t i = 0; i < count && in.ok(); ++i) encoding::skip<E>(in);
  }
  static void read_json(JsonReader& in, const JsonNode& node, T& value) { read_json_sequence(in, node, value); }
};

// ---- byte string: a list of bytes, copied as one block --------------------

template <>
struct Codec<Bytes> {
  static std::size_t size(const Bytes& value) { return 8 + value.size(); }
  static void write(ByteWriter& out, const Bytes& value) {
    out.put_u64(value.size());
    out.put(value.data(), value.size());
  }
  static void read(ByteReader& in, Bytes& value) {
    std::uint64_t count = 0;
    encoding::read(in, count);
    if (!in.ok()) return;
    auto bytes = in.take_sized(count);
    value.assign(bytes.begin(), bytes.end());
  }
  static void skip(ByteReader& in) { skip_sized(in); }
  static void read_json(JsonReader& in, const JsonNode& node, Bytes& value) { read_json_sequence(in, node, value); }
};

// ---- fixed-size array (hashes, checksums, histograms): N elements, no count

template <class E, std::size_t N>
struct Codec<std::array<E, N>> {
  using T = std::array<E, N>;
  static constexpr bool bytes = std::same_as<E, std::uint8_t>;

  static std::size_t size(const T& value) {
    if constexpr (bytes) return N;
    std::size_t total = 0;
    for (const auto& element : value) total += size_of(element);
    return total;
  }
  static void write(ByteWriter& out, const T& value) {
    if constexpr (bytes) {
      out.put(value.data(), N);
    } else {
      for (const auto& element : value) encoding::write(out, element);
    }
  }
  static void read(ByteReader& in, T& value) {
    if constexpr (bytes) {
      auto taken = in.take_fixed(N);
      if (!taken.empty()) std::memcpy(value.data(), taken.data(), N);
    } else {
      for (auto& element : value) encoding::read(in, element);
    }
  }
  static void skip(ByteReader& in) {
    if constexpr (bytes) {
      (void)in.take_fixed(N);
    } else {
      for (std::size_t i = 0; i < N; ++i) encoding::skip<E>(in);
    }
  }
  static void read_json(JsonReader& in, const JsonNode& node, T& value) {
    const auto* items = std::get_if<JsonArray>(&node.value);
    if (!items) return in.invalid_type(node, "a sequence");
    if (items->size() != N) {
      return in.fail("invalid length " + std::to_string(items->size()) + ", expected an array of length " +
                         std::to_string(N), node.end);
    }
    for (std::size_t i = 0; i < N; ++i) encoding::read_json(in, in.node((*items)[i]), value[i]);
  }
};

// ---- enum without data: u32 variant index; JSON: the variant's name -------

template <NamedEnum T>
struct Codec<T> {
  static std::size_t size(const T&) { return 4; }
  static void write(ByteWriter& out, const T& value) { encoding::write(out, static_cast<std::uint32_t>(value)); }
  static void read(ByteReader& in, T& value) {
    std::uint32_t index = 0;
    read_variant_index(in, static_cast<std::uint32_t>(enum_names(T{}).size()), index);
    value = static_cast<T>(index);
  }
  static void skip(ByteReader& in) { (void)in.take_fixed(4); }
  static void read_json(JsonReader& in, const JsonNode& node, T& value) {
    auto* text = in.text(node, "a variant name");
    if (!text) return;
    const auto& names = enum_names(T{});
    const auto index = static_cast<std::size_t>(std::ranges::find(names, *text) - names.begin());
    if (index == names.size()) return in.unknown_variant(*text, names, node.end);
    value = static_cast<T>(index);
  }
};

// ---- optional value: tag byte 0, or tag byte 1 and the value; JSON: null --

template <class T>
struct OptionalCodec {
  static std::size_t size(const T& value) { return 1 + (value ? size_of(*value) : 0); }
  static void write(ByteWriter& out, const T& value) {
    encoding::write(out, value.has_value());
    if (value) encoding::write(out, *value);
  }
  static void read(ByteReader& in, T& value) {
    const bool present = read_option_tag(in);
    if (!in.ok()) return;
    if (present) {
      encoding::read(in, value.emplace());
    } else {
      value.reset();
    }
  }
  static void skip(ByteReader& in) {
    if (read_option_tag(in)) encoding::skip<std::remove_cvref_t<decltype(*std::declval<T&>())>>(in);
  }
  static void read_json(JsonReader& in, const JsonNode& node, T& value) {
    if (std::holds_alternative<std::nullptr_t>(node.value)) return value.reset();
    encoding::read_json(in, node, value.emplace());
  }
};

template <class V>
struct Codec<std::optional<V>> : OptionalCodec<std::optional<V>> {};
template <class V>
struct Codec<HeapOptional<V>> : OptionalCodec<HeapOptional<V>> {};

// ---- map: u64 count, then key, value, ...; JSON: an object ----------------
// Ordered maps write their entries in key order, hash maps in their own
// iteration order; readers take any order and the later of two equal keys.

// JSON member names are the keys; integer keys are written as decimal text.
template <class K>
void read_json_key(JsonReader& in, const JsonMember& member, K& key) {
  const JsonNode name{member.name_end, member.name};
  if constexpr (Integer<K>) {
    const char* last = member.name.data() + member.name.size();
    auto [end, error] = std::from_chars(member.name.data(), last, key);
    if (error != std::errc{} || end != last) in.invalid_value(name, integer_name<K>());
  } else {
    encoding::read_json(in, name, key);
  }
}

// Every map kind; a map with a reader of its own (the index's rows) takes
// the rest from here.
template <Map T>
struct MapCodec {
  static std::size_t size(const T& value) {
    std::size_t total = 8;
    for (const auto& [key, mapped] : value) total += size_of(key) + size_of(mapped);
    return total;
  }
  static void write(ByteWriter& out, const T& value) {
    out.put_u64(value.size());
    for (const auto& [key, mapped] : value) {
      encoding::write(out, key);
      encoding::write(out, mapped);
    }
  }
  static void read(ByteReader& in, T& value) {
    std::uint64_t count = 0;
    encoding::read(in, count);
    value.clear();
    for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
      typename T::key_type key{};
      typename T::mapped_type mapped{};
      encoding::read(in, key);
      encoding::read(in, mapped);
      // A repeated key: the later wins. Keys written in order (as ordered maps
      // write them) each go in at the end without a search.
      if (in.ok()) value.insert_or_assign(value.end(), std::move(key), std::move(mapped));
    }
  }
  static void skip(ByteReader& in) {
    std::uint64_t count = 0;
    encoding::read(in, count);
    for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
      encoding::skip<typename T::key_type>(in);
      encoding::skip<typename T::mapped_type>(in);
    }
  }
  static void read_json(JsonReader& in, const JsonNode& node, T& value) {
    const auto* members = std::get_if<JsonObject>(&node.value);
    if (!members) return in.invalid_type(node, "a map");
    value.clear();
    for (const auto& member : *members) {
      typename T::key_type key{};
      typename T::mapped_type mapped{};
      read_json_key(in, member, key);
      encoding::read_json(in, in.node(member.value), mapped);
      if (in.ok()) value.insert_or_assign(std::move(key), std::move(mapped));  // a repeated key: the later wins
    }
  }
};

template <Map T>
struct Codec<T> : MapCodec<T> {};

// ---- enum with data (std::variant): u32 variant index, then the variant ---
// JSON: {"VariantName": {fields...}}, the names from each alternative's
// variant_name.

template <class... A>
struct Codec<std::variant<A...>> {
  using T = std::variant<A...>;

  static std::size_t size(const T& value) {
    return 4 + std::visit([](const auto& alternative) { return size_of(alternative); }, value);
  }
  static void write(ByteWriter& out, const T& value) {
    encoding::write(out, static_cast<std::uint32_t>(value.index()));
    std::visit([&](const auto& alternative) { encoding::write(out, alternative); }, value);
  }
  static void read(ByteReader& in, T& value) {
    std::uint32_t index = 0;
    read_variant_index(in, sizeof...(A), index);
    if (in.ok()) read_alternative(index, value, std::index_sequence_for<A...>{}, [&](auto& v) { encoding::read(in, v); });
  }
  static void skip(ByteReader& in) {
    std::uint32_t index = 0;
    read_variant_index(in, sizeof...(A), index);
    if (in.ok()) skip_alternative(index, in, std::index_sequence_for<A...>{});
  }
  static void read_json(JsonReader& in, const JsonNode& node, T& value) {
    static constexpr std::array<std::string_view, sizeof...(A)> names{A::variant_name...};
    const auto* members = std::get_if<JsonObject>(&node.value);
    if (!members) return in.invalid_type(node, "a map with a single key");
    if (members->size() != 1) {
      return in.fail("invalid length " + std::to_string(members->size()) + ", expected a map with a single key", node.end);
    }
    const JsonMember& member = members->front();
    const auto index = static_cast<std::size_t>(std::ranges::find(names, member.name) - names.begin());
    if (index == names.size()) return in.unknown_variant(member.name, names, member.name_end);
    read_alternative(index, value, std::index_sequence_for<A...>{},
                     [&](auto& v) { encoding::read_json(in, in.node(member.value), v); });
  }

 private:
  // Makes alternative `index` the held one and reads it with `read_one`.
  template <std::size_t... I, class F>
  static void read_alternative(std::size_t index, T& value, std::index_sequence<I...>, F read_one) {
    ((index == I ? read_one(value.template emplace<I>()) : void()), ...);
  }
  template <std::size_t... I>
  static void skip_alternative(std::size_t index, ByteReader& in, std::index_sequence<I...>) {
    ((index == I ? encoding::skip<A>(in) : void()), ...);
  }
};

// ---- record: its fields in declared order; JSON: an object of them --------

// Reads the members that name a field, in the order they appear; a field's
// second member fails with "duplicate field `name`".
struct JsonMemberReader {
  JsonReader& in;
  const JsonMember& member;
  std::vector<std::string_view>& seen;

  template <class F, class... D>
  void operator()(std::string_view name, F& field, const D&...) {
    if (!in.ok() || name != member.name) return;
    if (std::ranges::find(seen, name) != seen.end()) return in.fail("duplicate field `" + std::string(name) + "`", member.name_end);
    seen.push_back(name);
    encoding::read_json(in, in.node(member.value), field);
  }
};

// Settles the fields that had no member: absent, their default, or an error
// at the end of the object.
struct JsonMissingFields {
  JsonReader& in;
  const JsonNode& object;
  const std::vector<std::string_view>& seen;

  [[nodiscard]] bool missing(std::string_view name) const { return in.ok() && std::ranges::find(seen, name) == seen.end(); }

  template <class F>
  void operator()(std::string_view name, F& field) {
    if (!missing(name)) return;
    if constexpr (IsOptional<F>::value) {
      field.reset();
    } else {
      in.fail("missing field `" + std::string(name) + "`", object.end);
    }
  }
  template <class F, class D>
  void operator()(std::string_view name, F& field, const D& fallback) {
    if (missing(name)) field = fallback;
  }
};

// Visitors only read the fields when counting and writing.
template <class T>
struct Codec {
  static_assert(Record<T>, "no encoding for this type");

  static std::size_t size(const T& value) {
    FieldCounter counter;
    visit_fields(counter, const_cast<T&>(value));
    return counter.total;
  }
  static void write(ByteWriter& out, const T& value) { visit_fields(out, const_cast<T&>(value)); }
  static void read(ByteReader& in, T& value) {
    FieldReader reader{in};
    visit_fields(reader, value);
  }
  // The fields are visited for their types only.
  static void skip(ByteReader& in) {
    T unread{};
    FieldSkipper skipper{in};
    visit_fields(skipper, unread);
  }
  static void read_json(JsonReader& in, const JsonNode& node, T& value) {
    const auto* members = std::get_if<JsonObject>(&node.value);
    if (!members) return in.invalid_type(node, "a map");
    std::vector<std::string_view> seen;
    for (const auto& member : *members) {
      JsonMemberReader reader{in, member, seen};
      visit_fields(reader, value);
    }
    JsonMissingFields settle{in, node, seen};
    visit_fields(settle, value);
  }
};

}  // namespace vantoro::encoding
