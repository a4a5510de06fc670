#include "format/index_rows.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "record_encoding/codec.hpp"
#include "sample_rows.hpp"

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

}  // namespace
}  // namespace vantoro::format
