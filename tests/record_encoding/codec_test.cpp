/*
 * Pins the record codec's byte layout and failures: encode_record, decode_record, encoded_size and
 * skip are checked against hand-built bytes for each value kind. Integers and floats are
 * little-endian and fixed-width, lengths and counts take 8 little-endian bytes, an optional is a
 * 00 or 01 tag before its value, and enums and variants lead with a 4-byte index. Decode failures
 * are compared by message, end-of-input flag and kind, and the last test follows a streaming
 * ByteWriter as it hands bytes to its drain.
 */
#include "record_encoding/codec.hpp"

#include <gtest/gtest.h>

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "support/sample_records.hpp"

namespace vantoro::testing {
namespace {

using encoding::Bytes;
using encoding::DecodeError;
using encoding::decode_record;
using encoding::encode_record;
using encoding::encoded_size;

// "10 00 ff" -> {0x10, 0x00, 0xff}
Bytes hex(std::string_view text) {
  Bytes out;
  // Reads two hex digits per byte, skipping spaces; the i++ inside substr steps past the second
  // digit, and the loop bound drops a lone final digit.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == ' ') continue;
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i++, 2)), nullptr, 16)));
  }
  return out;
}
Bytes u64le(std::uint64_t n) {
  // Little-endian: 3 gives 03 followed by seven 00 bytes.
  Bytes out(8);
  for (auto& byte : out) {
    byte = static_cast<std::uint8_t>(n);
    n >>= 8;
  }
  return out;
}
Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }
// `a` is taken by value, so the result is a copy with b appended.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// uuid_with_first_byte(0) encodes to these sixteen bytes; another first byte replaces only the
// leading 00, as the uuid map case shows.
const Bytes uuid_bytes = hex("00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f");
// Encodes as its 24-character text: 10 for the date, 1 for T, 8 for the time, 4 for .120 and 1 for
// Z.
const DateTime march_5 = *DateTime::parse_rfc3339("2024-03-05T14:07:09.120Z");

// Holds one value's results so all four checks run per case under its name.
struct EncodeCase {
  std::string name;
  Bytes actual;
  std::size_t predicted_size;
  Bytes expected;
  bool round_trips;
  std::size_t skipped;  // bytes skip() moves past, with more bytes after
};

template <class T>
std::size_t skipped_bytes(const Bytes& bytes) {
  // Two extra bytes follow the record, so skip must stop at the record's end rather than the
  // input's; SIZE_MAX marks a failed skip and never matches a size.
  const Bytes followed = bytes + Bytes{0xff, 0x02};
  encoding::ByteReader in(followed);
  encoding::skip<T>(in);
  return in.ok() ? in.position() : SIZE_MAX;
}

template <class T>
EncodeCase encode_case(std::string name, const T& value, Bytes expected) {
  // round_trips is true only when decoding succeeds and gives back an equal value.
  Bytes bytes = encode_record(value);
  auto back = decode_record<T>(bytes);
  return {std::move(name),       bytes, encoded_size(value), std::move(expected), back.has_value() && *back == value,
          skipped_bytes<T>(bytes)};
}

