// CompactDatabase on damaged sources: a repairable source gives a sound copy and a
// report listing every loss; a source whose catalog cannot be read is refused, never
// turned into an empty database; CheckCompactable refuses exactly what
// CompactDatabase refuses, writing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "jet/check.h"
#include "jet/coding.h"
#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/error.h"
#include "jet/format.h"
#include "jet/test_files.h"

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

  std::set<fs::path> files() const {
    std::set<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder_)) out.insert(e.path());
    return out;
  }

  fs::path folder_;
};

uint8_t* pageOf(Bytes& b, const Format& f, uint32_t n) { return b.data() + size_t(n) * f.pageSize; }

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
  EXPECT_EQ(copy.tableNamed("Table1")->rows.size(), 512u - 151u);
  std::vector<std::string> problems = checkDatabase(copy, true);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

struct RefusalCase {
  const char* name;
  const char* fixture;
  std::function<void(Bytes&, const Format&)> damage;
};

// MSysObjects keeps its rows on one data page in these files.
const RefusalCase kUnreadableCatalogs[] = {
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
};

TEST_F(DamagedSource, UnreadableCatalogIsRefusedNeverAnEmptyCopy) {
  for (const RefusalCase& c : kUnreadableCatalogs) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.fixture);
    std::string source = damaged(c.fixture, c.damage);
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
      {"unreadable catalog", [&] {
         return damaged("jet3/testV1997.mdb",
                        [](Bytes& b, const Format& f) { std::copy_n(pageOf(b, f, 17), f.pageSize, pageOf(b, f, 18)); });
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
