// CompactDatabase on damaged sources: a repairable source gives a sound copy and a
// report listing every loss; a source that holds no table that can be read is
// refused, never turned into an empty database; CheckCompactable refuses exactly
// what CompactDatabase refuses, writing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "jet/check.h"
#include "jet/check/verify.h"
#include "jet/format/coding.h"
#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/error.h"
#include "jet/format.h"
#include "jet/format/index_key.h"
#include "jet/generate/generator.h"
#include "jet/header.h"
#include "jet/test_files.h"
#include "jet/format/text_codec.h"

namespace fs = std::filesystem;

namespace jet {
namespace {

using Bytes = std::vector<uint8_t>;

class DamagedSource : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::haveFixtures()) GTEST_SKIP() << "no fixtures at " << PELLORIN_FIXTURES;
    folder_ = fs::temp_directory_path() / ("pellorin-repair-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Writes a copy of the fixture `relative` changed by `damage`; returns its path.
  std::string damaged(const std::string& relative, const std::function<void(Bytes&, const Format&)>& damage) {
    Bytes bytes = testing::readBytes(testing::fixture(relative));
    const Format& format = formatFor(relative.rfind("jet3", 0) == 0 ? Version::kJet3 : Version::kJet4);
    damage(bytes, format);
    fs::path path = folder_ / "source.mdb";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   std::streamsize(bytes.size()));
    return path.string();
  }

  // Compacts `source` into `target`; a refusal fails the test and gives nothing.
  std::optional<CompactReport> compacted(const std::string& source, const fs::path& target) {
    try {
      return DBEngine().CompactDatabase(source, target.string());
    } catch (const Error& e) {
      ADD_FAILURE() << "refused: " << e.description();
      return std::nullopt;
    }
  }

  // Compacts `bytes`, written as the source, into `target`, which goes first.
  std::optional<CompactReport> compactedBytes(const Bytes& bytes, const fs::path& target) {
    const fs::path source = folder_ / "source.mdb";
    std::ofstream(source, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    fs::remove(target);
    return compacted(source.string(), target);
  }

  std::set<fs::path> files() const {
    std::set<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder_)) out.insert(e.path());
    return out;
  }

  fs::path folder_;
};

uint8_t* pageOf(Bytes& b, const Format& f, uint32_t n) { return b.data() + size_t(n) * f.pageSize; }

// Whether the report lists only structures rebuilt: no row dropped, no value nulled.
bool rebuiltOnly(const CompactReport& report) {
  return std::all_of(report.losses.begin(), report.losses.end(),
                     [](const CompactLoss& l) { return l.kind == CompactLoss::Kind::kStructureRebuilt; });
}

std::string textOf(const Database& db, const Table& t, const Row& row, const std::string& column) {
  for (size_t i = 0; i < t.columns.size(); ++i)
    if (t.columns[i].name == column)
      return decodeText(db.header().version, db.header().codePage, row.values[i].bytes.data(),
                        row.values[i].bytes.size());
  return "(no column " + column + ")";
}

// `copy` holds the table `name` with one row per loss, in the report's order.
void expectCompactErrors(const Database& copy, const std::string& name, const LossList& losses) {
  const Table* t = copy.tableNamed(name);
  ASSERT_NE(t, nullptr) << name;
  ASSERT_EQ(t->rowCount(), losses.size());
  ASSERT_EQ(t->columns.size(), 4u);
  EXPECT_EQ(t->columns[0].name, "ErrorCode");
  std::multiset<std::string> expected, held;
  for (const CompactLoss& l : losses) expected.insert(std::to_string(l.number) + "|" + l.table + "|" + l.location + "|" + l.description.substr(0, 255));
  for (const Row& row : copy.allRows(*t)) {
    held.insert(std::to_string(int32_t(getU32(row.values[0].bytes.data()))) + "|" + textOf(copy, *t, row, "ErrorTable") +
                "|" + textOf(copy, *t, row, "ErrorLocation") + "|" + textOf(copy, *t, row, "ErrorDescription"));
  }
  EXPECT_EQ(held, expected);
}

// The first zeroed page of a table's data in an Access file: its live rows are
// lost, the index that lists them says how many, and the report says so too.
TEST_F(DamagedSource, ZeroedDataPageIsReportedRowByRow) {
  std::string source = damaged("jet4/compIndexTestV2000.mdb", [](Bytes& b, const Format& f) {
    std::fill_n(pageOf(b, f, 18), f.pageSize, uint8_t(0));
  });
  fs::path target = folder_ / "target.mdb";
  CompactReport report = DBEngine().CompactDatabase(source, target.string());
  size_t dropped = 0;
  for (const CompactLoss& loss : report.losses) {
    if (loss.kind != CompactLoss::Kind::kRowDropped) continue;
    ++dropped;
    EXPECT_EQ(loss.table, "Table1");
    EXPECT_EQ(loss.location.rfind("page 18 row ", 0), 0u) << loss.location;
    EXPECT_EQ(loss.number, kDamaged);
  }
  EXPECT_EQ(dropped, 151u);
  Database copy = Database::open(target.string());
  ASSERT_NE(copy.tableNamed("Table1"), nullptr);
  EXPECT_EQ(copy.tableNamed("Table1")->rowCount(), 512u - 151u);
  std::vector<std::string> problems = checkDatabase(copy, true);
  EXPECT_TRUE(problems.empty()) << problems.front();
  expectCompactErrors(copy, "MSysCompactErrors", report.losses);
}

// A text index whose tree is lost, in a table holding texts our sort order has no
// code for: the copy cannot take those rows' keys from the source, and files each
// under the nearest key it can make, saying so; every row stays.
TEST_F(DamagedSource, RowsWhoseTextKeyIsLostWithItsTreeAreFiledUnderTheNearest) {
  const char* fixture = "jet4/testUnicodeCompV2003.mdb";
  const Database original = Database::open(testing::fixture(fixture));
  const Table& table = *original.tableNamed("Table");
  std::vector<uint32_t> roots;
  for (const RealIndex& index : table.realIndexes)
    for (const IndexColumn& c : index.columns)
      if (table.columnByNumber(c.column)->type == kTypeText) roots.push_back(index.rootPage);
  ASSERT_FALSE(roots.empty());
  std::string source = damaged(fixture, [&](Bytes& b, const Format& f) {
    for (uint32_t root : roots) std::fill_n(pageOf(b, f, root), f.pageSize, uint8_t(0));
  });
  fs::path target = folder_ / "target.mdb";
  const std::optional<CompactReport> report = compacted(source, target);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->losses.count(CompactLoss::Kind::kRowDropped), 0u);
  EXPECT_EQ(report->losses.count(CompactLoss::Kind::kValueNulled), 0u);
  const size_t filed = size_t(std::count_if(report->losses.begin(), report->losses.end(), [](const CompactLoss& l) {
    return l.table == "Table" && l.description.find("files the row under the nearest key") != std::string::npos;
  }));
  EXPECT_GE(filed, 3u);  // Cyrillic, Greek and Japanese texts at least
  const Database copy = Database::open(target.string());
  std::vector<std::string> problems = checkDatabase(copy, true);
  EXPECT_TRUE(problems.empty()) << problems.front();
  const std::vector<TableDigest> before = digestTables(original), after = digestTables(copy);
  auto digestOf = [](const std::vector<TableDigest>& all) {
    return *std::find_if(all.begin(), all.end(), [](const TableDigest& d) { return d.name == "Table"; });
  };
  EXPECT_TRUE(digestOf(before).sameRows(digestOf(after)));
  expectCompactErrors(copy, "MSysCompactErrors", report->losses);
}

// A table without an index: the rows of its lost page are counted from the row
// count its definition keeps. A count the damage made up loses no more rows than
// the lost page can hold, and says so; a count the rows read already make up (a
// page whose rows were all deleted) loses none, and the page is said to be left out.
TEST_F(DamagedSource, LostPageOfATableWithoutIndexCountsItsRows) {
  const Database original = Database::open(testing::fixture("jet4/delTestV2000.mdb"));
  const Table& table = *original.tableNamed("Table");
  ASSERT_TRUE(table.realIndexes.empty());
  ASSERT_EQ(table.dataPages.size(), 1u);
  struct Case {
    const char* name;
    std::optional<uint32_t> rowCount;  // written over the definition's
    std::ptrdiff_t rowsLost;
    bool countNoted;
  };
  const Case cases[] = {
      {"row count kept", std::nullopt, std::ptrdiff_t(table.rowCount()), false},
      {"row count beyond any page", 0xFFFFFFFFu, 256, true},
      {"row count of no rows", 0u, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = damaged("jet4/delTestV2000.mdb", [&](Bytes& b, const Format& f) {
      std::fill_n(pageOf(b, f, table.dataPages.front()), f.pageSize, uint8_t(0));
      if (c.rowCount) putU32(pageOf(b, f, table.tdefPage) + f.tdefNumRows, *c.rowCount);
    });
    fs::path target = folder_ / "target.mdb";
    const std::optional<CompactReport> report = compacted(source, target);
    if (!report) continue;
    EXPECT_EQ(std::count_if(report->losses.begin(), report->losses.end(),
                            [](const CompactLoss& l) {
                              return l.table == "Table" && l.kind == CompactLoss::Kind::kRowDropped;
                            }),
              c.rowsLost);
    EXPECT_EQ(std::any_of(report->losses.begin(), report->losses.end(),
                          [](const CompactLoss& l) {
                            return l.table == "Table" && l.description.find("row count (") != std::string::npos;
                          }),
              c.countNoted);
    Database copy = Database::open(target.string());
    std::vector<std::string> problems = checkDatabase(copy, true);
    EXPECT_TRUE(problems.empty()) << problems.front();
    expectCompactErrors(copy, "MSysCompactErrors", report->losses);
  }
}

// A table definition with one damaged field (of its header, a name, a column's
// place beyond any row or over another column's, an index, the long-value list) is
// read as the rest of it says the field must be: the table
// keeps every row, and the report names the field. (Orders has no long-value
// column: read with one index for its three, its other index blocks pass for
// long-value list entries and end where its length says as well; only the check
// of what such a list names tells the two counts apart.)
// Where the definition page `p` of table t holds the descriptor of its column
// numbered `number`; nullptr (and a failure) when it does not.
uint8_t* descriptorIn(uint8_t* p, const Format& f, const Table& t, uint16_t number) {
  const std::vector<uint8_t>& d = t.columnByNumber(number)->descriptor;
  uint8_t* at = std::search(p, p + f.pageSize, d.begin(), d.end());
  if (at != p + f.pageSize) return at;
  ADD_FAILURE() << "no descriptor of column " << number << " of " << t.name;
  return nullptr;
}

// The rows of table t, each as its values' bytes (NULL apart), in no order.
std::multiset<std::vector<std::vector<uint8_t>>> valuesOf(const Database& db, const Table& t) {
  std::multiset<std::vector<std::vector<uint8_t>>> rows;
  for (const Row& row : db.allRows(t)) {
    std::vector<std::vector<uint8_t>> values;
    for (const Value& v : row.values) values.push_back(v.null ? std::vector<uint8_t>{0xDE, 0xAD} : v.bytes);
    rows.insert(std::move(values));
  }
  return rows;
}

// Page 0 with a signature damage changed in a byte or two, a format number its
// pages contradict, stray bytes in the password field of a database that has no
// password, or a database key its pages are not encoded with: every row is kept,
// the report says what was taken otherwise, and the copy's page 0 is sound.
TEST_F(DamagedSource, HeaderDamageThatLeavesItsMeaningIsReadAsItShouldStand) {
  const struct {
    const char* name;
    std::function<void(uint8_t* unmasked)> damage;
    const char* says;
    bool jet4Only = false;
  } cases[] = {
      {"a byte of the engine's name", [](uint8_t* p) { p[kHeaderEngineName] = 'X'; }, "signature differs from Jet's in 1 byte"},
      {"the page type and a letter",
       [](uint8_t* p) {
         p[0] = 0x01;
         p[kHeaderEngineName + 9] = 'j';
       },
       "signature differs from Jet's in 2 bytes"},
      {"a stray password byte", [](uint8_t* p) { p[kHeaderPassword + 5] ^= 0x01; }, "password field holds 1 byte"},
      {"a control character for a password", [](uint8_t* p) { p[kHeaderPassword] ^= 0x03; },
       "password field holds 1 byte"},
      {"a database key the pages are not encoded with", [](uint8_t* p) { p[kHeaderDatabaseKey + 1] ^= 0x20; },
       "database key 8192"},
      {"a format number no engine writes", [](uint8_t* p) { p[kHeaderVersion] ^= 0x20; },
       "the header gives the format number"},
      {"the other version's format number", [](uint8_t* p) { p[kHeaderVersion] ^= 0x01; },
       "the header gives the format number"},
      {"the creation date the password field's mask is made of",
       [](uint8_t* p) { p[kHeaderJet4CreationDate + 7] ^= 0x01; }, "mask of another creation date", true},
      {"two stray password bytes",
       [](uint8_t* p) {
         p[kHeaderPassword + 3] ^= 0x40;
         p[kHeaderPassword + 16] ^= 0x10;
       },
       "password field holds 2 bytes"},
  };
  for (const char* fixture : {"jet3/testV1997.mdb", "jet4/testV2000.mdb"}) {
    const Database original = Database::open(testing::fixture(fixture));
    const Format& f = original.format();
    for (const auto& c : cases) {
      if (c.jet4Only && original.header().version != Version::kJet4) continue;
      SCOPED_TRACE(std::string(fixture) + ": " + c.name);
      const std::string source = damaged(fixture, [&](Bytes& b, const Format&) {
        applyHeaderMask(f, b.data());
        c.damage(b.data());
        applyHeaderMask(f, b.data());
      });
      const fs::path target = folder_ / "target.mdb";
      const std::optional<CompactReport> report = compacted(source, target);
      if (!report) continue;
      EXPECT_TRUE(rebuiltOnly(*report));
      EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
        return l.location == "page 0" && l.description.find(c.says) != std::string::npos;
      }));
      const Database copy = Database::open(target.string());
      EXPECT_TRUE(copy.header().repairs.empty()) << copy.header().repairs.front();
      for (const Table& t : original.tables()) {
        if (t.tableType != kUserTableType) continue;
        ASSERT_NE(copy.tableNamed(t.name), nullptr) << t.name;
        EXPECT_EQ(valuesOf(copy, *copy.tableNamed(t.name)), valuesOf(original, t)) << t.name;
      }
      std::vector<std::string> problems = checkDatabase(copy, true);
      EXPECT_TRUE(problems.empty()) << problems.front();
    }
  }
}

