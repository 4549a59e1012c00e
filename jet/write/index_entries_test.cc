#include "jet/write/index_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "jet/error.h"
#include "jet/write/index_builder.h"
#include "jet/format/index_key.h"
#include "jet/test_files.h"

namespace jet {
namespace {

using testing::fixtureFiles;

bool entryLess(const IndexEntry& a, const IndexEntry& b) { return leafEntryBytes(a) < leafEntryBytes(b); }

// Rows moved to new places (in reverse order) must give back exactly Access's
// entries, pointing to the new places and re-sorted: the same keys, the same rows
// left out by ignore-nulls indexes.
TEST(IndexEntries, MovedRowsKeepAccessEntriesInEveryFixture) {
  SKIP_WITHOUT_FIXTURES();
  IndexEntryStats stats;
  for (const std::string& path : fixtureFiles()) {
    SCOPED_TRACE(path);
    Database db = Database::open(path);
    for (const Table& t : db.tables()) {
      SCOPED_TRACE(t.name);
      const std::vector<Row> all = db.allRows(t);
      std::vector<Row> rows(all.rbegin(), all.rend());
      std::vector<RowPointer> ids;
      std::map<RowPointer, RowPointer> moved;
      for (size_t i = 0; i < rows.size(); ++i) {
        ids.push_back(RowPointer{uint32_t(5000 + i / 40), uint8_t(i % 40)});
        moved[rows[i].id] = ids.back();
      }
      for (size_t i = 0; i < t.realIndexes.size(); ++i) {
        const RealIndex& index = t.realIndexes[i];
        std::vector<IndexEntry> expected, storage;
        for (const IndexEntry& e : db.indexEntries(t, i, storage)) expected.push_back(IndexEntry{e.key, moved.at(e.row)});
        std::sort(expected.begin(), expected.end(), entryLess);
        std::vector<IndexEntry> got = targetIndexEntries(db.header(), t, index,
                                                         std::make_unique<CarriedKeyReader>(t, i), rows, ids, stats);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(got[i].key, expected[i].key);
          EXPECT_EQ(got[i].row, expected[i].row);
        }
      }
    }
  }
  std::printf("text index entries: %llu encoded by us, %llu carried from the source\n",
              (unsigned long long)stats.textEncoded, (unsigned long long)stats.textCarried);
}

// Stored keys given as they are, in row order.
class GivenKeys final : public CarriedKeys {
 public:
  explicit GivenKeys(std::vector<IndexEntry> keys) : keys_(std::move(keys)) {}
  bool next(RowPointer& row, std::vector<uint8_t>& key) override {
    if (at_ == keys_.size()) return false;
    row = keys_[at_].row;
    key = keys_[at_++].key;
    return true;
  }

 private:
  std::vector<IndexEntry> keys_;
  size_t at_ = 0;
};

// A two-column key (LONG, TEXT) whose LONG column was renumbered: the LONG
// segment is always ours; the text segment is ours when we can encode it, whatever
// the source entry says, and Access's bytes otherwise.
struct RenumberCase {
  const char* name;
  std::vector<uint8_t> storedText;        // UTF-16LE
  std::vector<uint8_t> sourceTextSegment;  // what Access wrote
  std::vector<uint8_t> expectedTextSegment;
  bool carried;
};

TEST(IndexEntries, RenumberedColumnIsReencodedBesideTextSegments) {
  DatabaseHeader header;
  header.version = Version::kJet4;
  header.pageSize = 4096;
  header.codePage = 1252;
  header.sortOrder = 0x0409;
  Table t;
  t.name = "Catalog";
  Column id;
  id.type = kTypeLong;
  id.number = 0;
  id.flags = kColumnFixed;
  Column name;
  name.type = kTypeText;
  name.number = 1;
  name.descriptor.assign(25, 0);
  name.descriptor[11] = 0x09;  // LCID 0x0409, sort version 0
  name.descriptor[12] = 0x04;
  t.columns = {id, name};
  RealIndex index;
  index.columns = {IndexColumn{0, true}, IndexColumn{1, true}};

  const std::vector<uint8_t> ab = {0x7F, 0x4A, 0x4C, 0x01, 0x00};  // "ab" as Access encodes it
  const std::vector<RenumberCase> cases = {
      {"OursMatches", {'a', 0, 'b', 0}, ab, ab, false},
      {"UnknownCharacterCarried", {0x00, 0x4E}, {0x7F, 0x99, 0x01, 0x00}, {0x7F, 0x99, 0x01, 0x00}, true},
      {"OursOverOtherBytes", {'a', 0, 'b', 0}, {0x7F, 0x4A, 0x4D, 0x01, 0x00}, ab, false},
  };
  for (const RenumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> sourceKey = {0x7F, 0x80, 0x00, 0x00, 0x05};  // id 5
    sourceKey.insert(sourceKey.end(), c.sourceTextSegment.begin(), c.sourceTextSegment.end());
    // Other rows' keys around it, as the source keeps them.
    std::vector<IndexEntry> carried = {IndexEntry{{0x7F, 0x01}, RowPointer{9, 4}}, IndexEntry{sourceKey, RowPointer{10, 0}},
                                       IndexEntry{{0x7F, 0x02}, RowPointer{10, 1}}};
    Row row;
    row.id = RowPointer{10, 0};
    row.values = {Value{false, {9, 0, 0, 0}}, Value{false, c.storedText}};  // id renumbered to 9
    IndexEntryStats stats;
    std::vector<IndexEntry> got = targetIndexEntries(header, t, index,
                                                     std::make_unique<GivenKeys>(carried), {row},
                                                     {RowPointer{77, 3}}, stats);
    ASSERT_EQ(got.size(), 1u);
    std::vector<uint8_t> expected = {0x7F, 0x80, 0x00, 0x00, 0x09};
    expected.insert(expected.end(), c.expectedTextSegment.begin(), c.expectedTextSegment.end());
    EXPECT_EQ(got[0].key, expected);
    EXPECT_EQ(got[0].row, (RowPointer{77, 3}));
    EXPECT_EQ(stats.textCarried, c.carried ? 1u : 0u);
    EXPECT_EQ(stats.textEncoded, c.carried ? 0u : 1u);
    if (!c.carried) continue;
    // Without its source key, a row whose key we cannot encode cannot be filed.
    carried.erase(carried.begin() + 1);
    try {
      targetIndexEntries(header, t, index, std::make_unique<GivenKeys>(carried), {row},
                         {RowPointer{77, 3}}, stats);
      ADD_FAILURE() << "a row without its source key was filed";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kDamaged);
      EXPECT_NE(std::string(e.what()).find("lacks the entry of a row"), std::string::npos) << e.what();
    }
    // A row the repair made has no source entry to wait for: it is filed under its
    // nearest key, the text without the characters that have no code.
    Row made = row;
    made.id = RowPointer{};
    got = targetIndexEntries(header, t, index, std::make_unique<GivenKeys>(carried), {made}, {RowPointer{77, 3}}, stats);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].key, (std::vector<uint8_t>{0x7F, 0x80, 0x00, 0x00, 0x09, 0x7F, 0x01, 0x00}));
  }
}

}  // namespace
}  // namespace jet
