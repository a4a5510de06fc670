#include "format/index_rows.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <map>
#include <vector>

#include "index/sample_rows.hpp"
#include "record_encoding/codec.hpp"

namespace vantoro::format {
namespace {

using testing::id;
using testing::sample_row;

std::vector<Uuid> keys_of(const IndexRows& table) {
  std::vector<Uuid> keys;
  for (const auto& [key, row] : table) keys.push_back(key);
  return keys;
}

TEST(IndexRowsTest, RowsKeepTheirAddressWhileOthersComeAndGo) {
  IndexRows table;
  for (std::uint8_t seed : {5, 1, 3}) table.insert_or_assign(id(seed), sample_row(seed, seed * 100, 10));
  const IndexEntry* three = table.find(id(3));

  for (std::uint8_t seed = 6; seed < 40; ++seed) table.insert_or_assign(id(seed), sample_row(seed, seed * 100, 10));
  table.insert_or_assign(id(2), sample_row(2, 200, 10));
  ASSERT_TRUE(table.extract(id(1)));
  table.insert_or_assign(id(3), sample_row(3, 999, 10));

  EXPECT_EQ(table.find(id(3)), three);
  EXPECT_EQ(three->offset, 999u);
  EXPECT_EQ(table.find(id(1)), nullptr);
  EXPECT_FALSE(table.extract(id(1)));
  const auto keys = keys_of(table);
  EXPECT_TRUE(std::ranges::is_sorted(keys));
  EXPECT_EQ(keys.size(), 37u);
  EXPECT_EQ(IndexRows(table), table);
}

TEST(IndexRowsTest, DecodesAndEncodesAsTheStoredMapDoes) {
  // Keys out of order, one repeated (the later wins), one naming another row.
  encoding::Bytes stored;
  encoding::ByteWriter out(stored);
  out.put_u64(4);
  for (auto [key, seed] : {std::pair{7, 7}, {2, 2}, {7, 8}, {9, 1}}) {
    encoding::write(out, id(key));
    encoding::write(out, sample_row(seed, seed * 100, 10));
  }
  const std::map<Uuid, IndexEntry> expected{
      {id(2), sample_row(2, 200, 10)}, {id(7), sample_row(8, 800, 10)}, {id(9), sample_row(1, 100, 10)}};

  auto decoded = encoding::decode_record<IndexRows>(stored);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(keys_of(*decoded), (std::vector<Uuid>{id(2), id(7), id(9)}));
  EXPECT_EQ(decoded->find(id(9))->entry_id, id(1));
  EXPECT_EQ(encoding::encode_record(*decoded), encoding::encode_record(expected));
}

// An id for each of thousands of rows, ordered as `n`.
Uuid wide_id(std::uint32_t n) {
  Uuid value = id(0);
  for (std::size_t i = 0; i < 4; ++i) value.bytes[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return value;
}

// A stored index large enough to be read in shares: keys ascending but for
// one out of order, one repeated in a later share, and rows whose own id is
// not their key. `starts` gets where each row begins.
encoding::Bytes large_stored_rows(std::vector<std::size_t>& starts) {
  constexpr std::uint32_t count = 5000;
  encoding::Bytes stored;
  encoding::ByteWriter out(stored);
  out.put_u64(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t key = i == 2500 ? 7 : i == 4000 ? 100 : 2 * i;
    starts.push_back(stored.size());
    encoding::write(out, wide_id(key));
    encoding::write(out, sample_row(static_cast<std::uint8_t>(i), 1000 + i, 10));
  }
  return stored;
}

// The map reader's result for `stored`: rows or its error.
std::expected<IndexRows, encoding::DecodeError> read_in_one_piece(std::span<const std::uint8_t> stored) {
  encoding::ByteReader in(stored);
  IndexRows rows;
  encoding::MapCodec<IndexRows>::read(in, rows);
  if (!in.ok()) return std::unexpected(in.error());
  return rows;
}

TEST(IndexRowsTest, ALargeIndexReadsAsInOnePiece) {
  std::vector<std::size_t> starts;
  const encoding::Bytes stored = large_stored_rows(starts);
  auto decoded = encoding::decode_record<IndexRows>(stored);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->size(), 4999u);
  EXPECT_EQ(decoded->find(wide_id(100))->offset, 5000u);  // the later of the two
  EXPECT_TRUE(decoded->contains(wide_id(7)));
  EXPECT_TRUE(std::ranges::is_sorted(keys_of(*decoded)));
  EXPECT_EQ(*decoded, *read_in_one_piece(stored));
}

TEST(IndexRowsTest, ALargeDamagedIndexFailsAsInOnePiece) {
  // Each damage in a late row: one the skipping finds, one only reading
  // the row finds, and an index cut short.
  std::vector<std::size_t> starts;
  const encoding::Bytes stored = large_stored_rows(starts);
  const std::size_t title = starts[4500] + 24 + 24 + 4 + 8;
  const std::size_t carried_5_tag = title + sample_row(static_cast<std::uint8_t>(4500), 0, 0).title.size() + 32;
  struct Damage {
    const char* name;
    std::size_t at;
    std::uint8_t byte;
    std::size_t length;
    encoding::DecodeErrorKind kind;
  };
  const Damage damages[] = {
      {"bad option tag", carried_5_tag, 7, stored.size(), encoding::DecodeErrorKind::BadOptionTag},
      {"text not UTF-8", title, 0xff, stored.size(), encoding::DecodeErrorKind::Other},
      {"cut short", 0, stored[0], starts[4500] + 10, encoding::DecodeErrorKind::EndOfInput},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    encoding::Bytes damaged(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(damage.length));
    damaged[damage.at] = damage.byte;
    auto decoded = encoding::decode_record<IndexRows>(damaged);
    const auto expected = read_in_one_piece(damaged);
    ASSERT_FALSE(decoded);
    ASSERT_FALSE(expected);
    EXPECT_EQ(expected.error().kind(), damage.kind);
    EXPECT_EQ(decoded.error().message, expected.error().message);
    EXPECT_EQ(decoded.error().kind(), expected.error().kind());
  }
}

}  // namespace
}  // namespace vantoro::format
