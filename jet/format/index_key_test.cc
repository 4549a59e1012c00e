// Our index keys against the keys Access wrote: every entry of every index in the
// real files is re-encoded from the row it points to.
#include "jet/format/index_key.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "jet/test_files.h"
#include "jet/format/text_index_codes.h"

namespace jet {
namespace {

using testing::fixtureFiles;

// One column of a type keyEncodingExact does not vouch for moves the whole index out of the
// byte-for-byte check. The column lookup is dereferenced unchecked, so the index must name columns
// the table has.
bool exactIndex(const Table& t, const RealIndex& index) {
  for (const IndexColumn& c : index.columns) {
    if (!keyEncodingExact(t.columnByNumber(c.column)->type)) return false;
  }
  return true;
}

// Consulted only once exactIndex has said no, to separate text keys from the other inexact ones in
// the counts.
bool hasText(const Table& t, const RealIndex& index) {
  for (const IndexColumn& c : index.columns) {
    uint8_t type = t.columnByNumber(c.column)->type;
    if (type == kTypeText || type == kTypeMemo) return true;
  }
  return false;
}

// Numeric, date, boolean and GUID keys must equal Access's byte for byte; every
// stored key must split into its column segments; text keys are counted.
TEST(IndexKey, ReproducesTheKeysOfEveryFixture) {
  SKIP_WITHOUT_FIXTURES();
  uint64_t exact = 0, textSame[2] = {0, 0}, textTotal[2] = {0, 0}, otherSame = 0, otherTotal = 0;
  for (const std::string& path : fixtureFiles()) {
    SCOPED_TRACE(path);
    Database db = Database::open(path);
    int v = db.header().version == Version::kJet3 ? 0 : 1;
    for (const Table& t : db.tables()) {
      // The map points into `all`, so `all` must not be changed while the entries are being
      // checked.
      std::map<RowPointer, const Row*> rows;
      const std::vector<Row> all = db.allRows(t);
      for (const Row& r : all) rows[r.id] = &r;
      for (size_t i = 0; i < t.realIndexes.size(); ++i) {
        const RealIndex& index = t.realIndexes[i];
        std::vector<IndexEntry> storage;
        for (const IndexEntry& e : db.indexEntries(t, i, storage)) {
          SCOPED_TRACE(t.name + " entry at page " + std::to_string(e.row.page));
          // Must stop the test here: operator[] below would insert a null pointer for an unknown
          // row, and that pointer is then dereferenced.
          ASSERT_TRUE(rows.count(e.row));
          std::optional<std::vector<std::vector<uint8_t>>> segments = splitIndexKey(db.header(), t, index, e.key);
          ASSERT_TRUE(segments.has_value());
          std::vector<uint8_t> joined;
          for (const auto& s : *segments) joined.insert(joined.end(), s.begin(), s.end());
          // Joining the segments must give back the stored key, so a split that drops or repeats
          // bytes fails even though it parsed.
          EXPECT_EQ(joined, e.key);
          std::optional<std::vector<uint8_t>> ours = encodeIndexKey(db.format(), db.header(), t, index, *rows[e.row]);
          if (exactIndex(t, index)) {
            ASSERT_TRUE(ours.has_value());
            EXPECT_EQ(*ours, e.key);
            ++exact;
          } else if (hasText(t, index)) {
            ++textTotal[v];
            // An empty optional compares unequal to the stored key, so a text we cannot encode
            // counts in the total but not as reproduced.
            textSame[v] += ours == e.key;
          } else {
            ++otherTotal;
            otherSame += ours == e.key;
          }
        }
      }
    }
  }
  // Text and other keys are only reported here; a mismatch among them fails nothing.
  std::printf("index keys: %llu numeric/date/boolean/GUID keys equal; text keys reproduced: "
              "Jet 3 %llu of %llu, Jet 4 %llu of %llu; other keys %llu of %llu\n",
              (unsigned long long)exact, (unsigned long long)textSame[0], (unsigned long long)textTotal[0],
              (unsigned long long)textSame[1], (unsigned long long)textTotal[1],
              (unsigned long long)otherSame, (unsigned long long)otherTotal);
}

}  // namespace
}  // namespace jet