// Beyond the plain kinds: a uuid is a byte string of length 16, a date-time is its text, sets and
// maps go in key order, a uuid map orders keys by unsigned bytes so 0x01 precedes 0xff, and a
// one-field record is just its field.
TEST(CodecTest, EncodesEveryValueKindExactly) {
  const Bytes zero8 = u64le(0);
  const EncodeCase cases[] = {
      encode_case("u8", std::uint8_t{0xab}, hex("ab")),
      encode_case("u16", std::uint16_t{0x1234}, hex("34 12")),
      encode_case("u32", std::uint32_t{0x12345678}, hex("78 56 34 12")),
      encode_case("u64", std::uint64_t{0x0102030405060708}, hex("08 07 06 05 04 03 02 01")),
      encode_case("i8", std::int8_t{-1}, hex("ff")),
      encode_case("i16", std::int16_t{-2}, hex("fe ff")),
      encode_case("i32", std::int32_t{-3}, hex("fd ff ff ff")),
      encode_case("i64", std::int64_t{-2}, hex("fe ff ff ff ff ff ff ff")),
      encode_case("f32", 1.5f, hex("00 00 c0 3f")),
      encode_case("true", true, hex("01")),
      encode_case("false", false, hex("00")),
      encode_case("empty text", std::string(), zero8),
      encode_case("text", std::string("h\xc3\xa9"), u64le(3) + hex("68 c3 a9")),
      encode_case("absent text", std::optional<std::string>(), hex("00")),
      encode_case("present empty text", std::optional<std::string>(""), hex("01") + zero8),
      encode_case("present u32", std::optional<std::uint32_t>(7), hex("01 07 00 00 00")),
      encode_case("byte string", Bytes{1, 2, 3}, u64le(3) + hex("01 02 03")),
      encode_case("list", std::vector<std::uint16_t>{1, 2}, u64le(2) + hex("01 00 02 00")),
      encode_case("list of texts", std::vector<std::string>{"a"}, u64le(1) + u64le(1) + ascii("a")),
      encode_case("set", std::set<std::uint16_t>{3, 1}, u64le(2) + hex("01 00 03 00")),
      encode_case("byte array", std::array<std::uint8_t, 4>{1, 2, 3, 4}, hex("01 02 03 04")),
      encode_case("u32 array", std::array<std::uint32_t, 2>{1, 2}, hex("01 00 00 00 02 00 00 00")),
      encode_case("uuid", uuid_with_first_byte(0), hex("10 00 00 00 00 00 00 00") + uuid_bytes),
      encode_case("absent uuid", std::optional<Uuid>(), hex("00")),
      encode_case("present uuid", std::optional<Uuid>(uuid_with_first_byte(0)), hex("01") + u64le(16) + uuid_bytes),
      encode_case("date-time", march_5, u64le(24) + ascii("2024-03-05T14:07:09.120Z")),
      encode_case("present date-time", std::optional<DateTime>(march_5), hex("01") + u64le(24) + ascii("2024-03-05T14:07:09.120Z")),
      encode_case("map in key order", std::map<std::uint32_t, bool>{{2, true}, {1, false}},
                  u64le(2) + hex("01 00 00 00 00 02 00 00 00 01")),
      encode_case("uuid map by unsigned bytes", std::map<Uuid, std::uint8_t>{{uuid_with_first_byte(0xff), 1}, {uuid_with_first_byte(0x01), 2}},
                  u64le(2) + u64le(16) + hex("01") + Bytes(uuid_bytes.begin() + 1, uuid_bytes.end()) + hex("02") + u64le(16) +
                      hex("ff") + Bytes(uuid_bytes.begin() + 1, uuid_bytes.end()) + hex("01")),
      encode_case("unit enum", Color::Blue, hex("02 00 00 00")),
      encode_case("variant with fields", Shape{Circle{5, "x"}}, hex("00 00 00 00 05 00 00 00 01") + u64le(1) + ascii("x")),
      encode_case("second variant", Shape{Square{0x0102}}, hex("01 00 00 00 02 01")),
      encode_case("single-field record", Square{0x0102}, hex("02 01")),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
    // encoded_size must predict the byte count without encoding.
    EXPECT_EQ(c.predicted_size, c.expected.size());
    EXPECT_TRUE(c.round_trips);
    EXPECT_EQ(c.skipped, c.expected.size());
  }
}

Sample sample() {
  // Every field gets a value, several of them non-empty containers or a variant with fields, so
  // the prefix and trailing-byte tests cross each kind.
  Sample s;
  s.id = uuid_with_first_byte(9);
  s.color = Color::Green;
  s.title = "hello";
  s.shape = Circle{7, "seven"};
  s.note = "n";
  s.tags = {"a", "bc"};
  s.flag = true;
  s.when = march_5;
  s.seen = DateTime{1, 1};
  s.digest = {9, 8, 7, 6};
  s.blob = {1, 2, 3};
  s.counts = {{uuid_with_first_byte(1), 10}, {uuid_with_first_byte(2), 20}};
  s.ratio = 0.25f;
  s.delta = -5;
  return s;
}

