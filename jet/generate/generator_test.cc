// Generated databases of both versions, with and without deletions: our reader
// reads back exactly the rows the content says are live, in the order they were
// added; the check passes (strictly when nothing was deleted, when there is nothing
// to reclaim); long values cover every storage form; the same seed gives the same
// bytes; and compaction keeps every live row and shrinks a used file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/generate/content.h"
#include "jet/generate/generator.h"
#include "jet/test_files.h"

namespace fs = std::filesystem;

namespace jet {
namespace {

using testing::readBytes;

// The name ends up in the gtest name and in the directory of the case, so it must be unique in
// kCases and hold only letters, digits and underscores.
struct Case {
  const char* name;
  Version version;
  uint64_t orderLines;
  uint32_t deletedPercent;
};

// The large cases need reference maps: the tables' maps and (Jet 3) the global one.
const Case kCases[] = {
    {"jet4_fresh", Version::kJet4, 1500, 0},
    {"jet4_used", Version::kJet4, 3000, 35},
    {"jet3_fresh", Version::kJet3, 1500, 0},
    {"jet3_used", Version::kJet3, 3000, 35},
    {"jet4_reference_maps", Version::kJet4, 20000, 40},
    {"jet3_reference_global_map", Version::kJet3, 90000, 20},
};

class GeneratorTest : public ::testing::TestWithParam<Case> {
 protected:
  // Tests of one case use the same directory, so it is emptied before each of them; a file left by
  // an aborted run could otherwise be read as a fresh result.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pellorin-generate-" + std::string(GetParam().name) + "-" +
                                        std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The braces fill GenerateOptions by position, so the order here has to follow its fields:
  // version, orderLines, deletedPercent, seed.
  GenerateOptions options(uint64_t seed = 7) const {
    return GenerateOptions{GetParam().version, GetParam().orderLines, GetParam().deletedPercent, seed};
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Definition pages in the order of db.tables(). The expected content is built with the page
// numbers found in the file, not with assumed ones.
std::vector<uint32_t> tablePages(const Database& db) {
  std::vector<uint32_t> pages;
  for (const Table& t : db.tables()) pages.push_back(t.tdefPage);
  return pages;
}

TEST_P(GeneratorTest, ReadsBackTheLiveRowsAndPassesTheCheck) {
  GenerateOptions o = options();
  GenerateReport report = generateDatabase(path("g.mdb"), o);
  Database db = Database::open(path("g.mdb"));
  ASSERT_EQ(db.tables().size(), size_t(kGenTableCount));
  EXPECT_EQ(db.pageCount(), report.pages);
  EXPECT_EQ(db.freePages().size(), report.freePages);
  // Compares two conditions, so it fails both when a used file has no free page and when a fresh
  // one has some.
  EXPECT_EQ(report.freePages > 0, o.deletedPercent > 0);

  // The same options and seed rebuild the rows from the content alone, so what the reader returns
  // is not measured against the generator's report only.
  GeneratedContent content(ContentOptions{o.version, o.seed, o.orderLines, o.deletedPercent}, tablePages(db));
  for (size_t t = 0; t < kGenTableCount; ++t) {
    const Table& table = db.tables()[t];
    SCOPED_TRACE(table.name);
    const std::vector<Row> rows = db.allRows(table);
    EXPECT_EQ(rows.size(), report.tables[t].liveRows);
    EXPECT_EQ(table.numRows, report.tables[t].liveRows);
    size_t live = 0;
    for (uint64_t n = 0; n < content.rowCount(t); ++n) {
      // n counts rows ever added, while live counts those that survived. If row 1 is deleted, row
      // 2 is compared with rows[1].
      if (content.deleted(t, n)) continue;
      // An assertion that ends the test, because the next lines index rows with live.
      ASSERT_LT(live, rows.size());
      std::vector<Value> expected = content.row(t, n);
      const std::vector<Value>& got = rows[live++].values;
      ASSERT_EQ(got.size(), expected.size());
      for (size_t c = 0; c < got.size(); ++c) {
        // Nullness is compared apart from the bytes, which alone need not tell a null from an
        // empty value.
        ASSERT_EQ(got[c].null, expected[c].null) << "row " << n << " column " << table.columns[c].name;
        ASSERT_EQ(got[c].bytes, expected[c].bytes) << "row " << n << " column " << table.columns[c].name;
      }
    }
    // The loop finds missing or changed rows; this finds surplus ones at the end.
    EXPECT_EQ(live, rows.size());
    EXPECT_EQ(table.deletedBytes > 0, report.tables[t].deletedRows > 0);
  }
  EXPECT_EQ(checkDatabase(db, false), std::vector<std::string>{});
  std::vector<std::string> strict = checkDatabase(db, true);
  if (o.deletedPercent == 0) {
    EXPECT_EQ(strict, std::vector<std::string>{});
  } else {
    EXPECT_FALSE(strict.empty()) << "a used file has free pages";
  }
}

// Note bodies are stored inline (up to 64 bytes), on one long-value row, or on a
// chain of pages; each form must occur in every case.
TEST_P(GeneratorTest, LongValuesTakeEveryStorageForm) {
  generateDatabase(path("g.mdb"), options());
  Database db = Database::open(path("g.mdb"));
  const Table* notes = db.tableNamed("Notes");
  ASSERT_NE(notes, nullptr);
  // The longest value kept on a single row, the same limit LongValuePages::write uses: a chain row
  // spends 4 bytes on its next pointer, a single row does not.
  const size_t body = notes->columnIndex(4), chainFrom = db.format().lvalChainRowData + 4;
  size_t inlined = 0, single = 0, chained = 0;
  for (const Row& row : db.allRows(*notes)) {
    size_t n = row.values[body].bytes.size();
    // The three ranges meet without overlap, so a body counts once: 64 bytes is inline, 65 is a
    // single row. A body with no bytes counts as inline.
    inlined += n <= 64;
    single += n > 64 && n <= chainFrom;
    chained += n > chainFrom;
  }
  EXPECT_GT(inlined, 0u);
  EXPECT_GT(single, 0u);
  EXPECT_GT(chained, 0u);
  // Entry 0 is Body, which the schema lists before Attachment.
  EXPECT_FALSE(notes->longValueColumns.at(0).valuePages.empty());
}

TEST_P(GeneratorTest, SameSeedSameBytes) {
  generateDatabase(path("a.mdb"), options(11));
  generateDatabase(path("b.mdb"), options(11));
  // Another seed must change the file, or a generator that ignored its seed would pass.
  generateDatabase(path("c.mdb"), options(12));
  // Comparing inside EXPECT_TRUE keeps gtest from printing whole files on a failure, as EXPECT_EQ
  // would try to.
  EXPECT_TRUE(readBytes(path("a.mdb")) == readBytes(path("b.mdb")));
  EXPECT_FALSE(readBytes(path("a.mdb")) == readBytes(path("c.mdb")));
}

TEST_P(GeneratorTest, CompactionKeepsTheLiveRowsAndShrinksAUsedFile) {
  GenerateReport generated = generateDatabase(path("g.mdb"), options());
  CompactReport compacted = DBEngine().CompactDatabase(path("g.mdb"), path("c.mdb"));
  ASSERT_EQ(compacted.tables.size(), generated.tables.size());
  for (size_t t = 0; t < compacted.tables.size(); ++t) {
    // Tables are matched by position, so compaction has to report them in catalog order too.
    EXPECT_EQ(compacted.tables[t].rowsOut, generated.tables[t].liveRows) << compacted.tables[t].name;
    EXPECT_TRUE(compacted.tables[t].digestsMatch) << compacted.tables[t].name;
  }
  EXPECT_TRUE(compacted.losses.empty());
  if (GetParam().deletedPercent > 0) {
    // A used file must get strictly smaller; for a fresh one the check below also accepts an equal
    // size.
    EXPECT_LT(compacted.bytesAfter, generated.bytes);
  }
  EXPECT_LE(compacted.bytesAfter, generated.bytes);
  // The strict check applies to the result in every case, even where the generated source would
  // not pass it.
  EXPECT_EQ(checkDatabase(Database::open(path("c.mdb")), true), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Generated, GeneratorTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(GenerateOptionsTest, SizeGivesAboutThatManyMegabytes) {
  const fs::path file = fs::temp_directory_path() / "pellorin-generate-size.mdb";
  for (Version version : {Version::kJet3, Version::kJet4}) {
    GenerateOptions o{version, orderLinesForSize(version, 4, 30), 30, 1};
    GenerateReport report = generateDatabase(file.string(), o);
    // The row estimate only has to be near: 3.4 to 4.6 MB passes for a request of 4.
    EXPECT_NEAR(double(report.bytes) / 1048576.0, 4.0, 0.6);
  }
  fs::remove(file);
}

}  // namespace
}  // namespace jet
