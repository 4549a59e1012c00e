// The structural check: every index of every real file agrees with its table, and
// the check names the page, table and index of each fault planted in a copy.
#include "jet/check.h"
#include "jet/check/index_check.h"
#include "jet/check/listed_problems.h"
#include "jet/check/row_keys.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include <algorithm>
#include <cctype>
#include <functional>
#include <tuple>

#include "jet/format/coding.h"
#include "jet/database.h"
#include "jet/generate/generator.h"
#include "jet/test_files.h"

namespace jet {
namespace {

using Bytes = std::vector<uint8_t>;

bool mentions(const std::vector<std::string>& problems, const std::string& text) {
  for (const std::string& p : problems) {
    if (p.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& problems) {
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  return all;
}

TEST(Check, EveryIndexOfEveryFixtureIsOrderedAndCoversItsRows) {
  SKIP_WITHOUT_FIXTURES();
  for (const std::string& path : testing::fixtureFiles()) {
    SCOPED_TRACE(path);
    Database db = Database::open(path);
    std::vector<std::string> problems = checkDatabase(db, false);
    EXPECT_TRUE(problems.empty()) << joined(problems);
    size_t entries = 0;
    for (const Table& t : db.tables()) {
      std::vector<IndexEntry> storage;
      for (size_t i = 0; i < t.realIndexes.size(); ++i) entries += db.indexEntries(t, i, storage).size();
    }
    EXPECT_GT(entries, 0u);
  }
}

// An empty database as Access creates it has nothing to reclaim: it passes the
// check meant for our compacted output.
TEST(Check, AnAccessCreatedEmptyDatabaseIsStrictlySound) {
  SKIP_WITHOUT_FIXTURES();
  Database db = Database::open(testing::fixture("jet4/emptyV2000.mdb"));
  std::vector<std::string> problems = checkDatabase(db, true);
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST(Check, StrictFindsFreeAndUnreferencedPages) {
  SKIP_WITHOUT_FIXTURES();
  Database db = Database::open(testing::fixture("jet4/testV2000.mdb"));
  std::vector<std::string> problems = checkDatabase(db, true);
  EXPECT_TRUE(mentions(problems, "is in use but nothing refers to it")) << joined(problems);
  EXPECT_TRUE(checkDatabase(db, false).empty());
}

// An index whose tree is lost has no entry for any row: the first rows are named,
// the others counted on one line, so that the check of a large table neither holds
// nor prints a problem per row.
TEST(Check, RowsWithoutEntryAreCountedPastTheFirst) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("pellorin-lost-tree-" + std::to_string(::getpid()) + ".mdb");
  generateDatabase(file.string(), GenerateOptions{Version::kJet4, 1500, 0, 1});
  Bytes bytes = testing::readBytes(file.string());
  std::filesystem::remove(file);
  const Database sound = Database::open(testing::memoryFile(bytes));
  const Table& lines = *sound.tableNamed("OrderLines");
  ASSERT_GT(lines.rowCount(), 2 * kProblemsListed);
  const size_t pageSize = sound.format().pageSize;
  std::fill_n(bytes.begin() + std::ptrdiff_t(lines.realIndexes.at(0).rootPage * pageSize), pageSize, uint8_t(0));

  const std::vector<std::string> p = checkDatabase(Database::open(testing::memoryFile(bytes)), false);
  const std::string index = "index 0 ('PrimaryKey') of table 'OrderLines': ";
  const auto named = std::count_if(p.begin(), p.end(), [&](const std::string& problem) {
    return problem.rfind(index + "the row at ", 0) == 0 && problem.find(" has no entry") != std::string::npos;
  });
  EXPECT_EQ(uint64_t(named), kProblemsListed) << joined(p);
  EXPECT_TRUE(mentions(p, index + std::to_string(lines.rowCount() - kProblemsListed) + " more rows have no entry (the first " +
                              std::to_string(kProblemsListed) + " are listed)"))
      << joined(p);
}

// A fault planted in the tree of OrderLines' primary key (a root node over
// several leaves): where, and what the check must say of it.
struct TreeFault {
  const char* name;
  // Changes `bytes`, the file, given the tree's pages root first.
  std::function<void(const Format&, Bytes&, const std::vector<uint32_t>&)> plant;
  // What a problem line must hold, given the same pages.
  std::function<std::string(const std::vector<uint32_t>&)> said;
};

void PrintTo(const TreeFault& fault, std::ostream* os) { *os << fault.name; }

uint8_t* pageIn(Bytes& bytes, const Format& f, uint32_t n) { return bytes.data() + size_t(n) * f.pageSize; }

const TreeFault kTreeFaults[] = {
    {"a leaf linked back to nothing",
     [](const Format& f, Bytes& b, const std::vector<uint32_t>& pages) { putU32(pageIn(b, f, pages[2]) + f.indexPrev, 0); },
     [](const std::vector<uint32_t>& pages) {
       return "leaf page " + std::to_string(pages[2]) + " links back to page 0 instead of " + std::to_string(pages[1]);
     }},
    {"a leaf linked on past its neighbour",
     [](const Format& f, Bytes& b, const std::vector<uint32_t>& pages) {
       putU32(pageIn(b, f, pages[1]) + f.indexNext, pages[3]);
     },
     [](const std::vector<uint32_t>& pages) {
       return "leaf page " + std::to_string(pages[1]) + " links on to page " + std::to_string(pages[3]) + " instead of " +
              std::to_string(pages[2]);
     }},
    {"a leaf owned by another table",
     [](const Format& f, Bytes& b, const std::vector<uint32_t>& pages) { putU32(pageIn(b, f, pages[2]) + f.indexOwner, 2); },
     [](const std::vector<uint32_t>& pages) { return "page " + std::to_string(pages[2]) + " names table page 2 as its owner"; }},
    {"a leaf's free space miscounted",
     [](const Format& f, Bytes& b, const std::vector<uint32_t>& pages) {
       uint8_t* leaf = pageIn(b, f, pages[1]);
       putU16(leaf + f.indexFreeSpace, uint16_t(getU16(leaf + f.indexFreeSpace) + 1));
     },
     [](const std::vector<uint32_t>& pages) { return "page " + std::to_string(pages[1]) + " records "; }},
    {"a node entry naming a row other than its child's last",
     [](const Format& f, Bytes& b, const std::vector<uint32_t>& pages) {
       uint8_t* root = pageIn(b, f, pages[0]);
       uint32_t firstEnd = 0;  // the first entry's end, from the lowest mask bit
       while (!(root[f.indexMask + firstEnd / 8] & (1u << (firstEnd % 8)))) ++firstEnd;
       root[f.indexEntryStart + firstEnd - kIndexChildPointerSize - 1] ^= 0x7F;  // the row byte of its pointer
     },
     [](const std::vector<uint32_t>& pages) {
       return "node page " + std::to_string(pages[0]) + " describes child page " + std::to_string(pages[1]) +
              " by an entry that is not the last one below it";
     }},
};

class TreeShapeFault : public ::testing::TestWithParam<std::tuple<Version, TreeFault>> {};

// The shape of a tree is checked from the same reading of its pages as its entries,
// so each fault is named however the entries are read.
TEST_P(TreeShapeFault, IsNamedWithItsPages) {
  const auto& [version, fault] = GetParam();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("pellorin-tree-shape-" + std::to_string(::getpid()) + ".mdb");
  generateDatabase(file.string(), GenerateOptions{version, 3000, 0, 1});
  Bytes bytes = testing::readBytes(file.string());
  std::filesystem::remove(file);
  std::vector<uint32_t> pages;
  {
    const Database sound = Database::open(testing::memoryFile(bytes));
    pages = sound.tableNamed("OrderLines")->realIndexes.at(0).pages;
    ASSERT_TRUE(checkDatabase(sound, false).empty());
    ASSERT_EQ(sound.page(pages.at(0))[0], kPageIndexNode);
    ASSERT_GE(pages.size(), 4u);
    for (size_t k = 1; k < 4; ++k) ASSERT_EQ(sound.page(pages[k])[0], kPageIndexLeaf);
    fault.plant(sound.format(), bytes, pages);
  }
  const std::vector<std::string> p = checkDatabase(Database::open(testing::memoryFile(bytes)), false);
  EXPECT_TRUE(mentions(p, "index 0 ('PrimaryKey') of table 'OrderLines': " + fault.said(pages))) << joined(p);
}

INSTANTIATE_TEST_SUITE_P(Faults, TreeShapeFault,
                         ::testing::Combine(::testing::Values(Version::kJet3, Version::kJet4),
                                            ::testing::ValuesIn(kTreeFaults)),
                         [](const auto& info) {
                           std::string name = std::string(std::get<0>(info.param) == Version::kJet3 ? "Jet3_" : "Jet4_") +
                                              std::get<1>(info.param).name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The indexes are checked on two threads, the largest trees first, but what is
// wrong with them is told as a check of one after another tells it.
TEST(Check, ProblemsComeTableByTableAndIndexByIndex) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("pellorin-index-order-" + std::to_string(::getpid()) + ".mdb");
  generateDatabase(file.string(), GenerateOptions{Version::kJet4, 3000, 0, 1});
  Bytes bytes = testing::readBytes(file.string());
  std::filesystem::remove(file);
  struct Told {
    std::string index, rest;  // "index N", then what follows its logical names
  };
  std::vector<Told> expected;
  {
    const Database sound = Database::open(testing::memoryFile(bytes));
    const Format& f = sound.format();
    for (const Table& t : sound.tables()) {
      if (t.name.rfind("MSys", 0) == 0) continue;
      for (size_t i = 0; i < t.realIndexes.size(); ++i) {
        const uint32_t root = t.realIndexes[i].pages.at(0);
        uint8_t* page = pageIn(bytes, f, root);
        putU16(page + f.indexFreeSpace, uint16_t(getU16(page + f.indexFreeSpace) + 1));
        expected.push_back({"index " + std::to_string(i) + " (",
                            ") of table '" + t.name + "': page " + std::to_string(root) + " records"});
      }
    }
  }
  ASSERT_GE(expected.size(), 6u);
  const std::vector<std::string> p = checkDatabase(Database::open(testing::memoryFile(bytes)), false);
  ASSERT_EQ(p.size(), expected.size()) << joined(p);
  for (size_t k = 0; k < p.size(); ++k) {
    EXPECT_EQ(p[k].rfind(expected[k].index, 0), 0u) << "problem " << k << ": " << p[k];
    EXPECT_NE(p[k].find(expected[k].rest), std::string::npos) << "problem " << k << ": " << p[k];
  }
}

// The first leaf of MSysObjects' index on Id, and where its first entry's key
// ends (flag byte + 4 bytes of LONG).
struct Leaf {
  uint32_t page;
  uint32_t firstKeyEnd;
};

Leaf idIndexLeaf(const Database& db) {
  const Table& objects = db.tables().front();
  uint16_t id = objects.columns.at(0).number;
  for (const RealIndex& index : objects.realIndexes) {
    if (index.columns.size() != 1 || index.columns[0].column != id) continue;
    for (uint32_t n : index.pages) {
      if (db.page(n)[0] == kPageIndexLeaf) return Leaf{n, db.format().indexEntryStart + 5};
    }
  }
  ADD_FAILURE() << "no Id index";
  return Leaf{0, 0};
}

class PlantedFault : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!testing::haveFixtures()) GTEST_SKIP() << "no fixtures at " << PELLORIN_FIXTURES;
    bytes_ = testing::readBytes(testing::fixture(GetParam()));
    Database db = Database::open(testing::memoryFile(bytes_));
    format_ = &db.format();
    leaf_ = idIndexLeaf(db);
    dataPage_ = db.tables().front().dataPages.at(0);
  }
  uint8_t* page(uint32_t n) { return bytes_.data() + size_t(n) * format_->pageSize; }
  std::vector<std::string> problems() {
    return checkDatabase(Database::open(testing::memoryFile(bytes_)), false);
  }

  Bytes bytes_;
  const Format* format_ = nullptr;
  Leaf leaf_{};
  uint32_t dataPage_ = 0;
};

TEST_P(PlantedFault, AnEntryOutOfOrder) {
  page(leaf_.page)[leaf_.firstKeyEnd - 1] = 0xFF;  // the first Id becomes the largest
  std::vector<std::string> p = problems();
  EXPECT_TRUE(mentions(p, "('Id') of table 'MSysObjects': entry 1")) << joined(p);
  EXPECT_TRUE(mentions(p, "sorts before the entry ahead of it")) << joined(p);
}

TEST_P(PlantedFault, ARepeatedKeyInAUniqueIndex) {
  Database db = Database::open(testing::memoryFile(bytes_));
  std::vector<uint8_t> second;
  const Table& objects = db.tables().front();
  for (size_t i = 0; i < objects.realIndexes.size(); ++i) {
    const RealIndex& index = objects.realIndexes[i];
    std::vector<IndexEntry> storage;
    if (std::count(index.pages.begin(), index.pages.end(), leaf_.page) != 0) {
      second = db.indexEntries(objects, i, storage).at(1).key;
    }
  }
  ASSERT_EQ(second.size(), 5u);
  page(leaf_.page)[leaf_.firstKeyEnd - 1] = second[4];  // consecutive Ids differ in the last byte only
  std::vector<std::string> p = problems();
  EXPECT_TRUE(mentions(p, "entries 0 and 1")) << joined(p);
  EXPECT_TRUE(mentions(p, "repeat a key of a unique index")) << joined(p);
}

TEST_P(PlantedFault, AnEntryPointingNowhere) {
  page(leaf_.page)[leaf_.firstKeyEnd + 3] = 200;  // row byte of the first entry
  std::vector<std::string> p = problems();
  EXPECT_TRUE(mentions(p, "row 200, which is no live row of the table")) << joined(p);
  EXPECT_TRUE(mentions(p, "has no entry")) << joined(p);
}

TEST_P(PlantedFault, TwoEntriesForOneRow) {
  Database db = Database::open(testing::memoryFile(bytes_));
  const Table& objects = db.tables().front();
  RowPointer second;
  for (size_t i = 0; i < objects.realIndexes.size(); ++i) {
    std::vector<IndexEntry> storage;
    if (std::count(objects.realIndexes[i].pages.begin(), objects.realIndexes[i].pages.end(), leaf_.page) != 0)
      second = db.indexEntries(objects, i, storage).at(1).row;
  }
  uint8_t* pointer = page(leaf_.page) + leaf_.firstKeyEnd;  // the first entry now names the second's row
  putBE24(pointer, second.page);
  pointer[3] = second.row;
  std::vector<std::string> p = problems();
  EXPECT_TRUE(mentions(p, "page " + std::to_string(second.page) + " row " + std::to_string(second.row) +
                           " has more than one entry"))
      << joined(p);
  EXPECT_TRUE(mentions(p, "has no entry")) << joined(p);
}

TEST_P(PlantedFault, AnOwnedPageMarkedFree) {
  // Page 1 row 0 is the global map; its bitmap starts 5 bytes into the row.
  uint8_t* p1 = page(1);
  uint32_t row = getU16(p1 + format_->dataRowTable) & kRowOffsetMask;
  uint32_t start = getU32(p1 + row + 1);
  uint32_t bit = dataPage_ - start;
  p1[row + 5 + bit / 8] |= uint8_t(1u << (bit % 8));
  std::vector<std::string> p = problems();
  EXPECT_TRUE(mentions(p, "page " + std::to_string(dataPage_) + " (data of table 'MSysObjects') is marked free"))
      << joined(p);
}

TEST_P(PlantedFault, AWrongFreeSpaceField) {
  uint8_t* data = page(dataPage_);
  putU16(data + format_->dataFreeSpace, uint16_t(getU16(data + format_->dataFreeSpace) + 1));
  std::vector<std::string> p = problems();
  EXPECT_TRUE(mentions(p, "table 'MSysObjects': page " + std::to_string(dataPage_) + " records")) << joined(p);
}

INSTANTIATE_TEST_SUITE_P(Versions, PlantedFault, ::testing::Values("jet3/testV1997.mdb", "jet4/delTestV2000.mdb"));

}  // namespace
}  // namespace jet