TEST(CodecTest, IgnoresBytesAfterTheRecord) {
  // The three trailing bytes are left unread rather than failing the decode.
  auto decoded = decode_record<Sample>(encode_record(sample()) + hex("ff ff 02"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  EXPECT_EQ(*decoded, sample());
}

TEST(CodecTest, EveryPrefixFailsAsEndOfInput) {
  const Bytes bytes = encode_record(sample());
  EXPECT_EQ(skipped_bytes<Sample>(bytes), bytes.size());
  // Every cut from 0 to one short of the full length must fail both skip and decode as end of
  // input, with one of the two texts below.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    encoding::ByteReader skipping(std::span<const std::uint8_t>(bytes).first(cut));
    encoding::skip<Sample>(skipping);
    EXPECT_FALSE(skipping.ok()) << cut;
    auto decoded = decode_record<Sample>(std::span(bytes).first(cut));
    ASSERT_FALSE(decoded.has_value()) << cut;
    EXPECT_TRUE(decoded.error().end_of_input) << cut;
    EXPECT_TRUE(decoded.error().message == "io error: unexpected end of file" || decoded.error().message == "io error: ")
        << cut << ": " << decoded.error().message;
  }
  // id (24) + color (4) + title length (8), then two of the five title bytes
  EXPECT_EQ(decode_record<Sample>(std::span(bytes).first(38)).error().message, "io error: ");
  // Cut at 30, the 8-byte title length has only 2 of its bytes: a fixed-width read gives the
  // fuller end-of-file text.
  EXPECT_EQ(decode_record<Sample>(std::span(bytes).first(30)).error().message, "io error: unexpected end of file");
}

enum class Twenty : std::uint32_t {};
// enum_names gives Twenty its twenty names, so index 20 is the first out of range.
inline constexpr std::array<std::string_view, 20> twenty_names{"V0",  "V1",  "V2",  "V3",  "V4",  "V5",  "V6",
                                                               "V7",  "V8",  "V9",  "V10", "V11", "V12", "V13",
                                                               "V14", "V15", "V16", "V17", "V18", "V19"};
constexpr const auto& enum_names(Twenty) { return twenty_names; }

struct DecodeCase {
  std::string name;
  DecodeError actual;
  std::string message;
  bool end_of_input;
};

template <class T>
DecodeCase decode_case(std::string name, const Bytes& bytes, std::string message, bool end_of_input) {
  auto decoded = decode_record<T>(bytes);
  // A value that decodes becomes a DecodeError with message "decoded", which fails every case
  // expecting a failure.
  return {std::move(name), decoded ? DecodeError{false, "decoded"} : decoded.error(), std::move(message), end_of_input};
}

TEST(CodecTest, RejectsBadInputWithTheDecodersMessages) {
  const std::string eof = "io error: unexpected end of file";
  // Length and count fields are read before their contents, so a length cut short, such as 4 of
  // its 8 bytes, and huge counts like 2^63 bytes all fail as end of input.
  const DecodeCase cases[] = {
      decode_case<bool>("bool 2", hex("02"), "invalid u8 while decoding bool, expected 0 or 1, found 2", false),
      decode_case<std::optional<std::uint8_t>>("option tag 2", hex("02 00"), "tag for enum is not valid, found 2", false),
      decode_case<Twenty>("enum index 20 of 20", hex("14 00 00 00"),
                          "invalid value: integer `20`, expected variant index 0 <= i < 20", false),
      decode_case<Shape>("variant index 2 of 2", hex("02 00 00 00 00 00"),
                         "invalid value: integer `2`, expected variant index 0 <= i < 2", false),
      decode_case<std::string>("invalid utf-8", u64le(1) + hex("ff"),
                               "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0", false),
      decode_case<std::string>("incomplete utf-8", u64le(3) + hex("61 e2 82"),
                               "string is not valid utf8: incomplete utf-8 byte sequence from index 1", false),
      decode_case<Uuid>("uuid of 15 bytes", u64le(15) + Bytes(15, 0xaa),
                        "UUID parsing failed: invalid length: expected 16 bytes, found 15", false),
      decode_case<Uuid>("uuid of 17 bytes", u64le(17) + Bytes(17, 0xaa),
                        "UUID parsing failed: invalid length: expected 16 bytes, found 17", false),
      decode_case<DateTime>("month 13", u64le(20) + ascii("2024-13-05T14:07:09Z"), "input is out of range", false),
      decode_case<DateTime>("date-time junk", u64le(4) + ascii("soon"), "input contains invalid characters", false),
      decode_case<std::uint8_t>("empty input", {}, eof, true),
      decode_case<std::uint32_t>("short integer", hex("01 02 03"), eof, true),
      decode_case<std::array<std::uint8_t, 4>>("short array", hex("01 02 03"), eof, true),
      decode_case<std::string>("short length", hex("05 00 00 00"), eof, true),
      decode_case<std::string>("short text", u64le(5) + ascii("ab"), "io error: ", true),
      decode_case<Uuid>("short uuid", u64le(16) + hex("01 02 03"), "io error: ", true),
      decode_case<Bytes>("huge byte string", u64le(1ull << 63) + hex("01"), "io error: ", true),
      // Huge counts reserve at most 1 MiB and then run out of input.
      decode_case<std::vector<Uuid>>("2^60 uuids", u64le(1ull << 60) + u64le(16) + hex("aa bb"), "io error: ", true),
      decode_case<std::vector<std::uint64_t>>("2^62 integers", u64le(1ull << 62), eof, true),
      decode_case<std::vector<std::string>>("2^61 texts", u64le(1ull << 61) + u64le(0), eof, true),
      decode_case<std::map<std::uint32_t, std::uint32_t>>("2^60 map entries", u64le(1ull << 60), eof, true),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual.message, c.message);
    EXPECT_EQ(c.actual.end_of_input, c.end_of_input);
  }
}