TEST_F(DamagedSource, TableDefinitionWithOneDamagedFieldKeepsEveryRow) {
  const struct {
    const char* table;
    const char* field;
    std::function<void(uint8_t* page, const Format&, const Table&)> damage;
  } cases[] = {
      {"Orders", "index count", [](uint8_t* p, const Format& f, const Table&) { p[f.tdefNumIdx + 1] = 8; }},
      {"Notes", "length", [](uint8_t* p, const Format& f, const Table&) { putU32(p + f.tdefLength, 0x7FFFFFFF); }},
      {"Customers", "link to a next page", [](uint8_t* p, const Format& f, const Table&) { putU32(p + f.tdefNext, 2); }},
      {"Customers", "marked as of type 71", [](uint8_t* p, const Format&, const Table&) { p[0] = 0x47; }},
      {"Orders", "the length of the definition's name",
       [](uint8_t* p, const Format& f, const Table& t) {
         const size_t names = t.blocks.statistics + t.realIndexes.size() * f.indexStatSize + t.columns.size() * f.columnSize;
         p[names] = uint8_t(p[names] - f.nameLengthSize);  // the first column's name, one character short
       }},
      {"Customers", "beyond any row; it is read at byte 0",
       [](uint8_t* p, const Format& f, const Table& t) {
         uint8_t* at = descriptorIn(p, f, t, 0);  // CustomerID, the first fixed column
         if (at) putU16(at + f.columnFixedOffset, 0xEC00);
       }},
      {"Customers", "beyond any row; it is read at variable slot 0",
       [](uint8_t* p, const Format& f, const Table& t) {
         uint8_t* at = descriptorIn(p, f, t, 1);  // Code, the first variable column
         if (at) putU16(at + f.columnVarIndex, 0x9300);
       }},
      {"Customers", "where the column 'Created' is stored; it is read at byte 12",
       [](uint8_t* p, const Format& f, const Table& t) {
         uint8_t* at = descriptorIn(p, f, t, 6);  // Balance, after Created's eight bytes at 4
         if (at) putU16(at + f.columnFixedOffset, 4);
       }},
      {"Customers", "where the column 'Code' is stored; it is read at variable slot 2",
       [](uint8_t* p, const Format& f, const Table& t) {
         uint8_t* at = descriptorIn(p, f, t, 3);  // City, the third variable column
         if (at) putU16(at + f.columnVarIndex, 0);
       }},
      {"Customers", "variable slot 9, past the table's 3 variable columns; it is read at variable slot 2",
       [](uint8_t* p, const Format& f, const Table& t) {
         uint8_t* at = descriptorIn(p, f, t, 3);  // City
         if (at) putU16(at + f.columnVarIndex, 9);
       }},
      {"Customers", "marks the column 'Created' as variable; it is read as fixed",
       [](uint8_t* p, const Format& f, const Table& t) {
         uint8_t* at = descriptorIn(p, f, t, 4);  // Created, a date
         if (at) at[f.columnFlags] &= uint8_t(~kColumnFixed);
       }},
      {"Customers", "marks the column 'Code' as fixed; it is read as variable",
       [](uint8_t* p, const Format& f, const Table& t) {
         uint8_t* at = descriptorIn(p, f, t, 1);  // Code, a text
         if (at) at[f.columnFlags] |= kColumnFixed;
       }},
      {"OrderLines", "'OrderID' at byte 60416, beyond any row; it is read at byte 4",
       [](uint8_t* p, const Format& f, const Table& t) {
         uint8_t* at = descriptorIn(p, f, t, 1);  // OrderID
         if (at) putU16(at + f.columnFixedOffset, 0xEC00);
         // and the number of Quantity, the next fixed column, which hides OrderID's gap
         // until it is read as column 3
         at = descriptorIn(p, f, t, 3);
         if (at) putU16(at + f.columnNumber, 0x4003);
       }},
      {"Customers", "'City' the variable slot 38144, which no row holds; it is read and stored in slot 2",
       [](uint8_t* p, const Format& f, const Table& t) {
         // Code's as well, so that no gap of the order tells either place
         for (uint16_t n : {1, 3}) {
           uint8_t* at = descriptorIn(p, f, t, n);
           if (at) putU16(at + f.columnVarIndex, uint16_t(0x9200 + 0x100 * n));
         }
       }},
      {"Customers", "it is read as column 3",
       [](uint8_t* p, const Format& f, const Table& t) {
         uint8_t* at = descriptorIn(p, f, t, 3);  // City
         if (at) putU16(at + f.columnNumber, 0x4003);
       }},
      {"Notes", "long-value list names column 17476",
       [](uint8_t* p, const Format&, const Table& t) { putU16(p + t.blocks.longValues, 0x4444); }},
      {"OrderLines", "real index 34",
       [](uint8_t* p, const Format& f, const Table& t) { putU32(p + t.blocks.logicalIndexes + f.logicalRealIndex, 34); }},
  };
  for (Version version : {Version::kJet3, Version::kJet4}) {
    const fs::path pristine = folder_ / "generated.mdb";
    generateDatabase(pristine.string(), GenerateOptions{version, 3000, 30, 2});
    const Database original = Database::open(pristine.string());
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(version == Version::kJet3 ? "Jet 3 " : "Jet 4 ") + c.table);
      const Table* t = original.tableNamed(c.table);
      ASSERT_NE(t, nullptr);
      Bytes bytes = testing::readBytes(pristine.string());
      c.damage(pageOf(bytes, original.format(), t->tdefPage), original.format(), *t);
      const fs::path target = folder_ / "target.mdb";
      const std::optional<CompactReport> report = compactedBytes(bytes, target);
      if (!report) continue;
      EXPECT_TRUE(rebuiltOnly(*report));
      EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
        return l.table == c.table && l.description.find(c.field) != std::string::npos;
      }));
      const Database copy = Database::open(target.string());
      ASSERT_NE(copy.tableNamed(c.table), nullptr);
      EXPECT_EQ(valuesOf(copy, *copy.tableNamed(c.table)), valuesOf(original, *t));
      std::vector<std::string> problems = checkDatabase(copy, true);
      EXPECT_TRUE(problems.empty()) << problems.front();
    }
  }
}

// A column's type byte damaged to a code no engine of its version writes (179; 17
// but for the block of Access's own data; in Jet 3, NUMERIC), or to one the
// long-value list contradicts (a MEMO or OLE column typed TEXT, any other typed
// OLE): the column takes the type its descriptor's storage tells and keeps every
// value's bytes. Where types of one storage are several, the values tell currency
// amounts, and otherwise the most common stands: a date is read as the DOUBLE of
// its bytes, and Jet 3, which does not mark text, reads an OLE column as MEMO.
TEST_F(DamagedSource, ColumnOfATypeCodeNoEngineWritesTakesTheTypeItsStorageTells) {
  std::vector<std::string> sources;
  for (Version version : {Version::kJet3, Version::kJet4}) {
    sources.push_back((folder_ / ("generated" + std::to_string(int(version)) + ".mdb")).string());
    generateDatabase(sources.back(), GenerateOptions{version, 400, 30, 2});
  }
  // Texts Access stores without compression, which nothing marks as text.
  const std::string uncompressed = testing::fixture("jet4/fixedTextTestV2000.mdb");
  sources.push_back(uncompressed);
  for (const std::string& pristine : sources) {
    const Database original = Database::open(pristine);
    const Version version = original.header().version;
    for (const Table& t : original.tables()) {
      if (t.tableType != kUserTableType) continue;
      for (const Column& column : t.columns) {
        if (pristine == uncompressed && (t.name != "users" || column.type != kTypeText || column.fixed())) continue;
        uint8_t expected = column.type;
        if (expected == kTypeDateTime) expected = kTypeDouble;
        if (expected == kTypeSingle) expected = kTypeLong;
        if (expected == kTypeOle && version == Version::kJet3) expected = kTypeMemo;
        const uint8_t contradicting = column.longValue() ? kTypeText : kTypeOle;
        std::vector<std::pair<uint8_t, std::string>> damages = {
            {179, "the type code 179, which no engine writes"},
            {kTypeAccessData, "the type code 17, which no engine writes"},
            {contradicting, "the type " + std::to_string(contradicting) + ", but the long-value list"}};
        if (version == Version::kJet3) damages.emplace_back(kTypeNumeric, "the type code 16, which no engine writes");
        for (const auto& [code, told] : damages) {
          SCOPED_TRACE(pristine + ": " + t.name + "." + column.name + " typed " + std::to_string(code));
          Bytes bytes = testing::readBytes(pristine);
          uint8_t* at = descriptorIn(pageOf(bytes, original.format(), t.tdefPage), original.format(), t, column.number);
          ASSERT_NE(at, nullptr);
          at[original.format().columnType] = code;
          const fs::path target = folder_ / "target.mdb";
          const std::optional<CompactReport> report = compactedBytes(bytes, target);
          if (!report) continue;
          EXPECT_TRUE(rebuiltOnly(*report));
          EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
            return l.table == t.name && l.description.find("'" + column.name + "' " + told) != std::string::npos;
          }));
          const Database copy = Database::open(target.string());
          const Table* kept = copy.tableNamed(t.name);
          ASSERT_NE(kept, nullptr);
          EXPECT_EQ(kept->columns[kept->columnIndex(column.number)].type, expected);
          EXPECT_EQ(valuesOf(copy, *kept), valuesOf(original, t));
          std::vector<std::string> problems = checkDatabase(copy, true);
          EXPECT_TRUE(problems.empty()) << problems.front();
        }
      }
    }
  }
}