namespace jet {
namespace {

// Sets the LONG column `column` of the first row of `table` whose `match` column
// holds `value` (LONG or Jet 3 text) to `to`, in the stored row.
void patchLong(Bytes& bytes, const Database& db, const std::string& table, const std::string& column,
               const std::function<bool(const Table&, const Row&)>& match, int32_t to) {
  const Table& t = *db.tableNamed(table);
  const Column* c = nullptr;
  for (const Column& candidate : t.columns)
    if (candidate.name == column) c = &candidate;
  ASSERT_NE(c, nullptr);
  for (const Row& row : db.allRows(t)) {
    if (!match(t, row)) continue;
    const Format& f = db.format();
    uint8_t* page = bytes.data() + size_t(row.id.page) * f.pageSize;
    uint32_t start = getU16(page + f.dataRowTable + 2 * row.id.row) & kRowOffsetMask;
    putU32(page + start + f.rowCountSize + c->fixedOffset, uint32_t(to));
    return;
  }
  ADD_FAILURE() << "no matching row in " << table;
}

// The INTEGER or LONG value of `column` in `row`, 0 when NULL.
int32_t integerValue(const Table& t, const Row& row, const std::string& column) {
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const Value& v = row.values[i];
    if (t.columns[i].name != column || v.null) continue;
    return v.bytes.size() == 2 ? int16_t(getU16(v.bytes.data())) : int32_t(getU32(v.bytes.data()));
  }
  return 0;
}

class CatalogFault : public ::testing::TestWithParam<const char*> {};

// Copies whose catalog another reader refuses: the strict check names the fault.
TEST_P(CatalogFault, StrictCheckNamesIt) {
  SKIP_WITHOUT_FIXTURES();
  const Bytes pristine = testing::readBytes(testing::fixture(GetParam()));
  const Database db = Database::open(testing::memoryFile(pristine));
  const int32_t userTable = int32_t(db.tables().back().tdefPage);
  auto isUserTable = [&](const Table& t, const Row& r) { return integerValue(t, r, "Id") == userTable; };
  struct Case {
    const char* name;
    const char* table;
    const char* column;
    std::function<bool(const Table&, const Row&)> row;
    int32_t to;
    std::string says;
  } cases[] = {
      // The reader gives the container its id back and records it.
      {"container of tables under another id", "MSysObjects", "Id",
       [](const Table& t, const Row& r) { return integerValue(t, r, "Id") == 0x0F000001; }, 0x0F0000AC,
       "the container of tables has the id " + std::to_string(0x0F0000AC) + ", which no table names"},
      // The reader puts a table whose parent is lost with the others and records it.
      {"table with a parent that does not exist", "MSysObjects", "ParentId", isUserTable, 0x0F0000AA,
       "names the parent " + std::to_string(0x0F0000AA) + ", which the catalog does not hold"},
      // The reader drops these rows and records it; the check reports the losses.
      {"access entry naming no object", "MSysACEs", "ObjectId", [](const Table&, const Row&) { return true; },
       0x0F0000AB, "access entry of object " + std::to_string(0x0F0000AB) + ", which the catalog does not hold"},
      {"id held twice", "MSysObjects", "Id",
       [](const Table& t, const Row& r) { return integerValue(t, r, "Type") == 3; }, 0x0F000002,
       "repeats the key of an earlier row"},
  };
  EXPECT_FALSE(mentions(checkDatabase(db, true), "catalog")) << joined(checkDatabase(db, true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = pristine;
    patchLong(bytes, db, c.table, c.column, c.row, c.to);
    std::vector<std::string> p = checkDatabase(Database::open(testing::memoryFile(bytes)), true);
    EXPECT_TRUE(mentions(p, c.says)) << joined(p);
  }
}


// A copy opened to be verified (openWritten) leaves to the strict check what it
// does not search for itself: a repeated unique key (here the catalog's ids), and
// an index entry naming a row that is no longer there. The check names both.
TEST_P(CatalogFault, WrittenCopyLeavesRepeatsAndLostRowsToTheCheck) {
  SKIP_WITHOUT_FIXTURES();
  const Bytes pristine = testing::readBytes(testing::fixture(GetParam()));
  const Database db = Database::open(testing::memoryFile(pristine));
  auto isForms = [](const Table& t, const Row& r) { return integerValue(t, r, "Id") == int32_t(0x80000002); };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::string says;
  } cases[] = {
      {"id held twice",
       [&](Bytes& b) {
         patchLong(b, db, "MSysObjects", "Id",
                   [](const Table& t, const Row& r) { return integerValue(t, r, "Id") == 0x0F000003; }, 0x0F000002);
       },
       "the catalog holds id " + std::to_string(0x0F000002) + " twice"},
      {"row gone from under its entries",
       [&](Bytes& b) {
         for (const Row& row : db.allRows(db.tables().front())) {
           if (!isForms(db.tables().front(), row)) continue;
           uint8_t* page = b.data() + size_t(row.id.page) * db.format().pageSize;
           uint8_t* entry = page + db.format().dataRowTable + 2 * row.id.row;
           putU16(entry, uint16_t(getU16(entry) | kRowLookup | kRowDeleted));
         }
       },
       "which is no live row of the table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = pristine;
    c.damage(bytes);
    ScanRowKeys scanned;
    const Database written = Database::openWritten(testing::memoryFile(bytes), Database::kReadSortBudget, &scanned);
    for (const CompactLoss& loss : written.losses()) {
      const bool searched = loss.description.find("repeats the key") != std::string::npos ||
                            loss.description.find("index lists the row") != std::string::npos;
      EXPECT_FALSE(searched) << loss.description;
    }
    // The same with the row keys taken as the copy's scan read them, as verification does.
    for (const std::vector<std::string>& p : {checkDatabase(written, true), checkDatabase(written, true, scanned)})
      EXPECT_TRUE(mentions(p, c.says)) << joined(p);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, CatalogFault, ::testing::Values("jet3/testV1997.mdb", "jet4/delTestV2000.mdb"));

}  // namespace
}  // namespace jet
