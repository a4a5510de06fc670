/*
 * Checks OffsetMap against std::map in two ways. The first is a seeded random run of emplace,
 * insert_or_assign and erase calls, comparing the full contents after every step. The second
 * decodes hand-written bytes and checks that re-encoding gives exactly what std::map's encoding
 * gives.
 */
#include "index/offset_map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "index/sample_rows.hpp"
#include "record_encoding/codec.hpp"

namespace vantoro::index {
namespace {

using testing::id;

// Copies either map's pairs into a vector in iteration order, so OffsetMap and std::map compare
// with one equality.
std::vector<std::pair<std::uint64_t, Uuid>> pairs_of(const auto& map) { return {map.begin(), map.end()}; }

TEST(OffsetMapTest, EditsInAnyOrderMatchAnOrderedMap) {
  // Runs of ascending offsets (the fast path) mixed with offsets anywhere.
  OffsetMap offsets;
  std::map<std::uint64_t, Uuid> model;
  // A fixed seed makes every run take the same steps, so a reported step number can be replayed.
  std::mt19937 random(7);
  for (std::uint8_t step = 0; step < 250; ++step) {
    // Every third step picks a random offset below 64, which can repeat or fall anywhere among
    // those held. Other steps use 64 + step, which rises with every step and forms ascending runs.
    const std::uint64_t offset = step % 3 == 0 ? random() % 64 : 64 + step;
    switch (random() % 3) {
      case 0:
        // emplace must report insertion exactly when the model did, and refuse offsets already
        // held.
        EXPECT_EQ(offsets.emplace(offset, id(step)), model.emplace(offset, id(step)).second) << offset;
        break;
      case 1:
        offsets.insert_or_assign(offset, id(step));
        model.insert_or_assign(offset, id(step));
        break;
      default:
        offsets.erase(offset);
        model.erase(offset);
    }
    // ASSERT stops at the first step where the contents differ, so later steps do not pile up
    // errors.
    ASSERT_EQ(pairs_of(offsets), pairs_of(model)) << "after step " << int(step);
    EXPECT_EQ(offsets.contains(offset), model.contains(offset));
  }
}

TEST(OffsetMapTest, DecodesAndEncodesAsTheStoredMapDoes) {
  // Offsets out of order, one repeated: the later wins.
  encoding::Bytes stored;
  encoding::ByteWriter out(stored);
  // The pair count comes first; the four pairs follow, with 700 given twice.
  out.put_u64(4);
  for (auto [offset, seed] : {std::pair{700, 1}, {200, 2}, {700, 3}, {900, 4}}) {
    encoding::write(out, std::uint64_t(offset));
    encoding::write(out, id(seed));
  }
  const std::map<std::uint64_t, Uuid> expected{{200, id(2)}, {700, id(3)}, {900, id(4)}};

  auto decoded = encoding::decode_record<OffsetMap>(stored);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(pairs_of(*decoded), pairs_of(expected));
  // The re-encoded bytes hold only three pairs in ascending order, the same bytes a std::map with
  // those pairs encodes to.
  EXPECT_EQ(encoding::encode_record(*decoded), encoding::encode_record(expected));
}

}  // namespace
}  // namespace vantoro::index