// A column name damage changed in the definition takes the name the table's
// properties (its catalog row's LvProp) know it by: whether the damaged name is
// one they do not know, or another column's, when their blocks come in the columns'
// order; where their order is another, the later of the two, reported as a guess.
// Two names they do not know are left as they are: nothing tells which is whose.
TEST_F(DamagedSource, ColumnNameTheTablePropertiesKnowOtherwiseTakesTheirs) {
  const struct {
    const char* fixture;
    const char* table;
    std::vector<std::pair<std::string, std::string>> renamed;  // in the definition
    bool restored;
    bool traded = false;  // the two columns of one name may have traded names
  } cases[] = {
      {"jet4/testV2000.mdb", "Table1", {{"D", "Q"}}, true},
      {"jet4/testV2000.mdb", "Table1", {{"D", "E"}}, true},
      {"jet3/indexTestV1997.mdb", "Table1", {{"otherfk2", "otherfk9"}}, true},
      {"jet3/indexTestV1997.mdb", "Table1", {{"otherfk2", "otherfk3"}}, true},
      {"jet4/testV2000.mdb", "Table1", {{"D", "Q"}, {"F", "R"}}, false},
      // Their blocks out of the columns' order: the later of the two takes the name,
      // told of.
      {"jet4/fixedNumericTestV2003.mdb", "test", {{"col2", "col3"}}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.renamed.front().first + " as " + c.renamed.front().second);
    const bool traded = c.traded;
    const std::string pristine = testing::fixture(c.fixture);
    const Database original = Database::open(pristine);
    const Format& f = original.format();
    const Table& t = *original.tableNamed(c.table);
    Bytes bytes = testing::readBytes(pristine);
    uint8_t* page = pageOf(bytes, f, t.tdefPage);
    for (const auto& [from, to] : c.renamed) {
      // The name field: its length, then the name (UTF-16 in Jet 4), found after the
      // column descriptors.
      auto stored = [&](const std::string& name) {
        Bytes b;
        if (f.nameLengthSize == 1) b.push_back(uint8_t(name.size()));
        else b = {uint8_t(2 * name.size()), 0};
        for (char ch : name) {
          b.push_back(uint8_t(ch));
          if (f.nameLengthSize == 2) b.push_back(0);
        }
        return b;
      };
      const Bytes was = stored(from), now = stored(to);
      uint8_t* at = std::search(page, page + f.pageSize, was.begin(), was.end());
      ASSERT_NE(at, page + f.pageSize);
      std::copy(now.begin(), now.end(), at);
    }
    const fs::path target = folder_ / "target.mdb";
    const std::optional<CompactReport> report = compactedBytes(bytes, target);
    ASSERT_TRUE(report);
    const bool told = std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
      return l.description.find("column" + std::string(traded ? "s '" : " '") + c.renamed.front().second + "'") !=
                 std::string::npos &&
             l.description.find("a column '" + c.renamed.front().first + "'") != std::string::npos;
    });
    EXPECT_EQ(told, c.restored);
    const Database copy = Database::open(target.string());
    const Table& kept = *copy.tableNamed(c.table);
    std::vector<std::string> names, expected;
    for (const Column& column : kept.columns) names.push_back(column.name);
    for (const Column& column : t.columns) {
      std::string name = column.name;
      if (!c.restored)
        for (const auto& [from, to] : c.renamed)
          if (name == from) name = to;
      expected.push_back(name);
    }
    if (traded) {
      std::sort(names.begin(), names.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(valuesOf(copy, kept), valuesOf(original, t));
    std::vector<std::string> problems = checkDatabase(copy, true);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

// A decimal column's precision beyond the 28 digits a decimal holds is read as 28,
// and a scale beyond its precision as no decimals, which the report says may have
// moved the values' decimal point; the copy's definition holds them so.
TEST_F(DamagedSource, DecimalColumnOfAPrecisionOrScaleNoneHoldsIsReadWithOneItCanHold) {
  const std::string pristine = testing::fixture("jet4/fixedNumericTestV2003.mdb");
  const Database original = Database::open(pristine);
  const Table& t = *original.tableNamed("test");
  const Column& column = t.columns[t.columnIndex(1)];  // col2, NUMERIC(18, 0)
  ASSERT_EQ(column.type, kTypeNumeric);
  const Format& f = original.format();
  const struct {
    uint8_t precision, scale;
    const char* told;
    uint8_t keptPrecision, keptScale;
  } cases[] = {
      {50, 0, "the precision 50, beyond the 1 to 28 digits", 28, 0},
      {0, 0, "the precision 0, beyond the 1 to 28 digits", 28, 0},
      {18, 32, "the scale 32, more decimals than its 18 digits", 18, 0},
      {237, 255, "the precision 237, beyond the 1 to 28 digits a decimal holds; it is read with 28, which every "
                 "value fits, and the scale 255", 28, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    Bytes bytes = testing::readBytes(pristine);
    uint8_t* at = descriptorIn(pageOf(bytes, f, t.tdefPage), f, t, column.number);
    ASSERT_NE(at, nullptr);
    at[f.columnMisc] = c.precision;
    at[f.columnMisc + 1] = c.scale;
    const fs::path target = folder_ / "target.mdb";
    const std::optional<CompactReport> report = compactedBytes(bytes, target);
    ASSERT_TRUE(report);
    EXPECT_TRUE(rebuiltOnly(*report));
    EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
      return l.description.find("decimal column 'col2' " + std::string(c.told)) != std::string::npos;
    }));
    const Database copy = Database::open(target.string());
    const Table& kept = *copy.tableNamed("test");
    const Column& restored = kept.columns[kept.columnIndex(column.number)];
    EXPECT_EQ(restored.descriptor[f.columnMisc], c.keptPrecision);
    EXPECT_EQ(restored.descriptor[f.columnMisc + 1], c.keptScale);
    EXPECT_EQ(valuesOf(copy, kept), valuesOf(original, t));  // the digits kept, as stored
    std::vector<std::string> problems = checkDatabase(copy, true);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

// A catalog definition that no reading reads (a page of zeros, or of garbage, its
// kind byte kept or not), or that lacks a column every catalog has, is read as the
// one Jet gives every catalog: no table and
// no row is lost, and the report says the definition, its maps and its indexes
// were made anew.
TEST_F(DamagedSource, CatalogDefinitionThatCannotBeReadIsReadAsJetWritesIt) {
  const struct {
    const char* name;
    std::function<void(uint8_t* page, const Format&)> damage;
  } cases[] = {
      {"zeroed", [](uint8_t* p, const Format& f) { std::fill_n(p, f.pageSize, uint8_t(0)); }},
      {"garbage",
       [](uint8_t* p, const Format& f) {
         std::mt19937 random(11);
         for (uint32_t i = 0; i < f.pageSize; ++i) p[i] = uint8_t(random());
         p[0] = 0x47;
       }},
      {"garbage past its kind",
       [](uint8_t* p, const Format& f) {
         std::mt19937 random(5);
         for (uint32_t i = 2; i < f.pageSize; ++i) p[i] = uint8_t(random());
       }},
      {"its Id column of type TEXT",
       [](uint8_t* p, const Format& f) {
         for (uint32_t k = 0; k < 17; ++k) {
           uint8_t* d = p + f.tdefBlocks + 2 * f.indexStatSize + k * f.columnSize;
           if (getU16(d + f.columnNumber) == 0) d[f.columnType] = kTypeText;
         }
       }},
      // Read as it stands, the definition reads none of the catalog's rows.
      {"its fixed columns placed past every row",
       [](uint8_t* p, const Format& f) {
         for (uint32_t k = 0; k < 17; ++k) {
           uint8_t* d = p + f.tdefBlocks + 2 * f.indexStatSize + k * f.columnSize;
           if (d[f.columnFlags] & kColumnFixed) putU16(d + f.columnFixedOffset, uint16_t(getU16(d + f.columnFixedOffset) + 0x5000));
         }
       }},
  };
  for (const char* fixture : {"jet3/testV1997.mdb", "jet4/testV2003.mdb", "jet4/adox_jet4.mdb"}) {
    // Compared with a copy of the sound file: a copy gives tables new ids, and the
    // values that name them change with them.
    const fs::path sound = folder_ / "sound.mdb";
    fs::remove(sound);
    DBEngine().CompactDatabase(testing::fixture(fixture), sound.string());
    const Database original = Database::open(sound.string());
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(fixture) + ", " + c.name);
      const std::string source = damaged(fixture, [&](Bytes& b, const Format& f) { c.damage(pageOf(b, f, 2), f); });
      const fs::path target = folder_ / "target.mdb";
      fs::remove(target);
      const std::optional<CompactReport> report = compacted(source, target);
      if (!report) continue;
      EXPECT_EQ(report->losses.count(CompactLoss::Kind::kRowDropped), 0u);
      EXPECT_EQ(report->losses.count(CompactLoss::Kind::kValueNulled), 0u);
      EXPECT_NE(report->losses.front().description.find("definition Jet gives the catalog"), std::string::npos)
          << report->losses.front().description;
      const Database copy = Database::open(target.string());
      for (const Table& t : original.tables()) {
        if (t.tableType != kUserTableType) continue;
        const Table* copied = copy.tableNamed(t.name);
        ASSERT_NE(copied, nullptr) << t.name;
        EXPECT_EQ(valuesOf(copy, *copied), valuesOf(original, t)) << t.name;
      }
      EXPECT_EQ(copy.tables().size(), original.tables().size() + 1);  // and the losses' table
      const std::vector<std::string> problems = checkDatabase(copy, true);
      EXPECT_TRUE(problems.empty()) << problems.front();
    }
  }
}

// Garbage over a column descriptor of MSysRelationships, as random damage left it:
// its number, variable slot and fixed mark are all wrong, and the mark shows only
// once the number and slot are read again. The copy's definition must hold every
// repair, or its read-back would make the last one and refuse the copy.
TEST_F(DamagedSource, ARepairThatAnotherBringsOutIsMadeBeforeTheCopyIsWritten) {
  const fs::path source = folder_ / "generated.mdb";
  generateDatabase(source.string(), GenerateOptions{Version::kJet4, 1000, 0, 2});
  Bytes bytes = testing::readBytes(source.string());
  {
    const Database original = Database::open(source.string());
    uint8_t* page = pageOf(bytes, original.format(), original.tableNamed("MSysRelationships")->tdefPage);
    const std::pair<uint32_t, uint8_t> garbage[] = {
        {107, 118}, {178, 84},  {179, 93},  {180, 162}, {181, 139}, {182, 151}, {183, 178}, {184, 62}, {185, 188},
        {186, 20},  {187, 67},  {188, 28},  {189, 196}, {190, 219}, {191, 190}, {192, 149}, {193, 62}};
    for (const auto& [at, value] : garbage) page[at] = value;
  }
  std::ofstream(source, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const std::optional<CompactReport> report = compacted(source.string(), folder_ / "target.mdb");
  ASSERT_TRUE(report);
  EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [](const CompactLoss& l) {
    return l.description.find("marks the column 'icolumn' as variable") != std::string::npos;
  }));
  const std::vector<std::string> problems = checkDatabase(Database::open((folder_ / "target.mdb").string()), true);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// A fixed column of a fixed-size type whose offset is damaged past the fixed area
// would read as in number order if it were variable (Jet gives it the slot of the
// next variable column): it is not taken for one, which would hold every value
// NULL without a word, and the rows it cannot be read in are reported dropped.
TEST_F(DamagedSource, AFixedColumnOfADamagedOffsetIsNotTakenForAVariableOne) {
  for (const char* fixture : {"jet3/testV1997.mdb", "jet4/testV2003.mdb"}) {
    SCOPED_TRACE(fixture);
    const Database original = Database::open(testing::fixture(fixture));
    const Table* table1 = original.tableNamed("Table1");
    ASSERT_NE(table1, nullptr);
    const std::string source = damaged(fixture, [&](Bytes& b, const Format& f) {
      // H, a currency column and the last fixed one
      if (uint8_t* at = descriptorIn(pageOf(b, f, table1->tdefPage), f, *table1, 7)) putU16(at + f.columnFixedOffset, 254);
    });
    const fs::path target = folder_ / "target.mdb";
    fs::remove(target);
    const std::optional<CompactReport> report = compacted(source, target);
    if (!report) continue;
    EXPECT_TRUE(std::none_of(report->losses.begin(), report->losses.end(), [](const CompactLoss& l) {
      return l.description.find("marks the column 'H'") != std::string::npos;
    }));
    const Database copy = Database::open(target.string());
    const bool same = valuesOf(copy, *copy.tableNamed("Table1")) == valuesOf(original, *table1);
    EXPECT_TRUE(same || report->losses.count(CompactLoss::Kind::kRowDropped) != 0) << "values changed unreported";
  }
}

// A column numbered beyond what a row can count, where nothing in the definition
// tells the number it had (the column count raised as well), cannot have its
// values read: the copy holds it NULL, and the report says so rather than the
// values passing for NULL.
TEST_F(DamagedSource, ColumnOfALostNumberIsReportedNulled) {
  const fs::path source = folder_ / "source.mdb";
  generateDatabase(source.string(), GenerateOptions{Version::kJet3, 1000, 0, 4});
  const Database original = Database::open(source.string());
  const Table* customers = original.tableNamed("Customers");
  ASSERT_NE(customers, nullptr);
  Bytes bytes = testing::readBytes(source.string());
  uint8_t* page = pageOf(bytes, original.format(), customers->tdefPage);
  uint8_t* at = descriptorIn(page, original.format(), *customers, 3);  // City
  ASSERT_NE(at, nullptr);
  putU16(at + original.format().columnNumber, 0x4003);
  putU16(page + original.format().tdefMaxCols, 200);
  std::ofstream(source, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const std::optional<CompactReport> report = compacted(source.string(), folder_ / "target.mdb");
  ASSERT_TRUE(report);
  EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [](const CompactLoss& l) {
    return l.table == "Customers" && l.kind == CompactLoss::Kind::kValueNulled &&
           l.description.find("column 'City' cannot be read") != std::string::npos;
  }));
  const Database copy = Database::open((folder_ / "target.mdb").string());
  EXPECT_EQ(copy.tableNamed("Customers")->rowCount(), customers->rowCount());
}

