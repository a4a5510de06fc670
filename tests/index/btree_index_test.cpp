/*
 * Tests BTreeIndex from both ends: the rows it keeps, and the bytes it writes and reads.
 * Serialized, an index is its entry map keyed by id, its offset map, an 8-byte total_size, and a
 * trailing 32-byte checksum. The tests cover the editing calls, which keep the offset map and
 * checksum current and leave the index unchanged when they fail, and the checks deserialize makes
 * on overlap and checksum. index_of builds through add_entry, encoded_index writes bytes that
 * add_entry would refuse, and with_checksum_of pairs one index's bytes with another's checksum.
 */
#include "index/btree_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "index/sample_rows.hpp"
#include "record_encoding/codec.hpp"

namespace vantoro::index {
namespace {

using encoding::Bytes;
using testing::id;
using testing::sample_row;

// One row to build with sample_row: its seed, which sets its id and texts, plus its place in the
// data file.
struct Placed {
  std::uint8_t seed;
  std::uint64_t offset;
  std::uint32_t length;
};

// Each add_entry is expected to succeed, so a list whose offsets or ids clash fails the calling
// test here. total_size only goes to the constructor.
BTreeIndex index_of(const std::vector<Placed>& rows, std::uint64_t total_size = 0) {
  BTreeIndex index(total_size);
  for (const auto& [seed, offset, length] : rows) EXPECT_TRUE(index.add_entry(sample_row(seed, offset, length)));
  return index;
}

// The bytes of `changed` carrying the stored checksum of `original`: what a
// file looks like when a field changed after the checksum was computed.
Bytes with_checksum_of(const BTreeIndex& changed, const BTreeIndex& original) {
  // The checksum is the last 32 bytes of the serialized form, so overwriting them swaps in the
  // other index's checksum and leaves every other byte as it is.
  Bytes bytes = changed.serialize();
  std::ranges::copy(original.checksum(), bytes.end() - 32);
  return bytes;
}

// An index as another writer may store it: rows may share offsets (which
// add_entry refuses); the stored checksum is the right one.
Bytes encoded_index(const std::vector<format::IndexEntry>& rows) {
  // Rows with the same id collapse to the last one given.
  std::map<Uuid, format::IndexEntry> entries;
  // Rows that share an offset leave only the last one's id in the offset map, while each row stays
  // in the entry map. This is how the overlap cases store several zero-length rows at one offset.
  std::map<std::uint64_t, Uuid> offsets;
  for (const auto& row : rows) {
    entries.insert_or_assign(row.entry_id, row);
    offsets.insert_or_assign(row.offset, row.entry_id);
  }
  Bytes bytes = encoding::encode_record(entries);
  // Each part goes after the entry map: first the offset map, then 8 zero bytes for total_size and
  // 32 zero bytes standing in for the checksum until it is computed below.
  for (const Bytes& part : {encoding::encode_record(offsets), Bytes(8 + 32, 0)}) {
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  // Decodes with the generic record decoder only to compute the layout's checksum. It is then
  // written over the 32 zero bytes, so a failure in deserialize can come only from the overlap
  // rules.
  auto decoded = encoding::decode_record<BTreeIndex>(bytes);
  std::ranges::copy(decoded->calculate_checksum(), bytes.end() - 32);
  return bytes;
}

// On success this returns a marker string, so a case that wrongly decodes shows up as a text
// mismatch.
std::string error_text(const Result<BTreeIndex>& result) {
  return result ? "(decoded)" : result.error().text();
}

// 56 bytes is 8 for the entry count, 8 for the offset count, 8 for total_size and 32 for the
// stored checksum, all zero for a fresh index.
TEST(BTreeIndexEncoding, EmptyIndexIsFiftySixBytesAndHashesTotalSizeOnly) {
  BTreeIndex index;
  EXPECT_EQ(index.serialize(), Bytes(56, 0));
  const format::Digest sha256_of_eight_zero_bytes = {
      0xaf, 0x55, 0x70, 0xf5, 0xa1, 0x81, 0x0b, 0x7a, 0xf7, 0x8c, 0xaf, 0x4b, 0xc7, 0x0a, 0x66, 0x0f,
      0x0d, 0xf5, 0x1e, 0x42, 0xba, 0xf9, 0x1d, 0x4d, 0xe5, 0xb2, 0x32, 0x8d, 0xe0, 0xe8, 0x3d, 0xfc};
  // With no rows, the computed checksum covers only the eight bytes of total_size, which are zero
  // here.
  EXPECT_EQ(index.calculate_checksum(), sha256_of_eight_zero_bytes);
}

TEST(BTreeIndexEncoding, EncodeDecodeEncodeGivesIdenticalBytesWithEveryField) {
  // Rows are added out of id order, and one has zero length, so the round trip covers both.
  BTreeIndex index = index_of({{9, 500, 40}, {3, 100, 50}, {7, 300, 0}}, 5'138'181);
  Bytes bytes = index.serialize();
  // The size counter must agree with the writer byte for byte.
  EXPECT_EQ(bytes.size(), encoding::encoded_size(index));

  auto decoded = BTreeIndex::deserialize(bytes);
  ASSERT_TRUE(decoded) << decoded.error().display();
  EXPECT_EQ(decoded->serialize(), bytes);
  EXPECT_EQ(decoded->get_all_entries(), index.get_all_entries());
  EXPECT_EQ(decoded->offset_map(), index.offset_map());
  EXPECT_EQ(decoded->total_size(), 5'138'181u);

  // The map key precedes each row, whose first field repeats it.
  Bytes key_then_row(bytes.begin() + 8, bytes.begin() + 8 + 48);
  // Bytes 0 to 7 hold the entry count. The first map key follows: a Uuid is an 8-byte length of 16
  // and then its 16 bytes, 24 bytes in all. The row's own entry_id repeats the same 24 bytes.
  EXPECT_EQ(key_then_row[0], 16);
  EXPECT_TRUE(std::equal(key_then_row.begin(), key_then_row.begin() + 24, key_then_row.begin() + 24));
}

// Deserialize reads only as far as the index goes, so anything appended after the checksum has no
// effect.
TEST(BTreeIndexEncoding, BytesAfterTheIndexAreIgnored) {
  BTreeIndex index = index_of({{1, 0, 10}});
  Bytes bytes = index.serialize();
  bytes.insert(bytes.end(), {1, 2, 3});
  auto decoded = BTreeIndex::deserialize(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->get_all_entries(), index.get_all_entries());
}

TEST(BTreeIndexRows, RowsComeBackInAscendingIdOrder) {
  BTreeIndex index = index_of({{9, 0, 1}, {2, 10, 1}, {5, 20, 1}});
  std::vector<std::uint8_t> seeds;
  // sample_row's id puts the seed in byte 0, so these first bytes give the order.
  for (const auto& row : index.all_entries()) seeds.push_back(row.entry_id.bytes[0]);
  EXPECT_EQ(seeds, (std::vector<std::uint8_t>{2, 5, 9}));
  EXPECT_EQ(index.get_all_entries().front().entry_id, id(2));
}

// The offset is checked before the id: a row that repeats both is reported as an offset clash, not
// a duplicate.
TEST(BTreeIndexRows, AddEntryTestsTheOffsetFirstAndChangesNothingOnFailure) {
  BTreeIndex index = index_of({{1, 100, 10}});
  const Bytes before = index.serialize();

  auto same_offset_and_id = index.add_entry(sample_row(1, 100, 10));
  ASSERT_FALSE(same_offset_and_id);
  EXPECT_EQ(same_offset_and_id.error().display(), "Format error: Invalid offset: 100");

  auto same_id = index.add_entry(sample_row(1, 200, 10));
  ASSERT_FALSE(same_id);
  EXPECT_EQ(same_id.error().display(),
            "Format error: Duplicate entry: 01010101-0101-0101-0101-010101010101");
  // Neither failure left a trace, so the serialized bytes match those taken before them.
  EXPECT_EQ(index.serialize(), before);
}

// Each add_entry updates the stored checksum, so it already equals a fresh calculation with no
// separate call.
TEST(BTreeIndexRows, AddEntryKeepsTheOffsetMapAndChecksumCurrent) {
  BTreeIndex index = index_of({{1, 100, 10}, {2, 110, 10}});
  EXPECT_EQ(index.offset_map(), (OffsetMap{{100, id(1)}, {110, id(2)}}));
  EXPECT_EQ(index.checksum(), index.calculate_checksum());
  EXPECT_TRUE(index.validate());
}

// A row may be updated in place at its own offset; that does not count as a clash with itself.
TEST(BTreeIndexRows, UpdateEntryMayKeepItsOwnOffsetAndAddsUnknownIds) {
  BTreeIndex index = index_of({{1, 100, 10}});
  format::IndexEntry row = sample_row(1, 100, 20);
  ASSERT_TRUE(index.update_entry(row.entry_id, row));
  EXPECT_EQ(index.find(row.entry_id)->length, 20u);

  // An id not yet present is inserted, as add_entry would.
  ASSERT_TRUE(index.update_entry(id(2), sample_row(2, 300, 5)));
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(index.offset_map(), (OffsetMap{{100, id(1)}, {300, id(2)}}));
  EXPECT_TRUE(index.validate());
}

// Moving onto a taken offset fails. The row keeps its old offset of 100, but 100 is no longer in
// the offset map, and the stored checksum is unchanged.
TEST(BTreeIndexRows, UpdateEntryOntoAnotherRowsOffsetFailsAndLeavesItsOwnOffsetReleased) {
  BTreeIndex index = index_of({{1, 100, 10}, {2, 200, 10}});
  const format::Digest checksum_before = index.checksum();

  auto moved = index.update_entry(id(1), sample_row(1, 200, 10));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().display(), "Format error: Invalid offset: 200");
  EXPECT_EQ(index.find(id(1))->offset, 100u);
  EXPECT_EQ(index.offset_map(), (OffsetMap{{200, id(2)}}));
  EXPECT_EQ(index.checksum(), checksum_before);
}

TEST(BTreeIndexRows, RemoveEntryTakesItsOffsetAndClearEmptiesEverything) {
  BTreeIndex index = index_of({{1, 100, 10}, {2, 200, 10}}, 77);
  auto removed = index.remove_entry(id(1));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->offset, 100u);
  // A second removal of the same id fails, since the row is already gone.
  EXPECT_FALSE(index.remove_entry(id(1)));
  EXPECT_EQ(index.offset_map(), (OffsetMap{{200, id(2)}}));
  EXPECT_EQ(index.checksum(), index.calculate_checksum());

