#pragma once

// Small records of every value kind, shared by the codec tests and the record
// decoding fuzz target. Plain and Timed split the kinds for the fuzz target:
// Plain's encoding is canonical (one byte string per value), Timed holds the
// date-times and the map, which have several encodings per value.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/date_time.hpp"
#include "models/uuid.hpp"

namespace vantoro::testing {

// The UUID 00 01 02 ... 0f with its first byte replaced.
inline Uuid uuid_with_first_byte(std::uint8_t first) {
  Uuid id;
  for (std::uint8_t i = 0; i < 16; ++i) id.bytes[i] = i;
  id.bytes[0] = first;
  return id;
}

enum class Color : std::uint32_t { Red, Green, Blue };
inline constexpr std::array<std::string_view, 3> color_names{"Red", "Green", "Blue"};
constexpr const auto& enum_names(Color) { return color_names; }

struct Circle {
  static constexpr std::string_view variant_name = "Circle";
  std::uint32_t radius = 0;
  std::optional<std::string> label;
  bool operator==(const Circle&) const = default;
};
template <class V> void visit_fields(V& v, Circle& r) {
  v("radius", r.radius);
  v("label", r.label);
}

struct Square {
  static constexpr std::string_view variant_name = "Square";
  std::uint16_t side = 0;
  bool operator==(const Square&) const = default;
};
template <class V> void visit_fields(V& v, Square& r) { v("side", r.side); }

using Shape = std::variant<Circle, Square>;

// A record with every kind of field; `tags` and `flag` have JSON defaults.
struct Sample {
  Uuid id;
  Color color = Color::Red;
  std::string title;
  Shape shape;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  bool flag = false;
  DateTime when;
  std::optional<DateTime> seen;
  std::array<std::uint8_t, 4> digest{};
  std::vector<std::uint8_t> blob;
  std::map<Uuid, std::uint32_t> counts;
  float ratio = 0;
  std::int16_t delta = 0;
  bool operator==(const Sample&) const = default;
};
template <class V> void visit_fields(V& v, Sample& r) {
  v("id", r.id);
  v("color", r.color);
  v("title", r.title);
  v("shape", r.shape);
  v("note", r.note);
  v("tags", r.tags, std::vector<std::string>{});
  v("flag", r.flag, false);
  v("when", r.when);
  v("seen", r.seen);
  v("digest", r.digest);
  v("blob", r.blob);
  v("counts", r.counts);
  v("ratio", r.ratio);
  v("delta", r.delta);
}

enum class Kind : std::uint32_t { First, Second, Third };
inline constexpr std::array<std::string_view, 3> kind_names{"First", "Second", "Third"};
constexpr const auto& enum_names(Kind) { return kind_names; }

struct Leaf {
  static constexpr std::string_view variant_name = "Leaf";
  std::optional<std::string> label;
  std::array<std::uint8_t, 3> tag{};
};
template <class V> void visit_fields(V& v, Leaf& r) {
  v("label", r.label);
  v("tag", r.tag);
}

struct Branch {
  static constexpr std::string_view variant_name = "Branch";
  std::vector<Uuid> ids;
  std::int64_t weight = 0;
};
template <class V> void visit_fields(V& v, Branch& r) {
  v("ids", r.ids);
  v("weight", r.weight);
}

struct Plain {
  Uuid id;
  Kind kind = Kind::First;
  std::string name;
  std::variant<Leaf, Branch> node;
  std::optional<bool> flag;
  std::vector<std::uint8_t> blob;
  std::vector<std::string> tags;
  std::array<std::uint32_t, 2> pair{};
  float ratio = 0;
};
template <class V> void visit_fields(V& v, Plain& r) {
  v("id", r.id);
  v("kind", r.kind);
  v("name", r.name);
  v("node", r.node);
  v("flag", r.flag);
  v("blob", r.blob);
  v("tags", r.tags, std::vector<std::string>{});
  v("pair", r.pair);
  v("ratio", r.ratio);
}

struct Timed {
  DateTime when;
  std::optional<DateTime> seen;
  std::map<Uuid, std::uint16_t> counts;
  std::set<std::uint32_t> marks;
};
template <class V> void visit_fields(V& v, Timed& r) {
  v("when", r.when);
  v("seen", r.seen);
  v("counts", r.counts);
  v("marks", r.marks);
}

}  // namespace vantoro::testing
