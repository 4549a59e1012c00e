// CompactDatabase on every real database in the fixture folder: the copy passes the
// strict structural check, reads back with the same rows as its source (object ids
// compared through the objects they name), is no larger than the source and smaller
// where the source had room to reclaim, leaves the source's bytes alone, and is a
// fixed point: compacting it again gives the same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "jet/check.h"
#include "jet/header.h"
#include "jet/format/rc4.h"
#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/generate/generator.h"
#include "jet/progress.h"
#include "jet/test_files.h"
#include "jet/value_text.h"

namespace fs = std::filesystem;

namespace jet {
namespace {

using testing::readBytes;

// The columns that hold catalog ids, by table.
bool isIdColumn(const std::string& table, const std::string& column) {
  static const std::multimap<std::string, std::string> kIds = {
      {"MSysObjects", "Id"}, {"MSysObjects", "ParentId"}, {"MSysACEs", "ObjectId"},
      {"MSysNavPaneGroupToObjects", "ObjectID"}, {"MSysNavPaneObjectIDs", "Id"}};
  auto range = kIds.equal_range(table);
  return std::any_of(range.first, range.second, [&](const auto& p) { return p.second == column; });
}

// Every table's rows as sorted text lines; ids replaced by the name of the object
// they stand for ("-" for ids that name nothing).
std::map<std::string, std::vector<std::string>> rowsByTable(const Database& db) {
  std::map<int32_t, std::string> names;
  for (const CatalogEntry& e : db.catalog()) names[e.id] = e.name + "#" + std::to_string(e.type);
  std::map<std::string, std::vector<std::string>> out;
  for (const Table& table : db.tables()) {
    std::vector<std::string>& lines = out[table.name];
    for (const Row& row : db.allRows(table)) {
      std::string line;
      for (size_t c = 0; c < table.columns.size(); ++c) {
        const Value& v = row.values[c];
        std::string text = valueJson(db.header().version, table.columns[c], v);
        if (isIdColumn(table.name, table.columns[c].name) && !v.null) {
          int32_t id = int32_t(getU32(v.bytes.data()));
          auto it = names.find(id);
          text = it != names.end() ? it->second : (uint32_t(id) < 0x0F000000 ? "-" : text);
        }
        line += table.columns[c].name + "=" + text + ";";
      }
      lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
  }
  return out;
}

bool hasRoomToReclaim(const Database& db) {
  if (!db.freePages().empty()) return true;
  return std::any_of(db.tables().begin(), db.tables().end(), [](const Table& t) { return t.deletedBytes > 0; });
}

// Sizes of every compaction, printed once all tests have run.
struct SizeLine {
  std::string fixture;
  uint64_t source, target;
};
std::vector<SizeLine>& sizeTable() {
  static std::vector<SizeLine> lines;
  return lines;
}

class SizeTablePrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    if (sizeTable().empty()) return;
    std::printf("%-40s %10s %10s\n", "fixture", "source", "target");
    for (const SizeLine& l : sizeTable())
      std::printf("%-40s %10llu %10llu\n", l.fixture.c_str(), static_cast<unsigned long long>(l.source),
                  static_cast<unsigned long long>(l.target));
  }
};
const auto* const kPrinter = ::testing::AddGlobalTestEnvironment(new SizeTablePrinter);

class CompactFixture : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("pellorin-compact-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_P(CompactFixture, CopyIsSoundEqualSmallerAndAFixedPoint) {
  const fs::path source = GetParam();
  const fs::path target = folder_ / "target.mdb";
  const fs::path again = folder_ / "again.mdb";
  const std::vector<uint8_t> before = readBytes(source);

  DBEngine engine;
  CompactReport report = engine.CompactDatabase(source.string(), target.string());
  EXPECT_EQ(readBytes(source), before) << "the source was modified";

  Database original = Database::open(source.string());
  Database copy = Database::open(target.string());
  std::vector<std::string> problems = checkDatabase(copy, true);
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << (problems.empty() ? "" : problems[0]);
  EXPECT_EQ(rowsByTable(copy), rowsByTable(original));
  for (const CompactedTable& t : report.tables) EXPECT_TRUE(t.digestsMatch) << t.name;

  uint64_t sourceSize = fs::file_size(source), targetSize = fs::file_size(target);
  EXPECT_LE(targetSize, sourceSize);
  if (hasRoomToReclaim(original)) {
    EXPECT_LT(targetSize, sourceSize);
  }
  sizeTable().push_back({fs::relative(source, testing::fixturesFolder()).generic_string(), sourceSize, targetSize});

  engine.CompactDatabase(target.string(), again.string());
  EXPECT_TRUE(readBytes(again) == readBytes(target)) << "compacting the copy changed it";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CompactFixture, ::testing::ValuesIn(testing::fixtureFiles()),
                         [](const auto& info) { return testing::fixtureTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CompactFixture);

// With a sort budget far below what its indexes need, a compaction spills sorted runs
// beside the target and merges them, and writes the very bytes it writes in memory;
// no scratch file is left beside the target.
TEST(CompactSortBudget, SpilledSortsGiveTheSameCopy) {
  const char* samples[] = {"jet4/bigIndexTestV2000.mdb", "jet4/testV2003.mdb", "jet3/testV1997.mdb",
                           "jet4/testUnicodeCompV2003.mdb"};
  fs::path folder = fs::temp_directory_path() / ("pellorin-budget-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (const char* sample : samples) {
    SCOPED_TRACE(sample);
    const fs::path source = testing::fixture(sample);
    if (!fs::exists(source)) GTEST_SKIP() << "fixtures absent: " << testing::fixturesFolder();
    const fs::path inMemory = folder / "memory.mdb", spilled = folder / "spilled.mdb";
    CompactReport roomy = DBEngine().CompactDatabase(source.string(), inMemory.string());
    DBEngine tight;
    tight.setSortBudget(512);
    CompactReport report = tight.CompactDatabase(source.string(), spilled.string());
    EXPECT_EQ(roomy.sortRuns, 0u);
    EXPECT_GT(report.sortRuns, 0u);
    for (const CompactedTable& t : report.tables) EXPECT_TRUE(t.digestsMatch) << t.name;
    EXPECT_TRUE(readBytes(spilled) == readBytes(inMemory)) << "the spilled sorts changed the copy";
    size_t files = size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    EXPECT_EQ(files, 2u) << "a scratch file was left beside the target";
  }
  fs::remove_all(folder);
}

// A Jet 4 file whose text columns name a collation we have no codes for: the copy
// takes every text key from the source's entries. With a budget far below what they
// take, the entries and rows meet in spilled sorts at opening, the kept keys go to
// a scratch file, and the rows waiting for them spill too; the copy files every
// row as the source did, exactly as a copy whose keys we encode ourselves.
TEST(CompactCarriedKeys, KeysOfACollationWeCannotEncodeAreAllCarried) {
  const fs::path folder = fs::temp_directory_path() / ("pellorin-carried-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path known = folder / "known.mdb", unknown = folder / "unknown.mdb";
  generateDatabase(known.string(), GenerateOptions{Version::kJet4, 30000, 35, 3});
  std::vector<uint8_t> bytes = readBytes(known);
  {
    // Sort version 1 of the General order, whose codes we do not have.
    constexpr size_t kSortVersion = 14;
    Database db = Database::open(known.string());
    const uint32_t pageSize = db.format().pageSize;
    for (const Table& t : db.tables()) {
      for (const Column& c : t.columns) {
        if (c.type != kTypeText && c.type != kTypeMemo) continue;
        bool patched = false;
        for (uint32_t page : t.tdefPages) {
          auto start = bytes.begin() + ptrdiff_t(size_t(page) * pageSize);
          auto at = std::search(start, start + pageSize, c.descriptor.begin(), c.descriptor.end());
          if (at == start + pageSize) continue;
          at[kSortVersion] = 1;
          patched = true;
        }
        ASSERT_TRUE(patched) << t.name << "." << c.name;
      }
    }
  }
  std::ofstream(unknown, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  DBEngine tight;
  tight.setSortBudget(4096);
  const CompactReport ours = tight.CompactDatabase(known.string(), (folder / "ours.mdb").string());
  const CompactReport carried = tight.CompactDatabase(unknown.string(), (folder / "carried.mdb").string());
  EXPECT_EQ(ours.textKeysCarried, 0u);
  EXPECT_GT(ours.textKeysEncoded, 500u);
  EXPECT_EQ(carried.textKeysEncoded, 0u);
  EXPECT_EQ(carried.textKeysCarried, ours.textKeysEncoded);
  for (const CompactedTable& t : carried.tables) EXPECT_TRUE(t.digestsMatch) << t.name;

  Database a = Database::open((folder / "ours.mdb").string());
  Database b = Database::open((folder / "carried.mdb").string());
  EXPECT_TRUE(checkDatabase(b, true).empty());
  ASSERT_EQ(a.tables().size(), b.tables().size());
  for (size_t k = 0; k < a.tables().size(); ++k) {
    const Table& x = a.tables()[k];
    const Table& y = b.tables()[k];
    SCOPED_TRACE(x.name);
    ASSERT_EQ(x.realIndexes.size(), y.realIndexes.size());
    for (size_t i = 0; i < x.realIndexes.size(); ++i) {
      std::vector<IndexEntry> xs, ys;
      a.indexEntries(x, i, xs);
      b.indexEntries(y, i, ys);
      ASSERT_EQ(xs.size(), ys.size()) << "index " << i;
      for (size_t e = 0; e < xs.size(); ++e) {
        ASSERT_EQ(xs[e].key, ys[e].key) << "index " << i << " entry " << e;
        ASSERT_EQ(xs[e].row, ys[e].row) << "index " << i << " entry " << e;
      }
    }
  }
  fs::remove_all(folder);
}

// An encoded database (database key set, pages 1.. RC4-encoded with the key and the
// page number) has an encoded copy: same key, pages encoded, same rows.
// Progress comes from every stage, reading, writing and verifying, in that order,
// each counting up to its total, often enough on a file of a few thousand pages
// that a window fed from it keeps answering.
class ProgressLog : public Progress {
 public:
  struct Call {
    Stage stage;
    uint64_t done, total;
  };
  void advance(Stage stage, uint64_t done, uint64_t total) override { calls.push_back(Call{stage, done, total}); }
  std::vector<Call> calls;
};

TEST(CompactProgress, EveryStageReportsPagesInOrder) {
  const fs::path source = testing::fixture("jet4/bigIndexTestV2000.mdb");
  if (!fs::exists(source)) GTEST_SKIP() << "fixtures absent: " << testing::fixturesFolder();
  const fs::path target = fs::temp_directory_path() / ("pellorin-progress-" + std::to_string(::getpid()) + ".mdb");
  ProgressLog log;
  DBEngine().CompactDatabase(source.string(), target.string(), &log);
  fs::remove(target);
  std::map<Progress::Stage, int> calls;
  for (size_t k = 0; k < log.calls.size(); ++k) {
    const ProgressLog::Call& c = log.calls[k];
    ++calls[c.stage];
    EXPECT_LE(c.done, c.total);
    if (k == 0) continue;
    const ProgressLog::Call& before = log.calls[k - 1];
    EXPECT_GE(int(c.stage), int(before.stage)) << "stages go forward";
    if (c.stage == before.stage) {
      EXPECT_GE(c.done, before.done) << "done never goes down within a stage";
    }
  }
  EXPECT_GE(calls[Progress::Stage::kReading], 1);
  EXPECT_GE(calls[Progress::Stage::kWriting], 1);
  EXPECT_GE(calls[Progress::Stage::kVerifying], 1);
}

TEST(CompactEncoded, EncodedSourceGivesEncodedCopy) {
  const fs::path sample = testing::fixture("jet4/delTestV2000.mdb");
  if (!fs::exists(sample)) GTEST_SKIP() << "fixtures absent: " << testing::fixturesFolder();
  const uint32_t kKey = 0x1234ABCD;
  const Format& format = formatFor(Version::kJet4);
  std::vector<uint8_t> bytes = readBytes(sample);
  applyHeaderMask(format, bytes.data());
  putU32(&bytes[kHeaderDatabaseKey], kKey);
  applyHeaderMask(format, bytes.data());
  for (uint32_t n = 1; n < bytes.size() / format.pageSize; ++n) {
    uint8_t key[4];
    putU32(key, kKey ^ n);
    rc4Apply(key, &bytes[size_t(n) * format.pageSize], format.pageSize);
  }
  fs::path folder = fs::temp_directory_path() / ("pellorin-encoded-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path source = folder / "encoded.mdb", target = folder / "copy.mdb";
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  DBEngine().CompactDatabase(source.string(), target.string());
  Database copy = Database::open(target.string());
  EXPECT_EQ(copy.header().databaseKey, kKey);
  std::vector<uint8_t> stored = readBytes(target);
  EXPECT_NE(stored[format.pageSize], kPageData) << "page 1 of the copy is not encoded";
  EXPECT_EQ(rowsByTable(copy), rowsByTable(Database::open(sample.string())));
  fs::remove_all(folder);
}

TEST(CompactFixtures, FolderPresent) {
  if (testing::fixtureFiles().empty())
    GTEST_SKIP() << "no fixtures in " << testing::fixturesFolder() << "; the compaction tests did not run";
}

}  // namespace
}  // namespace jet