  // clear also resets total_size: the 77 given at construction does not survive in the 56 zero
  // bytes.
  index.clear();
  EXPECT_EQ(index.serialize(), Bytes(56, 0));
}

TEST(BTreeIndexRows, MoveRowsRelaysEveryRowOrChangesNothing) {
  BTreeIndex index = index_of({{1, 100, 10}, {2, 200, 10}}, 9);
  const format::Digest digest{7};
  // Each RowPlace sets a row's offset, length and checksum together. Here id(2) moves to 300 with
  // length 12, and id(1) follows at 300 + 12 = 312.
  const std::vector<RowPlace> moved = {{id(2), 300, 12, digest}, {id(1), 312, 10, {}}};
  ASSERT_TRUE(index.move_rows(moved));
  EXPECT_EQ(index.offset_map(), (OffsetMap{{300, id(2)}, {312, id(1)}}));
  EXPECT_EQ(index.find(id(2))->length, 12u);
  EXPECT_EQ(index.find(id(2))->checksum, digest);
  // The moved layout still passes the overlap and checksum checks on reading.
  EXPECT_TRUE(BTreeIndex::deserialize(index.serialize()));

  // Two places on one offset (an empty record before another) change nothing.
  const Bytes before = index.serialize();
  // Both places ask for offset 0, and the offset map holds one id per offset, so the second one
  // clashes. Neither move is applied.
  const std::vector<RowPlace> same_offset = {{id(1), 0, 0, {}}, {id(2), 0, 10, {}}};
  auto taken = index.move_rows(same_offset);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().display(), "Format error: Invalid offset: 0");
  EXPECT_EQ(index.serialize(), before);
  EXPECT_EQ(index.offset_map(), (OffsetMap{{300, id(2)}, {312, id(1)}}));
}

