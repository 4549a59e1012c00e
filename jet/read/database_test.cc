// Every real Jet file opens and reads completely, and the reader sees the values
// Access stored (spot values confirmed with mdb-export).
#include "jet/database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>

#include "jet/error.h"
#include "jet/test_files.h"
#include "jet/format/text_codec.h"
#include "jet/value_text.h"

namespace jet {
namespace {

using testing::fixture;
using testing::fixtureFiles;

std::string text(const Database& db, const Table& t, size_t row, const std::string& column) {
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (t.columns[i].name == column) return valueJson(db.header().version, t.columns[i], db.allRows(t).at(row).values[i]);
  }
  return "<no column " + column + ">";
}

// The engine counts rows exactly in the definition of every table it maintains
// itself; Access 97-2003 let the counts of MSysACEs and MSysQueries lag behind.
bool rowCountMayLag(const Table& t) { return t.name == "MSysACEs" || t.name == "MSysQueries"; }

TEST(Database, EveryFixtureReadsCompletely) {
  SKIP_WITHOUT_FIXTURES();
  for (const std::string& path : fixtureFiles()) {
    SCOPED_TRACE(path);
    Database db = Database::open(path);
    ASSERT_FALSE(db.tables().empty());
    // A sound file is read whole: nothing salvaged, dropped or rebuilt.
    EXPECT_TRUE(db.losses().empty()) << db.losses().front().location << ": " << db.losses().front().description;
    EXPECT_EQ(db.tables().front().name, "MSysObjects");
    EXPECT_EQ(db.tables().front().tdefPage, 2u);
    std::set<uint32_t> tdefPages;
    for (const Table& t : db.tables()) {
      SCOPED_TRACE(t.name);
      EXPECT_TRUE(tdefPages.insert(t.tdefPage).second);
      if (rowCountMayLag(t)) {
        EXPECT_GE(t.rowCount(), t.numRows);
      } else {
        EXPECT_EQ(t.rowCount(), t.numRows);
      }
      for (const Row& r : db.allRows(t)) {
        ASSERT_EQ(r.values.size(), t.columns.size());
        for (size_t i = 0; i < t.columns.size(); ++i) {
          // A resolved Jet 4 memo is text: an even number of bytes unless compressed.
          const Value& v = r.values[i];
          if (t.columns[i].type != kTypeMemo || v.null || db.header().version != Version::kJet4) continue;
          bool compressed = v.bytes.size() >= 2 && v.bytes[0] == 0xFF && v.bytes[1] == 0xFE;
          EXPECT_TRUE(compressed || v.bytes.size() % 2 == 0) << t.columns[i].name;
        }
      }
    }
  }
}

TEST(Database, ReadsTheValuesAccessStored) {
  SKIP_WITHOUT_FIXTURES();
  for (const char* file : {"jet3/testV1997.mdb", "jet4/testV2000.mdb"}) {
    SCOPED_TRACE(file);
    Database db = Database::open(fixture(file));
    const Table* t = db.tableNamed("Table1");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->rowCount(), 2u);
    // Access 97 stored the second row first.
    size_t first = text(db, *t, 0, "A") == "\"abcdefg\"" ? 0 : 1;
    size_t second = 1 - first;
    EXPECT_EQ(text(db, *t, first, "A"), "\"abcdefg\"");
    EXPECT_EQ(text(db, *t, first, "B"), "\"hijklmnop\"");
    EXPECT_EQ(text(db, *t, first, "C"), "2");
    EXPECT_EQ(text(db, *t, first, "D"), "222");
    EXPECT_EQ(text(db, *t, first, "E"), "333333333");
    EXPECT_EQ(text(db, *t, first, "F"), "444.55500000000001");
    EXPECT_EQ(text(db, *t, first, "H"), "\"3.5000\"");
    EXPECT_EQ(text(db, *t, first, "I"), "true");
    EXPECT_EQ(text(db, *t, second, "G"), "29932");  // 1981-12-12
    EXPECT_EQ(text(db, *t, second, "I"), "false");
  }
}

TEST(Database, ReadsCompressedAndUncompressedUnicodeText) {
  SKIP_WITHOUT_FIXTURES();
  Database db = Database::open(fixture("jet4/testUnicodeCompV2003.mdb"));
  const Table* t = db.tableNamed("Table");
  ASSERT_NE(t, nullptr);
  ASSERT_GE(t->rowCount(), 3u);
  EXPECT_EQ(text(db, *t, 0, "Unicode"), "\"only ascii chars\"");
  EXPECT_EQ(text(db, *t, 1, "Unicode"), "\"\xC3\xA4\xC3\xA4kk\xC3\xB6si\xC3\xA4\"");  // ääkkösiä
  EXPECT_EQ(text(db, *t, 2, "Unicode"), "\"\xD0\x9C\xD0\xB8\xD1\x80\"");             // Мир
}

// An updated row that no longer fitted was moved; its lookup slot keeps its
// identity (what the indexes point to) and the moved copy is not read twice.
TEST(Database, FollowsOverflowRowsInPlace) {
  SKIP_WITHOUT_FIXTURES();
  Database db = Database::open(fixture("jet4/overflowTestV2000.mdb"));
  const Table* t = db.tableNamed("Table1");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->rowCount(), 7u);
  // Slot 2 of page 27 points to page 28 row 0.
  EXPECT_EQ(text(db, *t, 2, "data3"), "\"row3col3\"");
  EXPECT_EQ(text(db, *t, 2, "data9"), "\"row3col9\"");
  const std::vector<Row> rows = db.allRows(*t);
  EXPECT_EQ(rows[2].id.page, 27u);
  EXPECT_EQ(rows[2].id.row, 2u);
  for (const Row& r : rows) EXPECT_EQ(r.id.page, 27u);
}

TEST(Database, ReportsAMissingFile) {
  try {
    Database::open("/nonexistent/folder/quarveldb.mdb");
    FAIL() << "opened a missing file";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kFileNotFound);
    EXPECT_NE(std::string(e.description()).find("quarveldb.mdb"), std::string::npos);
  }
}

// Not a timed test: prints how long the largest fixtures take, for the report.
TEST(Database, PrintsReadTimes) {
  SKIP_WITHOUT_FIXTURES();
  for (const char* file : {"jet4/testV2000.mdb", "jet4/testV2003.mdb", "jet3/testIndexCodesV1997.mdb"}) {
    auto start = std::chrono::steady_clock::now();
    Database db = Database::open(fixture(file));
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ read     ] %-30s %6u pages %8.1f ms\n", file, unsigned(db.pageCount()), ms);
  }
}

}  // namespace
}  // namespace jet