// A table whose definition cannot be read loses every row its pages hold: each is
// listed, so that the report's count is the table's rows (a row moved to another
// page counted once, deleted ones not at all); a table of no rows is listed once.
TEST_F(DamagedSource, EveryRowOfATableWhoseDefinitionCannotBeReadIsCounted) {
  auto definitionLost = [&](const fs::path& file, const std::string& name) {
    Bytes bytes = testing::readBytes(file.string());
    const Database original = Database::open(file.string());
    const Table* t = original.tableNamed(name);
    ASSERT_NE(t, nullptr);
    uint8_t* page = pageOf(bytes, original.format(), t->tdefPage);
    std::fill(page + 8, page + original.format().pageSize, uint8_t(0xEE));
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  auto rowsListed = [](const CompactReport& report, const std::string& name) {
    return std::count_if(report.losses.begin(), report.losses.end(), [&](const CompactLoss& l) {
      return l.table == name && l.kind == CompactLoss::Kind::kRowDropped;
    });
  };
  for (Version version : {Version::kJet3, Version::kJet4}) {
    const fs::path source = folder_ / "generated.mdb";
    const GenerateReport generated = generateDatabase(source.string(), GenerateOptions{version, 3000, 30, 2});
    auto moved = std::find_if(generated.tables.begin(), generated.tables.end(),
                              [](const GeneratedTableReport& t) { return t.movedRows > 0 && t.deletedRows > 0; });
    ASSERT_NE(moved, generated.tables.end());
    definitionLost(source, moved->name);
    const std::optional<CompactReport> report = compacted(source.string(), folder_ / "target.mdb");
    ASSERT_TRUE(report);
    EXPECT_EQ(rowsListed(*report, moved->name), int64_t(moved->liveRows)) << moved->name;
    EXPECT_EQ(Database::open((folder_ / "target.mdb").string()).tableNamed(moved->name), nullptr);
    fs::remove(folder_ / "target.mdb");
  }
  const fs::path empty = folder_ / "empty.mdb";
  fs::copy_file(testing::fixture("jet3/testV1997.mdb"), empty);
  ASSERT_EQ(Database::open(empty.string()).tableNamed("Table2")->rowCount(), 0u);
  definitionLost(empty, "Table2");
  const std::optional<CompactReport> report = compacted(empty.string(), folder_ / "target.mdb");
  ASSERT_TRUE(report);
  EXPECT_EQ(rowsListed(*report, "Table2"), 1);
}

// A table of thousands of rows lost with its definition gives more losses than
// the list holds in memory under a small budget: those kept in the scratch file
// come back in order, so that the copy and its report are those of a budget that
// holds them all.
TEST_F(DamagedSource, LossesBeyondTheirMemoryMakeTheSameCopy) {
  const fs::path source = folder_ / "generated.mdb";
  generateDatabase(source.string(), GenerateOptions{Version::kJet4, 4000, 20, 6});
  Bytes bytes = testing::readBytes(source.string());
  {
    const Database original = Database::open(source.string());
    const Table* lines = original.tableNamed("OrderLines");
    ASSERT_NE(lines, nullptr);
    ASSERT_GT(lines->rowCount(), 3000u);
    uint8_t* page = pageOf(bytes, original.format(), lines->tdefPage);
    std::fill(page + 8, page + original.format().pageSize, uint8_t(0xEE));
  }
  std::ofstream(source, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const fs::path roomy = folder_ / "roomy.mdb", tight = folder_ / "tight.mdb";
  const CompactReport all = DBEngine().CompactDatabase(source.string(), roomy.string());
  DBEngine small;
  small.setSortBudget(64 << 10);
  const CompactReport spilled = small.CompactDatabase(source.string(), tight.string());
  ASSERT_GT(spilled.losses.size(), 3000u);
  ASSERT_EQ(spilled.losses.size(), all.losses.size());
  auto a = all.losses.begin();
  for (const CompactLoss& l : spilled.losses) {
    EXPECT_EQ(l.location + ": " + l.description, a->location + ": " + a->description);
    ++a;
  }
  EXPECT_EQ(testing::readBytes(tight.string()), testing::readBytes(roomy.string()));
  expectCompactErrors(Database::open(tight.string()), "MSysCompactErrors", spilled.losses);
}

// A repaired copy damaged and repaired again keeps the first list of losses and
// gets a second one beside it.
TEST_F(DamagedSource, RepairOfARepairedCopyKeepsTheEarlierList) {
  auto zeroFirstTable1Page = [](const std::string& path) {
    Bytes bytes = testing::readBytes(path);
    Database db = Database::open(testing::memoryFile(bytes));
    std::fill_n(pageOf(bytes, db.format(), db.tableNamed("Table1")->dataPages.at(0)), db.format().pageSize, 0);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   std::streamsize(bytes.size()));
  };
  for (const char* fixture : {"jet3/compIndexTestV1997.mdb", "jet4/compIndexTestV2000.mdb"}) {
    SCOPED_TRACE(fixture);
    const fs::path first = folder_ / "first.mdb", second = folder_ / "second.mdb";
    std::string source = damaged(fixture, [](Bytes&, const Format&) {});
    zeroFirstTable1Page(source);
    CompactReport one = DBEngine().CompactDatabase(source, first.string());
    zeroFirstTable1Page(first.string());
    CompactReport two = DBEngine().CompactDatabase(first.string(), second.string());
    Database copy = Database::open(second.string());
    EXPECT_TRUE(checkDatabase(copy, true).empty());
    expectCompactErrors(copy, "MSysCompactErrors", one.losses);
    expectCompactErrors(copy, "MSysCompactErrors2", two.losses);
  }
}

// Makes the catalog's second index (on ParentId and Name) a unique index on
// DateUpdate alone, in its definition on page 2.
void makeCatalogIndexUniqueOnDateUpdate(Bytes& b, const Format& f, const Database& original) {
  const Table& objects = original.tables().front();
  uint16_t dateUpdate = 0;
  for (const Column& c : objects.columns)
    if (c.name == "DateUpdate") dateUpdate = c.number;
  ASSERT_GE(objects.realIndexes.size(), 2u);
  const std::vector<uint8_t>& descriptor = objects.realIndexes[1].descriptor;
  uint8_t* page = pageOf(b, f, 2);
  uint8_t* d = std::search(page, page + f.pageSize, descriptor.begin(), descriptor.end());
  ASSERT_NE(d, page + f.pageSize);
  std::fill_n(d + f.realIndexColumns, 3 * 10, uint8_t(0xFF));
  putU16(d + f.realIndexColumns, dateUpdate);
  d[f.realIndexColumns + 2] = 1;
  d[f.realIndexFlags] |= kIndexUnique;
}

// The header slot of the catalog row naming `name`.
RowPointer catalogRowOf(const Database& db, const std::string& name) {
  for (size_t i = 0; i < db.catalog().size(); ++i)
    if (db.catalog()[i].name == name) return db.tables().front().heldRows[i].id;
  ADD_FAILURE() << "no catalog row names " << name;
  return RowPointer{};
}

// A catalog row that cannot be read leaves its table's definition without a name:
// the table is kept under one that says so, with all its rows. The catalog rows
// the repair makes are modelled on rows it holds: where a damaged definition
// declares a unique index on a column they copy, they must still repeat no key.
TEST_F(DamagedSource, TableWhoseCatalogRowIsLostIsRecovered) {
  // Each damages Table1's catalog row, whose row data begins at `start` of `page`.
  using Damage = std::function<void(Bytes&, const Format&, const Database&, uint8_t* page, uint32_t start)>;
  const Damage loseRow = [](Bytes&, const Format& f, const Database&, uint8_t* page, uint32_t start) {
    std::fill_n(page + start, f.rowCountSize, uint8_t(0x7F));  // a column count no row of it has
  };
  struct Case {
    const char* name;
    Damage damage;
  };
  const Case cases[] = {
      {"catalog row lost", loseRow},
      {"catalog row lost and a catalog index made unique on DateUpdate",
       [&](Bytes& b, const Format& f, const Database& original, uint8_t* page, uint32_t start) {
         loseRow(b, f, original, page, start);
         makeCatalogIndexUniqueOnDateUpdate(b, f, original);
       }},
      {"catalog row's id names no page",
       [](Bytes&, const Format& f, const Database& original, uint8_t* page, uint32_t start) {
         for (const Column& c : original.tables().front().columns)
           if (c.name == "Id") putU32(page + start + f.rowCountSize + c.fixedOffset, 0xFFFA0000u);
       }},
  };
  for (const Case& c : cases) {
    for (const char* fixture : {"jet3/compIndexTestV1997.mdb", "jet4/compIndexTestV2000.mdb"}) {
      SCOPED_TRACE(std::string(c.name) + " " + fixture);
      const Database original = Database::open(testing::fixture(fixture));
      const Table& table1 = *original.tableNamed("Table1");
      const RowPointer catalogRow = catalogRowOf(original, "Table1");
      std::string source = damaged(fixture, [&](Bytes& b, const Format& f) {
        uint8_t* page = pageOf(b, f, catalogRow.page);
        uint32_t start = getU16(page + f.dataRowTable + 2 * catalogRow.row) & kRowOffsetMask;
        c.damage(b, f, original, page, start);
      });
      fs::path target = folder_ / "target.mdb";
      const std::optional<CompactReport> report = compacted(source, target);
      if (!report) continue;
      const std::string name = "Recovered table " + std::to_string(table1.tdefPage);
      EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
        return l.table == name && l.kind == CompactLoss::Kind::kStructureRebuilt;
      }));
      Database copy = Database::open(target.string());
      const Table* recovered = copy.tableNamed(name);
      ASSERT_NE(recovered, nullptr);
      EXPECT_EQ(recovered->rowCount(), table1.rowCount());
      EXPECT_EQ(copy.tableNamed("Table1"), nullptr);
      std::vector<std::string> problems = checkDatabase(copy, true);
      EXPECT_TRUE(problems.empty()) << problems.front();
      expectCompactErrors(copy, "MSysCompactErrors", report->losses);
    }
  }
}

// A lost page of the catalog loses its rows whatever the catalog's row count says:
// that loss is what sends the opening looking for the definitions no row names.
// Here the catalog's second data page is lost with both catalog indexes, the rows
// of the first page that lead there are deleted, and the count made to match the
// rows left, as a count written before the page was lost would.
TEST_F(DamagedSource, TablesOfALostCatalogPageAreRecoveredWhateverTheRowCountSays) {
  const char* fixture = "jet3/testIndexCodesV1997.mdb";
  const Database original = Database::open(testing::fixture(fixture));
  const Table& catalog = original.tables().front();
  ASSERT_EQ(catalog.dataPages.size(), 2u);
  std::string source = damaged(fixture, [&](Bytes& b, const Format& f) {
    for (const RealIndex& index : catalog.realIndexes) std::fill_n(pageOf(b, f, index.rootPage), f.pageSize, uint8_t(0));
    std::fill_n(pageOf(b, f, catalog.dataPages.back()), f.pageSize, uint8_t(0));
    uint8_t* first = pageOf(b, f, catalog.dataPages.front());
    uint32_t rowsLeft = 0;
    for (uint16_t r = 0; r < getU16(first + f.dataRowCount); ++r) {
      uint8_t* entry = first + f.dataRowTable + 2 * r;
      const uint16_t flags = getU16(entry) & (kRowLookup | kRowDeleted);
      if (flags == kRowLookup) putU16(entry, uint16_t(getU16(entry) | kRowDeleted));
      if (flags == 0) ++rowsLeft;
    }
    putU32(pageOf(b, f, catalog.tdefPage) + f.tdefNumRows, rowsLeft);
  });
  fs::path target = folder_ / "target.mdb";
  const std::optional<CompactReport> report = compacted(source, target);
  ASSERT_TRUE(report.has_value());
  Database copy = Database::open(target.string());
  size_t recovered = 0;
  for (const Table& table : original.tables()) {
    if (table.tableType != kUserTableType) continue;
    SCOPED_TRACE(table.name);
    const Table* kept = copy.tableNamed(table.name);
    if (kept == nullptr) {
      kept = copy.tableNamed("Recovered table " + std::to_string(table.tdefPage));
      recovered += kept != nullptr;
    }
    ASSERT_NE(kept, nullptr) << "the table is gone from the copy";
    EXPECT_EQ(kept->rowCount(), table.rowCount());
  }
  EXPECT_GT(recovered, 0u);
  std::vector<std::string> problems = checkDatabase(copy, true);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// The catalog's own row with a damaged id names a table whose definition cannot be
// read; that table is dropped with its row, and the catalog row of the catalog is
// made anew, so that the copy's catalog still names every table.
TEST_F(DamagedSource, CatalogOwnRowWithADamagedIdIsMadeAnew) {
  for (const char* fixture : {"jet3/compIndexTestV1997.mdb", "jet4/compIndexTestV2000.mdb"}) {
    SCOPED_TRACE(fixture);
    const Database original = Database::open(testing::fixture(fixture));
    const RowPointer own = catalogRowOf(original, "MSysObjects");
    std::string source = damaged(fixture, [&](Bytes& b, const Format& f) {
      uint8_t* page = pageOf(b, f, own.page);
      const uint32_t start = getU16(page + f.dataRowTable + 2 * own.row) & kRowOffsetMask;
      for (const Column& c : original.tables().front().columns)
        if (c.name == "Id") putU32(page + start + f.rowCountSize + c.fixedOffset, 2u | 0x4000u);  // one bit off
    });
    fs::path target = folder_ / "target.mdb";
    const std::optional<CompactReport> report = compacted(source, target);
    if (!report) continue;
    EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [](const CompactLoss& l) {
      return l.table == "MSysObjects" && l.kind == CompactLoss::Kind::kStructureRebuilt &&
             l.description == "the catalog's own row is lost; it is made anew";
    }));
    Database copy = Database::open(target.string());
    EXPECT_EQ(copy.tableNamed("Table1")->rowCount(), original.tableNamed("Table1")->rowCount());
    std::vector<std::string> problems = checkDatabase(copy, true);
    EXPECT_TRUE(problems.empty()) << problems.front();
    expectCompactErrors(copy, "MSysCompactErrors", report->losses);
  }
}