// move_rows returns the places it replaced. Handing them to restore_layout puts back the rows, the
// offset map and the checksum, so the bytes match those taken before the move.
TEST(BTreeIndexRows, RestoreLayoutPutsBackEveryPlaceAndTheOffsetMap) {
  BTreeIndex index = index_of({{1, 100, 10}, {2, 200, 10}}, 9);
  const Bytes before = index.serialize();
  const std::vector<RowPlace> moved = {{id(1), 400, 3, {}}, {id(2), 403, 4, {}}};
  auto replaced = index.move_rows(moved);
  ASSERT_TRUE(replaced);
  index.restore_layout(std::move(*replaced));
  EXPECT_EQ(index.serialize(), before);
  EXPECT_EQ(index.offset_map(), (OffsetMap{{100, id(1)}, {200, id(2)}}));
}

// These layouts go through encoded_index, because add_entry refuses rows that share an offset.
// Rows are checked in offset order: a row overlaps when it starts before the previous row's end,
// which is its offset plus its length. Zero-length rows may sit at a row's start but not inside
// it.
TEST(BTreeIndexValidate, OverlapRules) {
  struct Case {
    const char* name;
    std::vector<Placed> rows;
    bool valid;
  };
  const Case cases[] = {
      {"touching", {{1, 100, 50}, {2, 150, 10}}, true},
      {"one byte over", {{1, 100, 51}, {2, 150, 10}}, false},
      {"order by offset, not id", {{1, 150, 10}, {2, 100, 51}}, false},
      {"zero length overlaps nothing", {{1, 100, 0}, {2, 100, 0}, {3, 100, 5}}, true},
      {"starts inside an earlier row", {{1, 0, 100}, {2, 50, 0}}, false},
      {"gaps", {{1, 0, 10}, {2, 1000, 10}, {3, 500, 10}}, true},
  };
  for (const auto& c : cases) {
    std::vector<format::IndexEntry> rows;
    for (const auto& [seed, offset, length] : c.rows) rows.push_back(sample_row(seed, offset, length));
    auto result = BTreeIndex::deserialize(encoded_index(rows));
    EXPECT_EQ(result.has_value(), c.valid) << c.name;
    if (!c.valid) {
      EXPECT_EQ(result.error().display(), "Format error: Overlapping entries") << c.name;
    }
  }
}