template <class T>
encoding::DecodeErrorKind failure_kind(const Bytes& bytes) {
  // Calls error() unchecked, so each case given here must fail to decode.
  return decode_record<T>(bytes).error().kind();
}

// Callers branch on the kind (legacy fallback, enum-layout texts), so only
// running out of input and a bad option tag may carry theirs.
TEST(CodecTest, FailuresCarryTheKindTheirCallersTest) {
  using encoding::DecodeErrorKind;
  // In the list case the count is 2, 01 05 is a present 5 and the second item's tag 03 is bad, so
  // the kind survives nesting.
  const struct {
    std::string name;
    DecodeErrorKind actual;
    DecodeErrorKind expected;
  } cases[] = {
      {"option tag 2", failure_kind<std::optional<std::uint8_t>>(hex("02 00")), DecodeErrorKind::BadOptionTag},
      {"option tag 3 in a list", failure_kind<std::vector<std::optional<std::uint8_t>>>(u64le(2) + hex("01 05 03")),
       DecodeErrorKind::BadOptionTag},
      {"bool 2", failure_kind<bool>(hex("02")), DecodeErrorKind::Other},
      {"enum index 20 of 20", failure_kind<Twenty>(hex("14 00 00 00")), DecodeErrorKind::Other},
      {"invalid utf-8", failure_kind<std::string>(u64le(1) + hex("ff")), DecodeErrorKind::Other},
      {"uuid of 15 bytes", failure_kind<Uuid>(u64le(15) + Bytes(15, 0xaa)), DecodeErrorKind::Other},
      {"short integer", failure_kind<std::uint32_t>(hex("01 02 03")), DecodeErrorKind::EndOfInput},
      {"short text", failure_kind<std::string>(u64le(5) + ascii("ab")), DecodeErrorKind::EndOfInput},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(CodecTest, MapsReadInAnyOrderAndTheLaterDuplicateWins) {
  // Keys arrive as 2, 1, 2: the out-of-order 1 is accepted and the second 2, with cc, replaces aa.
  const Bytes bytes = u64le(3) + hex("02 00 00 00 aa  01 00 00 00 bb  02 00 00 00 cc");
  auto decoded = decode_record<std::map<std::uint32_t, std::uint8_t>>(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, (std::map<std::uint32_t, std::uint8_t>{{1, 0xbb}, {2, 0xcc}}));
}

TEST(CodecTest, HashContainersRoundTrip) {
  const std::unordered_map<std::uint32_t, std::string> map{{1, "a"}, {2, "b"}, {3, "c"}};
  const std::unordered_set<std::uint64_t> set{5, 6, 7};
  EXPECT_EQ((decode_record<std::unordered_map<std::uint32_t, std::string>>(encode_record(map))), map);
  EXPECT_EQ((decode_record<std::unordered_set<std::uint64_t>>(encode_record(set))), set);
  // 8 for the count, then per entry 4 for the key, 8 for the text length and 1 for the letter: 8 +
  // 3 × 13 = 47.
  EXPECT_EQ(encoded_size(map), 8 + 3 * (4 + 8 + 1));
}

// A streaming writer hands every byte to its drain in order, and drains
// before a value that would not fit, so that its buffer never moves while
// it holds bytes the drain has not had.
TEST(CodecTest, AStreamingWriterDrainsBeforeItsBufferWouldMove) {
  Bytes all;
  Bytes piece;
  // Reserved to 16, so the 4 small bytes fit but 40 more would force the vector to grow and move.
  piece.reserve(16);
  std::vector<std::size_t> drained;
  // Records each drained size and keeps the bytes in arrival order in all.
  const encoding::ByteWriter::Drain drain = [&](Bytes& bytes) {
    drained.push_back(bytes.size());
    all.insert(all.end(), bytes.begin(), bytes.end());
  };
  encoding::ByteWriter writer(piece, drain, 8);
  const Bytes small{1, 2, 3, 4}, large(40, 9);
  writer.put(small.data(), small.size());
  writer.put(large.data(), large.size());  // would not fit beside `small`: it is drained first
  writer.put(small.data(), small.size());
  // Handing piece to the drain directly passes on the last 4 bytes still held there.
  drain(piece);
  // Sizes 4, 40, 4: the first small piece goes alone, before the large one.
  EXPECT_EQ(drained, (std::vector<std::size_t>{4, 40, 4}));
  Bytes expected = small;
  expected.insert(expected.end(), large.begin(), large.end());
  expected.insert(expected.end(), small.begin(), small.end());
  EXPECT_EQ(all, expected);
}

}  // namespace
}  // namespace vantoro::testing