// The real index of the catalog whose logical index is named ParentIdName.
size_t parentIdNameIndex(const Table& objects) {
  for (const LogicalIndex& l : objects.logicalIndexes)
    if (l.name == "ParentIdName") return l.realIndex;
  ADD_FAILURE() << "no ParentIdName index";
  return 0;
}

// The descriptor of the catalog's column `name` in its definition on page 2.
uint8_t* catalogColumn(Bytes& b, const Format& f, const Database& original, const std::string& name) {
  uint8_t* page = pageOf(b, f, 2);
  for (const Column& c : original.tables().front().columns) {
    if (c.name != name) continue;
    uint8_t* d = std::search(page, page + f.pageSize, c.descriptor.begin(), c.descriptor.end());
    if (d != page + f.pageSize) return d;
  }
  ADD_FAILURE() << "no descriptor of the catalog column " << name;
  return nullptr;
}

uint16_t catalogVarIndex(const Database& original, const std::string& name) {
  for (const Column& c : original.tables().front().columns)
    if (c.name == name) return c.varIndex;
  ADD_FAILURE() << "no catalog column " << name;
  return 0;
}

uint16_t catalogColumnNumber(const Database& original, const std::string& name) {
  for (const Column& c : original.tables().front().columns)
    if (c.name == name) return c.number;
  ADD_FAILURE() << "no catalog column " << name;
  return 0;
}

// A damaged catalog definition may store two columns in one place: one null-mask
// bit, or overlapping fixed bytes. A value the repair sets in one of them alone (a
// long value read as NULL, the columns of a catalog row it makes) must still read
// back as set: the copy stores such a column apart, and says so.
TEST_F(DamagedSource, CatalogColumnsSharingStorageAreStoredApart) {
  struct Case {
    const char* name;
    const char* column;    // the column the report says is stored apart, if any
    bool loseTable1Row;    // so that the repair makes a catalog row for Table1
    std::function<void(Bytes&, const Format&, const Database&)> damage;
  };
  const Case cases[] = {
      {"long-value column numbered as a fixed one", "Database", false,
       [](Bytes& b, const Format& f, const Database& original) {
         if (uint8_t* d = catalogColumn(b, f, original, "Database"))
           putU16(d + f.columnNumber, catalogColumnNumber(original, "Id"));
       }},
      {"fixed column placed over the Id", "DateCreate", true,
       [](Bytes& b, const Format& f, const Database& original) {
         if (uint8_t* d = catalogColumn(b, f, original, "DateCreate")) putU16(d + f.columnFixedOffset, 0);
       }},
      {"fixed Long column of no length", nullptr, true,
       [](Bytes& b, const Format& f, const Database& original) {
         if (uint8_t* d = catalogColumn(b, f, original, "Flags")) putU16(d + f.columnLength, 0);
       }},
      {"Flags given the number of Id", "Flags", false,
       [](Bytes& b, const Format& f, const Database& original) {
         if (uint8_t* d = catalogColumn(b, f, original, "Flags")) putU16(d + f.columnNumber, catalogColumnNumber(original, "Id"));
       }},
      {"binary column given the variable slot of a long-value one", "LvProp", true,
       [](Bytes& b, const Format& f, const Database& original) {
         if (uint8_t* d = catalogColumn(b, f, original, "Owner")) putU16(d + f.columnVarIndex, catalogVarIndex(original, "LvProp"));
       }},
  };
  for (const Case& c : cases) {
    for (const char* fixture : {"jet3/compIndexTestV1997.mdb", "jet4/compIndexTestV2000.mdb"}) {
      SCOPED_TRACE(std::string(c.name) + " in " + fixture);
      const Database original = Database::open(testing::fixture(fixture));
      const RowPointer table1 = catalogRowOf(original, "Table1");
      std::string source = damaged(fixture, [&](Bytes& b, const Format& f) {
        c.damage(b, f, original);
        if (!c.loseTable1Row) return;
        uint8_t* page = pageOf(b, f, table1.page);
        const uint32_t start = getU16(page + f.dataRowTable + 2 * table1.row) & kRowOffsetMask;
        std::fill_n(page + start, f.rowCountSize, uint8_t(0x7F));  // a column count no row of it has
      });
      fs::path target = folder_ / "target.mdb";
      const std::optional<CompactReport> report = compacted(source, target);
      if (!report) continue;
      if (c.column != nullptr) {
        EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
          return l.table == "MSysObjects" && l.location == "page 2" && l.kind == CompactLoss::Kind::kStructureRebuilt &&
                 l.description.find("'" + std::string(c.column) + "'") != std::string::npos;
        }));
      }
      Database copy = Database::open(target.string());
      EXPECT_TRUE(copy.losses().empty()) << copy.losses().front().description;
      const Table* recovered = copy.tableNamed("Recovered table " + std::to_string(original.tableNamed("Table1")->tdefPage));
      EXPECT_EQ(recovered != nullptr, c.loseTable1Row);
      std::vector<std::string> problems = checkDatabase(copy, true);
      EXPECT_TRUE(problems.empty()) << problems.front();
      expectCompactErrors(copy, "MSysCompactErrors", report->losses);
    }
  }
}

// A damaged catalog definition may give a column a length its type does not have,
// or a number beyond what a row can count (255 columns in Jet 3). The copy stores
// the column as its type and a row can hold it, says so, and names each table by
// the id it reads back, the table listing the losses included.
TEST_F(DamagedSource, CatalogColumnOfImpossibleLengthOrNumber) {
  struct Case {
    const char* name;
    const char* column;  // the catalog column the report names
    std::vector<const char*> fixtures;
    std::function<void(uint8_t* descriptor, const Format&)> damage;
  };
  const Case cases[] = {
      {"Id six times as long as a LONG", "Id", {"jet3/compIndexTestV1997.mdb", "jet4/compIndexTestV2000.mdb"},
       [](uint8_t* d, const Format& f) { putU16(d + f.columnLength, 24); }},
      {"long-value column numbered beyond a Jet 3 row's count", "RmtInfoLong", {"jet3/compIndexTestV1997.mdb"},
       [](uint8_t* d, const Format& f) { putU16(d + f.columnNumber, 268); }},
  };
  for (const Case& c : cases) {
    for (const char* fixture : c.fixtures) {
      SCOPED_TRACE(std::string(c.name) + " in " + fixture);
      const Database original = Database::open(testing::fixture(fixture));
      std::string source = damaged(fixture, [&](Bytes& b, const Format& f) {
        if (uint8_t* d = catalogColumn(b, f, original, c.column)) c.damage(d, f);
      });
      fs::path target = folder_ / "target.mdb";
      const std::optional<CompactReport> report = compacted(source, target);
      if (!report) continue;
      EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
        return l.table == "MSysObjects" && l.location == "page 2" && l.kind == CompactLoss::Kind::kStructureRebuilt &&
               l.description.find("'" + std::string(c.column) + "'") != std::string::npos;
      }));
      Database copy = Database::open(target.string());
      EXPECT_TRUE(copy.losses().empty()) << copy.losses().front().description;
      const Table* table1 = copy.tableNamed("Table1");
      ASSERT_NE(table1, nullptr);
      EXPECT_EQ(table1->rowCount(), original.tableNamed("Table1")->rowCount());
      std::vector<std::string> problems = checkDatabase(copy, true);
      EXPECT_TRUE(problems.empty()) << problems.front();
      expectCompactErrors(copy, "MSysCompactErrors", report->losses);
    }
  }
}

// Catalog rows whose type is damaged. A row under the id of a table definition no
// table row names is taken for that table's row, so that the table keeps its name
// and no made-up row repeats its id; a row without a type, or of a type no object
// has, whose id names no definition is dropped, its table being lost (kept, its id
// would be given to no object in the copy, as another such row's).
TEST_F(DamagedSource, CatalogRowsOfDamagedTypeUnderTableIds) {
  using Damage = std::function<void(Bytes&, const Format&, const Database&, RowPointer table1Row)>;
  // With the column count raised to cover the number, nothing in the definition
  // tells the number Type had: its rows hold no type.
  const Damage typeNumberedPastEveryRow = [](Bytes& b, const Format& f, const Database& original, RowPointer) {
    if (uint8_t* d = catalogColumn(b, f, original, "Type")) putU16(d + f.columnNumber, 200);
    putU16(pageOf(b, f, 2) + f.tdefMaxCols, 201);
  };
  struct Case {
    const char* name;
    Damage damage;
    const char* says;  // the loss recorded at Table1's catalog row
    bool table1Kept;
  };
  const Case cases[] = {
      {"Type numbered past every row's columns", typeNumberedPastEveryRow, "holds no type, and its id names the table", true},
      {"Table1's type changed",
       [](Bytes& b, const Format& f, const Database& original, RowPointer at) {
         uint8_t* page = pageOf(b, f, at.page);
         const uint32_t start = getU16(page + f.dataRowTable + 2 * at.row) & kRowOffsetMask;
         for (const Column& c : original.tables().front().columns) {
           if (c.name == "Type") putU16(page + start + f.rowCountSize + c.fixedOffset, 129);
         }
       },
       "gives the type 129", true},
      {"a type no object has, and Table1's definition lost",
       [&](Bytes& b, const Format& f, const Database& original, RowPointer at) {
         uint8_t* page = pageOf(b, f, at.page);
         const uint32_t start = getU16(page + f.dataRowTable + 2 * at.row) & kRowOffsetMask;
         for (const Column& c : original.tables().front().columns) {
           if (c.name == "Type") putU16(page + start + f.rowCountSize + c.fixedOffset, uint16_t(-7423));
         }
         std::fill_n(pageOf(b, f, original.tableNamed("Table1")->tdefPage), f.pageSize, uint8_t(0));
       },
       "gives the type -7423, and its id names no table definition", false},
      {"no type, and Table1's definition lost",
       [&](Bytes& b, const Format& f, const Database& original, RowPointer at) {
         typeNumberedPastEveryRow(b, f, original, at);
         std::fill_n(pageOf(b, f, original.tableNamed("Table1")->tdefPage), f.pageSize, uint8_t(0));
       },
       "holds no type, and its id names no table definition", false},
  };
  for (const Case& c : cases) {
    for (const char* fixture : {"jet3/compIndexTestV1997.mdb", "jet4/compIndexTestV2000.mdb"}) {
      SCOPED_TRACE(std::string(c.name) + " in " + fixture);
      const Database original = Database::open(testing::fixture(fixture));
      const RowPointer table1Row = catalogRowOf(original, "Table1");
      std::string source = damaged(fixture, [&](Bytes& b, const Format& f) { c.damage(b, f, original, table1Row); });
      fs::path target = folder_ / "target.mdb";
      const std::optional<CompactReport> report = compacted(source, target);
      if (!report) continue;
      const std::string location = "page " + std::to_string(table1Row.page) + " row " + std::to_string(table1Row.row);
      EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
        return l.table == "MSysObjects" && l.location == location && l.description.find(c.says) != std::string::npos;
      }));
      Database copy = Database::open(target.string());
      EXPECT_TRUE(copy.losses().empty()) << copy.losses().front().description;
      const Table* table1 = copy.tableNamed("Table1");
      ASSERT_EQ(table1 != nullptr, c.table1Kept);
      if (table1) {
        EXPECT_EQ(table1->rowCount(), original.tableNamed("Table1")->rowCount());
      }
      for (const Table& t : copy.tables()) {
        EXPECT_EQ(t.name.rfind("Recovered table", 0), std::string::npos) << t.name;
      }
      std::vector<std::string> problems = checkDatabase(copy, true);
      EXPECT_TRUE(problems.empty()) << problems.front();
      expectCompactErrors(copy, "MSysCompactErrors", report->losses);
    }
  }
}