// The stored checksum covers each row's checksum, length and entry_type, plus total_size. The
// title and the version and deletion fields are left out, so changing those still decodes.
TEST(BTreeIndexValidate, ChecksumCoversTheLayoutOnly) {
  const BTreeIndex original = index_of({{1, 100, 10}, {2, 200, 10}}, 500);
  // Rebuilds the original rows with edit applied to id(2) only, then stores the original's
  // checksum, so any field the checksum covers makes the bytes read as corrupted.
  auto changed = [&](auto edit, std::uint64_t total_size = 500) {
    BTreeIndex index(total_size);
    for (auto row : original.get_all_entries()) {
      if (row.entry_id == id(2)) edit(row);
      EXPECT_TRUE(index.add_entry(row));
    }
    return BTreeIndex::deserialize(with_checksum_of(index, original));
  };
  const std::string corrupted = "Format error: Corrupted index";

  EXPECT_EQ(changed([](format::IndexEntry& r) { r.checksum[31] ^= 1; }).error().display(), corrupted);
  EXPECT_EQ(changed([](format::IndexEntry& r) { r.length += 1; }).error().display(), corrupted);
  EXPECT_EQ(changed([](format::IndexEntry& r) { r.entry_type = EntryType::Note; }).error().display(), corrupted);
  // No row is edited here; only total_size differs, 501 against 500.
  EXPECT_EQ(changed([](format::IndexEntry&) {}, 501).error().display(), corrupted);

  EXPECT_TRUE(changed([](format::IndexEntry& r) { r.title = "Renamed"; }));
  EXPECT_TRUE(changed([](format::IndexEntry& r) {
    r.is_deleted = true;
    r.version_count = 9;
    r.head_version_id.reset();
  }));
}