// A definition whose long-value list names columns that are no longer MEMO or OLE
// (their type bytes changed): the list's maps are written empty, the values read as
// the bytes the rows hold, and the copy is sound.
TEST_F(DamagedSource, LongValueListNamingNoLongValueColumn) {
  for (const char* fixture : {"jet3/compIndexTestV1997.mdb", "jet4/compIndexTestV2000.mdb"}) {
    SCOPED_TRACE(fixture);
    const Database original = Database::open(testing::fixture(fixture));
    ASSERT_FALSE(original.tables().front().longValueColumns.empty());
    std::string source = damaged(fixture, [&](Bytes& b, const Format& f) {
      for (const Column& c : original.tables().front().columns) {
        if (!c.longValue()) continue;
        if (uint8_t* d = catalogColumn(b, f, original, c.name)) d[f.columnType] = kTypeBinary;
      }
    });
    fs::path target = folder_ / "target.mdb";
    if (!compacted(source, target)) continue;
    Database copy = Database::open(target.string());
    EXPECT_TRUE(copy.losses().empty()) << copy.losses().front().description;
    std::vector<std::string> problems = checkDatabase(copy, true);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

// Makes the one entry of the leaf page `page` that points to `from` point to `to`.
void repointLeafEntry(uint8_t* page, const Format& f, RowPointer from, RowPointer to) {
  ASSERT_EQ(page[0], kPageIndexLeaf);
  size_t moved = 0;
  for (uint32_t bit = 0; bit < 8 * f.indexMaskSize; ++bit) {
    if (!(page[f.indexMask + bit / 8] & (1u << (bit % 8)))) continue;
    uint8_t* pointer = page + f.indexEntryStart + bit - kIndexRowPointerSize;
    if (getBE24(pointer) != from.page || pointer[3] != from.row) continue;
    putBE24(pointer, to.page);
    pointer[3] = to.row;
    ++moved;
  }
  ASSERT_EQ(moved, 1u);
}

// Changes the last character of `name` in the catalog row at `row` (stored as bytes
// in Jet 3 and, in Jet 4, compressed to bytes or as UCS-2).
void renameInCatalogRow(uint8_t* page, const Format& f, RowPointer row, const std::string& name, char last) {
  const uint32_t start = getU16(page + f.dataRowTable + 2 * row.row) & kRowOffsetMask;
  const uint32_t end = row.row == 0 ? f.pageSize : getU16(page + f.dataRowTable + 2 * (row.row - 1)) & kRowOffsetMask;
  std::string wide;
  for (char c : name) wide += std::string{c, '\0'};
  for (const std::string& form : {name, wide}) {
    uint8_t* at = std::search(page + start, page + end, form.begin(), form.end());
    if (at == page + end) continue;
    at[form.size() - form.size() / name.size()] = uint8_t(last);
    return;
  }
  ADD_FAILURE() << "the catalog row does not hold " << name;
}

// Clears every bit of a row's null mask (its last bytes): each of its values reads
// as NULL, its Id too.
void nullEveryValue(Bytes& b, const Format& f, RowPointer at) {
  uint8_t* page = pageOf(b, f, at.page);
  const uint32_t start = getU16(page + f.dataRowTable + 2 * at.row) & kRowOffsetMask;
  uint32_t end = f.pageSize;  // rows fill the page from its end: the next start above
  for (uint16_t r = 0; r < getU16(page + f.dataRowCount); ++r) {
    const uint32_t other = getU16(page + f.dataRowTable + 2 * r) & kRowOffsetMask;
    if (other > start && other < end) end = other;
  }
  const uint32_t columns = f.rowCountSize == 1 ? page[start] : getU16(page + start);
  std::fill(page + end - (columns + 7) / 8, page + end, uint8_t(0));
}

// Catalog rows whose Name is NULL leave their tables without a name, and two of
// them one name for two tables: the copy, and whoever opens it, tell tables apart
// by name. Each is named after its definition page, with all its rows.
TEST_F(DamagedSource, TablesWithoutANameAreNamedApart) {
  const std::pair<const char*, const char*> fixtures[] = {{"jet3/compIndexTestV1997.mdb", "MSysModules2"},
                                                          {"jet4/compIndexTestV2000.mdb", "MSysAccessObjects"}};
  for (const auto& [fixture, other] : fixtures) {
    SCOPED_TRACE(fixture);
    const Database original = Database::open(testing::fixture(fixture));
    const Table& objects = original.tables().front();
    uint16_t nameColumn = 0;
    for (const Column& c : objects.columns)
      if (c.name == "Name") nameColumn = c.number;
    const std::vector<std::string> unnamed = {"Table1", other};
    std::string source = damaged(fixture, [&](Bytes& b, const Format& f) {
      for (const std::string& name : unnamed) {
        const RowPointer at = catalogRowOf(original, name);
        uint8_t* page = pageOf(b, f, at.page);
        const uint32_t start = getU16(page + f.dataRowTable + 2 * at.row) & kRowOffsetMask;
        uint32_t end = f.pageSize;
        for (uint16_t r = 0; r < getU16(page + f.dataRowCount); ++r) {
          const uint32_t other = getU16(page + f.dataRowTable + 2 * r) & kRowOffsetMask;
          if (other > start && other < end) end = other;
        }
        const uint32_t columns = f.rowCountSize == 1 ? page[start] : getU16(page + start);
        uint8_t* mask = page + end - (columns + 7) / 8;
        mask[nameColumn / 8] &= uint8_t(~(1u << (nameColumn % 8)));  // a clear bit reads as NULL
      }
    });
    fs::path target = folder_ / "target.mdb";
    const std::optional<CompactReport> report = compacted(source, target);
    if (!report) continue;
    Database copy = Database::open(target.string());
    EXPECT_TRUE(copy.losses().empty()) << copy.losses().front().description;
    for (const std::string& name : unnamed) {
      const Table* was = original.tableNamed(name);
      const std::string renamed = "Recovered table " + std::to_string(was->tdefPage);
      EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
        return l.description == "the table at page " + std::to_string(was->tdefPage) + " has no name; it is named '" +
                                    renamed + "'";
      })) << name;
      ASSERT_NE(copy.tableNamed(renamed), nullptr) << renamed;
      EXPECT_EQ(copy.tableNamed(renamed)->rowCount(), was->rowCount());
    }
    for (const CompactedTable& t : report->tables) EXPECT_TRUE(t.digestsMatch) << t.name;
    std::vector<std::string> problems = checkDatabase(copy, true);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

// Catalog rows under ids the damage changed. The container of tables under
// another id than the one its tables name takes that id back, its tables staying
// in it under their names. An object under the id the repair gives the table of
// losses it makes keeps it, and the table of losses takes another.
TEST_F(DamagedSource, CatalogRowUnderADamagedIdIsRepaired) {
  struct Case {
    const char* row;
    uint32_t id;
    const char* says;  // part of the loss the change leads to
  };
  const Case cases[] = {
      {"Tables", 0x0F460001, "the container of tables has the id"},
      {"Forms", 0xFFFFFF, "which the catalog does not hold"},
  };
  for (const Case& c : cases) {
    for (const char* fixture : {"jet3/compIndexTestV1997.mdb", "jet4/compIndexTestV2000.mdb"}) {
      SCOPED_TRACE(std::string(c.row) + " in " + fixture);
      const Database original = Database::open(testing::fixture(fixture));
      const RowPointer at = catalogRowOf(original, c.row);
      std::string source = damaged(fixture, [&](Bytes& b, const Format& f) {
        uint8_t* page = pageOf(b, f, at.page);
        const uint32_t start = getU16(page + f.dataRowTable + 2 * at.row) & kRowOffsetMask;
        putU32(page + start + f.rowCountSize, c.id);  // Id, the first fixed column
      });
      fs::path target = folder_ / "target.mdb";
      const std::optional<CompactReport> report = compacted(source, target);
      if (!report) continue;
      EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
        return l.description.find(c.says) != std::string::npos;
      }));
      Database copy = Database::open(target.string());
      EXPECT_TRUE(copy.losses().empty()) << copy.losses().front().description;
      ASSERT_NE(copy.tableNamed("Table1"), nullptr);
      EXPECT_EQ(copy.tableNamed("Table1")->rowCount(), original.tableNamed("Table1")->rowCount());
      EXPECT_TRUE(std::any_of(copy.catalog().begin(), copy.catalog().end(), [](const CatalogEntry& e) {
        return e.name == "Tables" && e.id == 0x0F000001;
      }));
      std::vector<std::string> problems = checkDatabase(copy, true);
      EXPECT_TRUE(problems.empty()) << problems.front();
      expectCompactErrors(copy, "MSysCompactErrors", report->losses);
    }
  }
}

// A unique index whose damaged definition lists no column keys nothing, so no
// row repeats its key: the catalog keeps its rows (the index on Id given no
// columns made every row after the first a repeat).
TEST_F(DamagedSource, UniqueIndexOfNoColumnsDropsNoRow) {
  for (const char* fixture : {"jet3/test2V1997.mdb", "jet4/compIndexTestV2000.mdb"}) {
    SCOPED_TRACE(fixture);
    const Database original = Database::open(testing::fixture(fixture));
    const Table* objects = original.tableNamed("MSysAccessObjects");
    ASSERT_NE(objects, nullptr);
    ASSERT_EQ(objects->realIndexes.size(), 1u);
    ASSERT_NE(objects->realIndexes[0].flags & kIndexUnique, 0);
    std::string source = damaged(fixture, [&](Bytes& b, const Format& f) {
      const uint8_t* d = &objects->definition[objects->blocks.realIndexes];
      uint8_t* page = pageOf(b, f, objects->tdefPage);
      uint8_t* at = std::search(page, page + f.pageSize, d, d + f.realIndexSize);
      ASSERT_NE(at, page + f.pageSize);
      for (uint32_t k = 0; k < 10; ++k) putU16(at + f.realIndexColumns + 3 * k, 0xFFFF);
    });
    fs::path target = folder_ / "target.mdb";
    const std::optional<CompactReport> report = compacted(source, target);
    if (!report) continue;
    EXPECT_FALSE(std::any_of(report->losses.begin(), report->losses.end(), [](const CompactLoss& l) {
      return l.kind == CompactLoss::Kind::kRowDropped;
    }));
    Database copy = Database::open(target.string());
    EXPECT_TRUE(copy.losses().empty()) << copy.losses().front().description;
    ASSERT_NE(copy.tableNamed("MSysAccessObjects"), nullptr);
    EXPECT_EQ(copy.tableNamed("MSysAccessObjects")->rowCount(), objects->rowCount());
    std::vector<std::string> problems = checkDatabase(copy, true);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

// An index whose damaged definition names a column the table does not have, or
// one of a type no index keys, keys what it still can: a unique one nothing, or its
// other columns would take rows they alone do not tell apart for repeats (row4 and
// row8 both hold 0 in data2). No row is lost, and the report names the index and
// the column.
TEST_F(DamagedSource, IndexNamingAColumnItCannotKeyKeepsEveryRow) {
  const struct {
    const char* fixture;
    const char* table;
    size_t index, slot;
    bool typeDamaged;            // the column's type, not the index's slot
    std::vector<uint16_t> kept;  // the columns the copy's index keys
    const char* says;
  } cases[] = {
      {"jet3/testIndexCodesV1997.mdb", "Table12", 0, 1, false, {1}, "column 25087, which the table does not have"},
      {"jet4/testIndexPropertiesV2000.mdb", "TableUnique2_temp", 1, 0, false, {}, "column 25087, which the table does not have"},
      {"jet4/testIndexPropertiesV2000.mdb", "TableUnique2_temp", 1, 0, true, {}, "whose type (11) no index can key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + (c.typeDamaged ? ", type" : ", slot"));
    const Database original = Database::open(testing::fixture(c.fixture));
    const Table* t = original.tableNamed(c.table);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->realIndexes.at(c.index).columns.size(), 2u);
    std::string source = damaged(c.fixture, [&](Bytes& b, const Format& f) {
      uint8_t* page = pageOf(b, f, t->tdefPage);
      if (c.typeDamaged) {
        const Column* column = t->columnByNumber(t->realIndexes[c.index].columns[c.slot].column);
        const uint8_t* d = column->descriptor.data();
        uint8_t* at = std::search(page, page + f.pageSize, d, d + f.columnSize);
        ASSERT_NE(at, page + f.pageSize);
        // with a long value's length, as the long-value list's own damage would leave it
        at[f.columnType] = kTypeOle;
        putU16(at + f.columnLength, 0);
        return;
      }
      const uint8_t* d = &t->definition[t->blocks.realIndexes + c.index * f.realIndexSize];
      uint8_t* at = std::search(page, page + f.pageSize, d, d + f.realIndexSize);
      ASSERT_NE(at, page + f.pageSize);
      putU16(at + f.realIndexColumns + 3 * c.slot, 25087);
    });
    fs::path target = folder_ / "target.mdb";
    const std::optional<CompactReport> report = compacted(source, target);
    if (!report) continue;
    EXPECT_FALSE(std::any_of(report->losses.begin(), report->losses.end(), [](const CompactLoss& l) {
      return l.kind == CompactLoss::Kind::kRowDropped;
    }));
    EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
      return l.table == c.table && l.location == "index " + std::to_string(c.index) &&
             l.description.find(std::string("'DataIndex' keys ") + (c.typeDamaged ? "column 'data1', " : "") + c.says) !=
                 std::string::npos;
    }));
    Database copy = Database::open(target.string());
    const Table* kept = copy.tableNamed(c.table);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->rowCount(), t->rowCount());
    std::vector<uint16_t> columns;
    for (const IndexColumn& column : kept->realIndexes.at(c.index).columns) columns.push_back(column.column);
    EXPECT_EQ(columns, c.kept);
    std::vector<std::string> problems = checkDatabase(copy, true);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

// A catalog whose definition keys its own indexes otherwise than every engine does
// would take its objects for repeats of each other (every table under the one
// container, on ParentId alone) and drop them: the indexes get their columns back,
// the report says so, and every object stays.
TEST_F(DamagedSource, CatalogIndexesOfDamagedShapeAreRestored) {
  struct Case {
    const char* name;
    const char* index;                  // the logical index whose real index is damaged
    std::vector<std::string> columns;   // what the damaged definition keys it on
    std::string says;
  };
  const Case cases[] = {
      {"ParentIdName on ParentId alone", "ParentIdName", {"ParentId"},
       "the catalog's index 'ParentIdName' keys ParentId instead of ParentId, Name; it is restored"},
      {"ParentIdName on its columns swapped", "ParentIdName", {"Name", "ParentId"},
       "the catalog's index 'ParentIdName' keys Name, ParentId instead of ParentId, Name; it is restored"},
      {"Id on no column", "Id", {}, "the catalog's index 'Id' keys no column instead of Id; it is restored"},
  };
  for (const char* fixture : {"jet3/testV1997.mdb", "jet4/delTestV2000.mdb"}) {
    const Database original = Database::open(testing::fixture(fixture));
    const Table& objects = original.tables().front();
    auto realOf = [](const Table& t, const std::string& name) {
      for (const LogicalIndex& l : t.logicalIndexes)
        if (l.name == name) return size_t(l.realIndex);
      return t.realIndexes.size();
    };
    auto numberOf = [&](const std::string& column) {
      for (const Column& c : objects.columns)
        if (c.name == column) return c.number;
      return uint16_t(0xFFFF);
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(fixture) + ": " + c.name);
      const size_t real = realOf(objects, c.index);
      ASSERT_LT(real, objects.realIndexes.size());
      std::string source = damaged(fixture, [&](Bytes& b, const Format& f) {
        const uint8_t* d = &objects.definition[objects.blocks.realIndexes + real * f.realIndexSize];
        uint8_t* page = pageOf(b, f, 2);
        uint8_t* at = std::search(page, page + f.pageSize, d, d + f.realIndexSize);
        ASSERT_NE(at, page + f.pageSize);
        for (uint32_t k = 0; k < 10; ++k) {
          putU16(at + f.realIndexColumns + 3 * k, k < c.columns.size() ? numberOf(c.columns[k]) : 0xFFFF);
          at[f.realIndexColumns + 3 * k + 2] = k < c.columns.size() ? 1 : 0;
        }
      });
      fs::path target = folder_ / "target.mdb";
      const std::optional<CompactReport> report = compacted(source, target);
      if (!report) continue;
      EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
        return l.table == "MSysObjects" && l.description == c.says;
      })) << report->losses.front().description;
      EXPECT_FALSE(std::any_of(report->losses.begin(), report->losses.end(), [](const CompactLoss& l) {
        return l.kind == CompactLoss::Kind::kRowDropped;
      }));
      Database copy = Database::open(target.string());
      EXPECT_TRUE(copy.losses().empty()) << copy.losses().front().description;
      EXPECT_EQ(copy.catalog().size(), original.catalog().size() + 1);  // and MSysCompactErrors
      const Table& copied = copy.tables().front();
      const size_t restored = realOf(copied, c.index);
      ASSERT_LT(restored, copied.realIndexes.size());
      std::vector<uint16_t> keyed;
      for (const IndexColumn& k : copied.realIndexes[restored].columns) keyed.push_back(k.column);
      std::vector<uint16_t> expected;
      for (const IndexColumn& k : objects.realIndexes[real].columns) expected.push_back(k.column);
      EXPECT_EQ(keyed, expected);
      std::vector<std::string> problems = checkDatabase(copy, true);
      EXPECT_TRUE(problems.empty()) << problems.front();
    }
  }
}

// Two rows whose unique text keys differ in their bytes but not in the sort order
// (Jet's General order takes case as equal) cannot both stand in the index: the
// copy would file them under one key and fail its own check. The later is dropped
// as a repeat, and the report says so.
TEST(RepeatedKeys, ValuesTheSortOrderTakesAsEqualRepeatAKey) {
  const fs::path folder = fs::temp_directory_path() / ("pellorin-collate-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path generated = folder / "generated.mdb", source = folder / "source.mdb", target = folder / "target.mdb";
  generateDatabase(generated.string(), GenerateOptions{Version::kJet4, 1500, 0, 1});
  Bytes bytes = testing::readBytes(generated.string());
  const std::string second = "C0000002", likeTheFirst = "c0000001";  // the unique Code of customers 2 and 1
  auto at = std::search(bytes.begin(), bytes.end(), second.begin(), second.end());
  ASSERT_NE(at, bytes.end());
  std::copy(likeTheFirst.begin(), likeTheFirst.end(), at);
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  const Database original = Database::open(generated.string());
  const CompactReport report = DBEngine().CompactDatabase(source.string(), target.string());
  std::vector<CompactLoss> dropped;
  for (const CompactLoss& l : report.losses)
    if (l.kind == CompactLoss::Kind::kRowDropped) dropped.push_back(l);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].table, "Customers");
  EXPECT_NE(dropped[0].description.find("repeats the key of an earlier row in unique index"), std::string::npos)
      << dropped[0].description;
  Database copy = Database::open(target.string());
  EXPECT_EQ(copy.tableNamed("Customers")->rowCount(), original.tableNamed("Customers")->rowCount() - 1);
  const std::vector<std::string> problems = checkDatabase(copy, true);
  EXPECT_TRUE(problems.empty()) << problems.front();
  fs::remove_all(folder);
}

// Tables are read two at a time, but a page two tables reach is the first's in the
// catalog's order, as when they were read one after another: the second table's
// index, whose root is made the first's, reaches a page of another index and is
// rebuilt, and the first keeps its own. The two largest tables, read at once.
TEST(TablesReadAtOnce, APageBothReachIsTheFirstTablesInTheCatalog) {
  const fs::path folder = fs::temp_directory_path() / ("pellorin-shared-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path generated = folder / "generated.mdb";
  generateDatabase(generated.string(), GenerateOptions{Version::kJet4, 3000, 20, 2});
  Bytes bytes = testing::readBytes(generated.string());
  fs::remove_all(folder);
  const Database pristine = Database::open(testing::memoryFile(bytes));
  std::vector<const Table*> largest;
  for (const Table& t : pristine.tables())
    if (t.tdefPage != pristine.tables().front().tdefPage && !t.realIndexes.empty()) largest.push_back(&t);
  ASSERT_GE(largest.size(), 2u);
  std::stable_sort(largest.begin(), largest.end(),
                   [](const Table* a, const Table* b) { return a->dataPages.size() > b->dataPages.size(); });
  const Table *first = largest[0], *second = largest[1];
  for (const Table& t : pristine.tables()) {  // in the catalog's order
    if (&t != first && &t != second) continue;
    if (&t == second) std::swap(first, second);
    break;
  }
  const Format& f = pristine.format();
  const RealIndex& own = second->realIndexes.front();
  uint8_t* definition = bytes.data() + size_t(second->tdefPage) * f.pageSize;
  uint8_t* at = std::search(definition, definition + f.pageSize, own.descriptor.begin(), own.descriptor.end());
  ASSERT_NE(at, definition + f.pageSize) << "the index's descriptor lies on the definition's first page";
  putU32(at + f.realIndexFirstPage, first->realIndexes.front().rootPage);

  const Database damaged = Database::open(testing::memoryFile(bytes));
  std::map<std::string, std::vector<std::string>> rebuilt;
  for (const CompactLoss& l : damaged.losses())
    if (l.kind == CompactLoss::Kind::kStructureRebuilt) rebuilt[l.table].push_back(l.description);
  EXPECT_EQ(rebuilt.count(first->name), 0u) << rebuilt[first->name].front();
  ASSERT_EQ(rebuilt[second->name].size(), 1u);
  EXPECT_NE(rebuilt[second->name][0].find("which belongs to another index"), std::string::npos)
      << rebuilt[second->name][0];
  EXPECT_EQ(damaged.tableNamed(second->name)->rowCount(), second->rowCount());
}

// A file cut short loses the rows of the pages it lost. The maps of a table that
// grew lie near the end and go with it, so that no map says how many of the
// table's pages were lost; the furthest page they lay on says at least how many,
// and every row the table's row count misses is counted lost, not only as many as
// one page holds.
TEST(CutShort, EveryRowTheRowCountMissesIsCountedLost) {
  for (Version version : {Version::kJet3, Version::kJet4}) {
    SCOPED_TRACE(version == Version::kJet3 ? "Jet 3" : "Jet 4");
    const fs::path folder = fs::temp_directory_path() / ("pellorin-cut-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path generated = folder / "generated.mdb";
    generateDatabase(generated.string(), GenerateOptions{version, orderLinesForSize(version, 8, 0), 0, 3});
    Bytes bytes = testing::readBytes(generated.string());
    fs::remove_all(folder);
    const Database pristine = Database::open(testing::memoryFile(bytes));
    bytes.resize(size_t(pristine.pageCount()) * 6 / 10 * pristine.format().pageSize);
    const Database cut = Database::open(testing::memoryFile(bytes));
    uint64_t mostLost = 0;
    for (const Table& table : pristine.tables()) {
      const Table* read = cut.tableNamed(table.name);
      ASSERT_NE(read, nullptr) << table.name;
      const uint64_t lost = table.rowCount() - read->rowCount();
      const auto reported = std::count_if(cut.losses().begin(), cut.losses().end(), [&](const CompactLoss& l) {
        return l.table == table.name && l.kind == CompactLoss::Kind::kRowDropped;
      });
      EXPECT_EQ(uint64_t(reported), lost) << table.name;
      mostLost = std::max(mostLost, lost);
    }
    EXPECT_GT(mostLost, 256u) << "no table lost more rows than one page holds";
  }
}

// Catalog rows whose Id is NULL name no object; read as id 0, two of them would be
// one object twice, and the copy's catalog would not be sound.
TEST_F(DamagedSource, CatalogRowsWithoutIdAreDropped) {
  for (const char* fixture : {"jet3/compIndexTestV1997.mdb", "jet4/compIndexTestV2000.mdb"}) {
    SCOPED_TRACE(fixture);
    const Database original = Database::open(testing::fixture(fixture));
    const RowPointer forms = catalogRowOf(original, "Forms"), reports = catalogRowOf(original, "Reports");
    std::string source = damaged(fixture, [&](Bytes& b, const Format& f) {
      nullEveryValue(b, f, forms);
      nullEveryValue(b, f, reports);
    });
    fs::path target = folder_ / "target.mdb";
    const std::optional<CompactReport> report = compacted(source, target);
    if (!report) continue;
    for (RowPointer at : {forms, reports}) {
      const std::string location = "page " + std::to_string(at.page) + " row " + std::to_string(at.row);
      EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
        return l.table == "MSysObjects" && l.location == location && l.kind == CompactLoss::Kind::kRowDropped &&
               l.description.find("holds no id") != std::string::npos;
      })) << location;
    }
    Database copy = Database::open(target.string());
    EXPECT_TRUE(copy.losses().empty()) << copy.losses().front().description;
    EXPECT_EQ(copy.tableNamed("Table1")->rowCount(), original.tableNamed("Table1")->rowCount());
    std::vector<std::string> problems = checkDatabase(copy, true);
    EXPECT_TRUE(problems.empty()) << problems.front();
    expectCompactErrors(copy, "MSysCompactErrors", report->losses);
  }
}