// With no rows, the stored checksum is not compared, so any 32 bytes are accepted.
TEST(BTreeIndexValidate, AnIndexWithoutRowsIsValidWhateverItsChecksum) {
  Bytes bytes(56, 0);
  bytes[24] = 9;                          // total_size
  std::fill(bytes.end() - 32, bytes.end(), 0xAB);
  EXPECT_TRUE(BTreeIndex::deserialize(bytes));
}

// Byte position of a row field in a one-row index: count, key, then the row.
std::size_t row_field_position(const format::IndexEntry& row, std::size_t field) {
  // Skips the 8-byte entry count and the 24-byte map key: an 8-byte length and 16 id bytes. Field
  // 0 is therefore at 32, and field 1 at 32 + 24 = 56.
  std::size_t position = 8 + 24;
  std::size_t index = 0;
  auto counter = [&](std::string_view, const auto& value, const auto&...) {
    // Adds the size of each field visited before the requested one, in visit_fields order, which
    // is the stored order.
    if (index++ < field) position += encoding::size_of(value);
  };
  // visit_fields takes a non-const record, but the counter only reads the values.
  visit_fields(counter, const_cast<format::IndexEntry&>(row));
  return position;
}

TEST(BTreeIndexDeserialize, DecodeFailuresCarryTheirTexts) {
  format::IndexEntry row = sample_row(1, 0, 10);
  // With carried_5 absent, its option tag byte is 0 and nothing follows it, so a byte written over
  // the tag has nothing after it to shift.
  row.carried_5.reset();
  // good is an empty index, 56 bytes.
  const Bytes good = index_of({}).serialize();
  BTreeIndex one_row;
  ASSERT_TRUE(one_row.add_entry(row));
  const Bytes bytes = one_row.serialize();

  Bytes tag2 = bytes;
  // An option tag of 2 is neither absent nor present. It is reported with the long compatibility
  // text, which repeats the decoder message twice.
  tag2[row_field_position(row, 4)] = 2;  // carried_5's option tag
  const std::string m = "tag for enum is not valid, found 2";
  EXPECT_EQ(error_text(BTreeIndex::deserialize(tag2)),
            "Index format compatibility error: " + m +
                ". The vault was written by an incompatible build (e.g. mobile vs desktop). EntryType/EntryData "
                "enum wire tags may differ if variant order changed. Detail: " + m);

  Bytes type20 = bytes;
  // The first byte of entry_type is set to 20, one past the last of the 20 kinds, numbered 0 to
  // 19.
  type20[row_field_position(row, 1)] = 20;
  EXPECT_EQ(error_text(BTreeIndex::deserialize(type20)),
            "Index deserialization failed: invalid value: integer `20`, expected variant index 0 <= i < 20");

  Bytes bool2 = bytes;
  bool2[row_field_position(row, 11)] = 2;  // compressed
  EXPECT_EQ(error_text(BTreeIndex::deserialize(bool2)),
            "Index deserialization failed: invalid u8 while decoding bool, expected 0 or 1, found 2");

  // Dropping the last byte of an empty index leaves the checksum one byte short.
  EXPECT_EQ(error_text(BTreeIndex::deserialize(std::span(good).first(55))),
            "Index deserialization failed: io error: unexpected end of file");
  // The cut falls after the title's 8-byte length and its first byte, so the string ends early.
  EXPECT_EQ(error_text(BTreeIndex::deserialize(std::span(bytes).first(row_field_position(row, 2) + 9))),
            "Index deserialization failed: io error: ");
  EXPECT_EQ(BTreeIndex::deserialize(tag2).error().debug().substr(0, 28), "Format(DeserializationError(");
}

}  // namespace
}  // namespace vantoro::index