// An index entry whose key is not that of the row it points to (its pointer or the
// row damaged) must not pass its key on to the copy: the copy's entry for each row
// holds the key that row's values give, and the index is reported as rebuilt.
TEST_F(DamagedSource, IndexKeyThatDisagreesWithItsRowIsNotCarried) {
  struct Case {
    const char* name;
    std::function<void(Bytes&, const Format&, const Database&)> damage;
  };
  const Case cases[] = {
      {"entry pointing to a sibling's row",
       [](Bytes& b, const Format& f, const Database& original) {
         const Table& objects = original.tables().front();
         const uint32_t leaf = objects.realIndexes[parentIdNameIndex(objects)].rootPage;
         // MSysACEs sorts before MSysObjects: the row of MSysACEs is listed twice, the
         // second time with the key of MSysObjects.
         repointLeafEntry(pageOf(b, f, leaf), f, catalogRowOf(original, "MSysObjects"),
                          catalogRowOf(original, "MSysACEs"));
       }},
      {"catalog row made anew where an entry points to no row",
       [](Bytes& b, const Format& f, const Database& original) {
         const Table& objects = original.tables().front();
         const RowPointer tables = catalogRowOf(original, "Tables");
         uint8_t* page = pageOf(b, f, tables.page);
         const uint32_t start = getU16(page + f.dataRowTable + 2 * tables.row) & kRowOffsetMask;
         std::fill_n(page + start, f.rowCountSize, uint8_t(0x7F));  // a column count no row of it has
         // The row the repair makes for the container has no place in the source.
         repointLeafEntry(pageOf(b, f, objects.realIndexes[parentIdNameIndex(objects)].rootPage), f,
                          catalogRowOf(original, "Databases"), RowPointer{});
       }},
      {"row renamed under its entry",
       [](Bytes& b, const Format& f, const Database& original) {
         const RowPointer row = catalogRowOf(original, "Table1");
         renameInCatalogRow(pageOf(b, f, row.page), f, row, "Table1", '7');
       }},
  };
  for (const Case& c : cases) {
    for (const char* fixture : {"jet3/compIndexTestV1997.mdb", "jet4/compIndexTestV2000.mdb"}) {
      SCOPED_TRACE(std::string(c.name) + " in " + fixture);
      const Database original = Database::open(testing::fixture(fixture));
      std::string source = damaged(fixture, [&](Bytes& b, const Format& f) { c.damage(b, f, original); });
      fs::path target = folder_ / "target.mdb";
      const std::optional<CompactReport> report = compacted(source, target);
      if (!report) continue;
      const size_t index = parentIdNameIndex(original.tables().front());
      EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [&](const CompactLoss& l) {
        return l.table == "MSysObjects" && l.kind == CompactLoss::Kind::kStructureRebuilt &&
               l.location == "index " + std::to_string(index);
      }));
      Database copy = Database::open(target.string());
      const Table& objects = copy.tables().front();
      std::map<RowPointer, Row> rows;
      for (Row& row : copy.allRows(objects)) rows[row.id] = std::move(row);
      copy.forEachIndexEntry(objects, index, [&](const IndexEntry& e) {
        ASSERT_TRUE(rows.count(e.row));
        const std::optional<Bytes> key =
            encodeIndexKey(copy.format(), copy.header(), objects, objects.realIndexes[index], rows.at(e.row));
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(*key, e.key) << "the entry of " << textOf(copy, objects, rows.at(e.row), "Name");
      });
      std::vector<std::string> problems = checkDatabase(copy, true);
      EXPECT_TRUE(problems.empty()) << problems.front();
      expectCompactErrors(copy, "MSysCompactErrors", report->losses);
    }
  }
}

struct CatalogDamage {
  const char* name;
  const char* fixture;
  std::function<void(Bytes&, const Format&)> damage;
};

// MSysObjects keeps its rows on one data page in these files.
const CatalogDamage kRowlessCatalogs[] = {
    {"index page copied over the catalog's data page", "jet3/testV1997.mdb",
     [](Bytes& b, const Format& f) { std::copy_n(pageOf(b, f, 17), f.pageSize, pageOf(b, f, 18)); }},
    {"catalog data page of another type", "jet3/testV1997.mdb",
     [](Bytes& b, const Format& f) { pageOf(b, f, 18)[0] = kPageIndexLeaf; }},
    {"catalog data page naming another owner", "jet3/testV1997.mdb",
     [](Bytes& b, const Format& f) { putU32(pageOf(b, f, 18) + f.dataOwner, 3); }},
    {"zeroed catalog data page", "jet4/delTestV2000.mdb",
     [](Bytes& b, const Format& f) { std::fill_n(pageOf(b, f, 14), f.pageSize, uint8_t(0)); }},
    {"catalog data page naming another owner", "jet4/delTestV2000.mdb",
     [](Bytes& b, const Format& f) { putU32(pageOf(b, f, 14) + f.dataOwner, 3); }},
    {"garbage catalog data page", "jet4/delTestV2000.mdb",
     [](Bytes& b, const Format& f) {
       std::mt19937 random(3);
       for (uint32_t i = f.dataRowCount; i < f.pageSize; ++i) pageOf(b, f, 14)[i] = uint8_t(random());
     }},
    {"catalog row count beyond the page", "jet3/testV1997.mdb",
     [](Bytes& b, const Format& f) { putU16(pageOf(b, f, 18) + f.dataRowCount, 0x7FFF); }},
    {"catalog row overrunning its page", "jet4/delTestV2000.mdb",
     [](Bytes& b, const Format& f) { putU16(pageOf(b, f, 14) + f.dataRowTable, 0x1FFF); }},
    // Access 2007 has listed every object of this one in MSysNavPaneObjectIDs.
    {"every catalog data page zeroed", "jet4/delTestV2003.mdb",
     [](Bytes& b, const Format& f) {
       for (uint32_t n = 3; n < b.size() / f.pageSize; ++n) {
         uint8_t* page = pageOf(b, f, n);
         if (page[0] == kPageData && getU32(page + f.dataOwner) == 2) std::fill_n(page, f.pageSize, uint8_t(0));
       }
     }},
};

const CatalogEntry* entryNamed(const Database& db, const std::string& name) {
  for (const CatalogEntry& e : db.catalog())
    if (e.name == name) return &e;
  return nullptr;
}

// The access entries in `db` of the objects `ids`.
uint64_t accessEntriesOf(const Database& db, const std::set<uint32_t>& ids) {
  const Table& aces = *db.tableNamed("MSysACEs");
  uint64_t n = 0;
  for (const Row& row : db.allRows(aces)) n += ids.count(getU32(row.values[0].bytes.data()));
  return n;
}

// A catalog none of whose rows can be read is made anew from the definitions the
// file holds: the objects every database has, under their ids; each system table
// under its own name and flags, known by its columns; every other table, with all
// its rows, under the name MSysNavPaneObjectIDs lists for it or else as
// "Recovered table <page>".
TEST_F(DamagedSource, CatalogWithoutAReadableRowIsMadeAnew) {
  for (const CatalogDamage& c : kRowlessCatalogs) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.fixture);
    const Database original = Database::open(testing::fixture(c.fixture));
    std::string source = damaged(c.fixture, c.damage);
    EXPECT_NO_THROW(DBEngine().CheckCompactable(source));
    const fs::path target = folder_ / "target.mdb";
    fs::remove(target);
    const std::optional<CompactReport> report = compacted(source, target);
    if (!report) continue;
    EXPECT_TRUE(std::any_of(report->losses.begin(), report->losses.end(), [](const CompactLoss& l) {
      return l.table == "MSysObjects" && l.kind == CompactLoss::Kind::kStructureRebuilt &&
             l.description.rfind("no row of the catalog can be read", 0) == 0;
    }));
    Database copy = Database::open(target.string());
    std::vector<std::string> problems = checkDatabase(copy, true);
    EXPECT_TRUE(problems.empty()) << problems.front();
    expectCompactErrors(copy, "MSysCompactErrors", report->losses);
    for (const char* name : {"Tables", "Databases", "Relationships", "MSysDb"}) {
      const CatalogEntry* made = entryNamed(copy, name);
      ASSERT_NE(made, nullptr) << name;
      EXPECT_EQ(made->id, entryNamed(original, name)->id) << name;
      EXPECT_EQ(made->parentId, entryNamed(original, name)->parentId) << name;
    }
    // The objects Access adds (its containers and documents) are lost with their rows.
    std::set<uint32_t> keptIds;
    for (const char* name : {"Tables", "Databases", "Relationships", "MSysDb"})
      keptIds.insert(uint32_t(entryNamed(original, name)->id));
    for (const Table& table : original.tables()) keptIds.insert(table.tdefPage);
    const std::vector<TableDigest> before = digestTables(original), after = digestTables(copy);
    for (size_t k = 1; k < original.tables().size(); ++k) {
      const Table& table = original.tables()[k];
      const CatalogEntry* was = entryNamed(original, table.name);
      const bool system = was->flags != 0;
      const bool listed = original.tableNamed("MSysNavPaneObjectIDs") != nullptr;
      const std::string name =
          system || listed ? table.name : "Recovered table " + std::to_string(table.tdefPage);
      SCOPED_TRACE(name);
      const CatalogEntry* is = entryNamed(copy, name);
      ASSERT_NE(is, nullptr) << "the table is gone from the copy";
      EXPECT_EQ(is->flags, was->flags);
      if (table.name == "MSysACEs") {
        std::set<uint32_t> copied;
        for (const Table& t : copy.tables())
          if (t.name != "MSysCompactErrors") copied.insert(t.tdefPage);
        for (const char* n : {"Tables", "Databases", "Relationships", "MSysDb"}) copied.insert(uint32_t(entryNamed(copy, n)->id));
        EXPECT_EQ(accessEntriesOf(copy, copied), accessEntriesOf(original, keptIds));
      } else {
        EXPECT_EQ(copy.tableNamed(name)->rowCount(), table.rowCount());
      }
      // The system tables' object ids are renumbered with the tables they name.
      if (system) continue;
      auto digestOf = [](const std::vector<TableDigest>& all, const std::string& n) {
        return *std::find_if(all.begin(), all.end(), [&](const TableDigest& d) { return d.name == n; });
      };
      EXPECT_TRUE(digestOf(before, table.name).sameRows(digestOf(after, name))) << "the rows differ";
    }
  }
}

// A catalog without a readable row in a file holding no other table definition:
// nothing is left to make a database of, and nothing is written.
TEST_F(DamagedSource, CatalogWithoutARowOrAnotherTableIsRefused) {
  for (const CatalogDamage& c : kRowlessCatalogs) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.fixture);
    std::string source = damaged(c.fixture, [&](Bytes& b, const Format& f) {
      c.damage(b, f);
      for (uint32_t n = 3; n < b.size() / f.pageSize; ++n)
        if (pageOf(b, f, n)[0] == kPageTableDefinition) std::fill_n(pageOf(b, f, n), f.pageSize, uint8_t(0));
    });
    const std::set<fs::path> before = files();
    for (int call = 0; call < 2; ++call) {
      try {
        if (call == 0) DBEngine().CheckCompactable(source);
        if (call == 1) DBEngine().CompactDatabase(source, (folder_ / "target.mdb").string());
        ADD_FAILURE() << (call == 0 ? "CheckCompactable" : "CompactDatabase") << " accepted it";
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), kDamaged) << e.description();
        EXPECT_NE(std::string(e.description()).find("catalog"), std::string::npos) << e.description();
      }
      EXPECT_EQ(files(), before) << "a file was written";
    }
  }
}

// CheckCompactable: the refusal CompactDatabase gives, or none.
TEST_F(DamagedSource, CheckCompactableGivesTheCompactionsRefusal) {
  struct Case {
    const char* name;
    std::function<std::string()> source;
    int number;  // 0: accepted
  } cases[] = {
      {"sound file", [&] { return testing::fixture("jet4/testV2000.mdb"); }, 0},
      {"repairable damage",
       [&] {
         return damaged("jet4/compIndexTestV2000.mdb",
                        [](Bytes& b, const Format& f) { std::fill_n(pageOf(b, f, 18), f.pageSize, uint8_t(0)); });
       },
       0},
      {"missing file", [&] { return (folder_ / "absent.mdb").string(); }, kFileNotFound},
      {"zero-byte file", [&] { return damaged("jet4/testV2000.mdb", [](Bytes& b, const Format&) { b.clear(); }); },
       kUnrecognizedFormat},
      {"password", [&] {
         return damaged("jet3/testV1997.mdb", [](Bytes& b, const Format&) { b[kHeaderPassword] ^= 'A'; });
       },
       kNotValidPassword},
      {"catalog without a row or another table", [&] {
         return damaged("jet3/testV1997.mdb", [](Bytes& b, const Format& f) {
           for (uint32_t n = 3; n < b.size() / f.pageSize; ++n)
             if (pageOf(b, f, n)[0] == kPageTableDefinition) std::fill_n(pageOf(b, f, n), f.pageSize, uint8_t(0));
           std::copy_n(pageOf(b, f, 17), f.pageSize, pageOf(b, f, 18));
         });
       },
       kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = c.source();
    const std::set<fs::path> before = files();
    int number = 0;
    try {
      DBEngine().CheckCompactable(source);
    } catch (const Error& e) {
      number = e.number();
    }
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(files(), before) << "a file was written";
    if (c.number == 0) continue;
    int compactNumber = 0;
    try {
      DBEngine().CompactDatabase(source, (folder_ / "target.mdb").string());
    } catch (const Error& e) {
      compactNumber = e.number();
    }
    EXPECT_EQ(compactNumber, c.number);
  }
}

}  // namespace
}  // namespace jet
