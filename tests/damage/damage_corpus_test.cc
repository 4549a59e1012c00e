// The compaction on damaged copies of every fixture: each kind of damage at a few
// seeded places. A case either ends in a numbered refusal (only where the catalog is
// gone) or gives a copy that passes the strict check and holds
//   - only rows of the undamaged file (long values may be null, nothing else differs);
//   - every row whose bytes the damage did not touch (long-value damage touches no
//     row: the row stays, its value becomes null);
//   - a loss in the report and a row in MSysCompactErrors for everything it lacks;
// and jettool compact's exit code says whether anything was lost. The outside readers
// read a sample of such copies (tests/readers/check_damaged_copies.mjs).
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/error.h"
#include "jet/write/id_remap.h"
#include "jet/test_files.h"
#include "jet/value_text.h"
#include "tests/damage/make_damage.h"

namespace {

namespace fs = std::filesystem;
using damage::DamagedCopy;
using damage::Kind;
using jet::CompactLoss;
using jet::Database;
using jet::Table;

constexpr uint32_t kSeeds = 3;
constexpr uint8_t kUserTable = 0x4E;
const char kErrorsTable[] = "MSysCompactErrors";
const char kRecoveredPrefix[] = "Recovered table ";
const char kNoObject[] = "no object";

bool damagesLongValue(Kind k) {
  return k == Kind::kLongValueCut || k == Kind::kLongValueLoop || k == Kind::kLongValueWrongPage ||
         k == Kind::kLongValueShort;
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The totals the run prints, so they can be quoted.
struct Figures {
  // Rows count user tables only; a refusal keeps none of its case's rows.
  uint64_t cases = 0, refusals = 0, rowsOriginal = 0, rowsKept = 0, rowsLost = 0, rowsBound = 0, nulled = 0;
  uint64_t rowsRefused = 0;
  uint64_t lossesReported = 0;
  std::map<std::string, uint64_t> refusedBy;  // kind -> refusals
};

Figures& figures() {
  static Figures f;
  return f;
}

// A row as text, one entry per column name, so that rows of two files compare
// whatever order their columns are stored in.
using RowText = std::map<std::string, std::string>;

// Object ids differ between a database and its copy by design: each id is named by
// the object it stands for. A table kept under its recovered name stands for the
// original's object with the id that name gives.
class ObjectNames {
 public:
  ObjectNames(const Database& db, const Database* original) {
    std::map<int32_t, std::string> originalNames;
    if (original)
      for (const jet::CatalogEntry& e : original->catalog()) originalNames[e.id] = e.name;
    std::map<int32_t, std::string> names;
    for (const jet::CatalogEntry& e : db.catalog()) {
      names[e.id] = e.name;
      if (e.name.rfind(kRecoveredPrefix, 0) != 0) continue;
      auto it = originalNames.find(int32_t(std::stoul(e.name.substr(sizeof kRecoveredPrefix - 1))));
      if (it != originalNames.end()) names[e.id] = it->second;
    }
    for (const jet::CatalogEntry& e : db.catalog()) {
      auto parent = names.find(e.parentId);
      names_[e.id] = names[e.id] + " type " + std::to_string(e.type) + " in " +
                     (parent == names.end() ? std::to_string(e.parentId) : parent->second);
    }
  }

  std::string of(const jet::Value& v) const {
    if (v.null || v.bytes.size() != 4) return "null";
    const int32_t id = int32_t(jet::getU32(v.bytes.data()));
    auto it = names_.find(id);
    if (it != names_.end()) return it->second;
    return uint32_t(id) < jet::kFirstFixedId ? kNoObject : "id " + std::to_string(id);
  }

  // `name` (as of() gives it for another database) names an object this one lacks.
  bool lost(const std::string& name) const {
    if (name == kNoObject || name.rfind("id ", 0) == 0) return false;
    for (const auto& [id, mine] : names_)
      if (mine == name) return false;
    return true;
  }

 private:
  std::map<int32_t, std::string> names_;
};

RowText rowText(const Database& db, const Table& t, const jet::Row& r, const ObjectNames& names) {
  RowText text;
  const std::vector<size_t> ids = jet::objectIdColumns(t);
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const bool id = std::find(ids.begin(), ids.end(), i) != ids.end();
    text[t.columns[i].name] = id ? names.of(r.values[i]) : jet::valueJson(db.header().version, t.columns[i], r.values[i]);
  }
  return text;
}

// The copy's row equals the original's, except for long values that are null in the
// copy (counted in `nulled`) and ids of objects the copy lost, which name no object.
bool sameRow(const Table& original, const RowText& a, const RowText& copy, const ObjectNames& copyNames,
             uint64_t& nulled) {
  if (a.size() != copy.size()) return false;
  uint64_t n = 0;
  for (const jet::Column& c : original.columns) {
    auto it = copy.find(c.name);
    if (it == copy.end()) return false;
    const std::string& want = a.at(c.name);
    if (it->second == want) continue;
    // A page-sized id of a lost table becomes no object; a fixed one (a container
    // or document Access keeps) stays as it was, naming nothing in the copy.
    if ((it->second == kNoObject || it->second.rfind("id ", 0) == 0) && copyNames.lost(want)) continue;
    if (!c.longValue() || it->second != "null") return false;
    ++n;
  }
  nulled = n;
  return true;
}

// The copy's table holding `original`'s rows: the same name, or the name given to a
// table whose catalog row was lost (it names the definition page).
const Table* copyOf(const Database& copy, const Table& original) {
  if (const Table* t = copy.tableNamed(original.name)) return t;
  return copy.tableNamed(kRecoveredPrefix + std::to_string(original.tdefPage));
}

class Case {
 public:
  Case(const std::vector<uint8_t>& pristine, const Database& original, const DamagedCopy& damaged,
       const fs::path& folder)
      : pristine_(pristine), original_(original), damaged_(damaged), folder_(folder) {}

  // Compacts the damaged file and checks the outcome; returns the copy's path on
  // success, empty on refusal.
  fs::path run() {
    source_ = folder_ / "damaged.mdb";
    target_ = folder_ / "repaired.mdb";
    fs::remove(target_);
    fs::remove(folder_ / "damaged.ldb");
    writeFile(source_, damaged_.bytes);
    if (damaged_.staleLockFile) writeFile(folder_ / "damaged.ldb", damage::staleLockRecord());
    figures().cases++;
    for (const Table& t : original_.tables())
      if (t.tableType == kUserTable) userRows_ += t.rowCount();
    figures().rowsOriginal += userRows_;
    // The check made before any work refuses exactly what the compaction refuses.
    std::optional<int> checked;
    try {
      jet::DBEngine().CheckCompactable(source_.string());
    } catch (const jet::Error& e) {
      checked = e.number();
    }
    try {
      report_ = jet::DBEngine().CompactDatabase(source_.string(), target_.string());
    } catch (const jet::Error& e) {
      EXPECT_EQ(checked, std::optional<int>(e.number())) << "CheckCompactable did not refuse: " << e.what();
      refused(e);
      return {};
    }
    EXPECT_EQ(checked, std::nullopt) << "CheckCompactable refused what the compaction repaired";
    checkCopy();
    return target_;
  }

  // jettool compact's exit code: 1 when rows were dropped or values nulled, 0 when the
  // copy holds everything, 3 on refusal.
  void checkExitCode(const std::string& jettool) {
    const fs::path second = folder_ / "by-jettool.mdb";
    fs::remove(second);
    const std::string command = "'" + jettool + "' compact '" + source_.string() + "' '" + second.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    int expected = 3;
    if (!refusedNumber_) {
      expected = 0;
      for (const CompactLoss& l : report_.losses)
        if (l.kind != CompactLoss::Kind::kStructureRebuilt) expected = 1;
    }
    EXPECT_EQ(WEXITSTATUS(status), expected) << command;
  }

 private:
  void refused(const jet::Error& e) {
    refusedNumber_ = e.number();
    figures().refusals++;
    figures().rowsRefused += userRows_;
    figures().refusedBy[damage::kindName(damaged_.kind)]++;
    EXPECT_TRUE(damaged_.catalogLost) << "refused a file whose catalog survives: error " << e.number() << ": "
                                      << e.description();
    EXPECT_EQ(e.number(), jet::kDamaged) << e.description();
    EXPECT_FALSE(fs::exists(target_));
  }

  void checkCopy() {
    const Database copy = Database::open(target_.string());
    const std::vector<std::string> problems = jet::checkDatabase(copy, true);
    EXPECT_TRUE(problems.empty()) << problems.front();
    uint64_t dropped = 0, nulled = 0;
    for (const Table& t : original_.tables()) {
      if (t.tableType != kUserTable) continue;
      compareTable(copy, t, dropped, nulled);
    }
    for (const Table& t : copy.tables()) {
      if (t.tableType != kUserTable || t.name.rfind(kRecoveredPrefix, 0) != 0) continue;
      const uint32_t page = uint32_t(std::stoul(t.name.substr(sizeof kRecoveredPrefix - 1)));
      bool known = false;
      for (const Table& o : original_.tables()) known |= o.tdefPage == page && o.tableType == kUserTable;
      EXPECT_TRUE(known) << t.name << " names no table of the original";
    }
    checkLossesListed(copy, dropped, nulled);
  }

  // Adds the rows (and the table, when it is missing) the copy lost to `dropped`.
  void compareTable(const Database& copy, const Table& original, uint64_t& dropped, uint64_t& nulledTotal) {
    SCOPED_TRACE("table " + original.name);
    const Table* kept = copyOf(copy, original);
    const ObjectNames originalNames(original_, nullptr), copyNames(copy, &original_);
    // Remaining original rows, as text, and whether the damage left their bytes alone.
    std::vector<std::pair<RowText, bool>> left;
    auto damaged = [&](uint32_t page) { return std::binary_search(damaged_.pages.begin(), damaged_.pages.end(), page); };
    // A row needs its table's definition as much as its own bytes.
    const bool definitionIntact = std::none_of(original.tdefPages.begin(), original.tdefPages.end(), damaged);
    for (const jet::Row& r : original_.allRows(original)) {
      bool intact = definitionIntact;
      if (!damagesLongValue(damaged_.kind)) {
        for (uint32_t p : damage::pagesOfRow(pristine_, original_, r)) intact &= !damaged(p);
      }
      left.emplace_back(rowText(original_, original, r, originalNames), intact);
    }
    uint64_t nulled = 0, matched = 0;
    if (kept) {
      for (const jet::Row& r : copy.allRows(*kept)) {
        const RowText text = rowText(copy, *kept, r, copyNames);
        auto found = std::find_if(left.begin(), left.end(), [&](const auto& o) {
          uint64_t n = 0;
          if (!sameRow(original, o.first, text, copyNames, n)) return false;
          nulled += n;
          return true;
        });
        if (found == left.end()) {
          ADD_FAILURE() << "row not in the original: " << describe(text);
          continue;
        }
        ++matched;
        left.erase(found);
      }
    }
    uint64_t bound = 0;
    for (const auto& [text, intact] : left) {
      if (intact) ADD_FAILURE() << "intact row lost: " << describe(text);
      else ++bound;
    }
    const std::string name = kept ? kept->name : original.name;
    const uint64_t lost = left.size();
    // A table missing from the copy is a loss even when it held no rows.
    if (lost || !kept) {
      EXPECT_GE(count(name, CompactLoss::Kind::kRowDropped), 1u)
          << lost << " rows lost, none reported" << (kept ? "" : " (the table is missing from the copy)");
    }
    EXPECT_GE(count(name, CompactLoss::Kind::kValueNulled), nulled) << "nulled values unreported";
    figures().rowsKept += matched;
    figures().rowsLost += lost;
    figures().rowsBound += bound;
    figures().nulled += nulled;
    dropped += lost + (kept ? 0 : 1);
    nulledTotal += nulled;
  }

  size_t count(const std::string& table, CompactLoss::Kind kind) const {
    return size_t(std::count_if(report_.losses.begin(), report_.losses.end(),
                                [&](const CompactLoss& l) { return l.kind == kind && l.table == table; }));
  }

  // The report and MSysCompactErrors list the same losses, one row each; both are
  // empty when nothing was lost. The user tables' losses are reported exactly when
  // their rows or values were lost (system tables, whose ids the copy renumbers, are
  // not compared row by row).
  void checkLossesListed(const Database& copy, uint64_t dropped, uint64_t nulled) {
    figures().lossesReported += report_.losses.size();
    std::set<std::string> userTables;
    for (const Database* db : {&original_, &copy})
      for (const Table& t : db->tables())
        if (t.tableType == kUserTable) userTables.insert(t.name);
    const bool lossReported = std::count_if(report_.losses.begin(), report_.losses.end(), [&](const CompactLoss& l) {
      return l.kind != CompactLoss::Kind::kStructureRebuilt && userTables.count(l.table);
    }) != 0;
    EXPECT_EQ(lossReported, dropped + nulled > 0) << dropped << " rows or tables lost, " << nulled << " values nulled";
    const Table* errors = copy.tableNamed(kErrorsTable);
    if (report_.losses.empty()) {
      EXPECT_EQ(errors, nullptr) << kErrorsTable << " in a copy that lost nothing";
      return;
    }
    ASSERT_NE(errors, nullptr) << "no " << kErrorsTable << " for " << report_.losses.size() << " losses";
    ASSERT_EQ(errors->rowCount(), report_.losses.size());
    std::multiset<std::string> listed;
    const ObjectNames names(copy, nullptr);
    for (const jet::Row& r : copy.allRows(*errors)) {
      std::set<std::string> values;
      for (const auto& [column, value] : rowText(copy, *errors, r, names)) values.insert(value);
      auto holds = [&](const std::string& text) {
        return values.count(jet::jsonString(text)) || (text.empty() && values.count("null"));
      };
      for (const CompactLoss& l : report_.losses) {
        if (holds(l.table) && holds(l.location) && values.count(std::to_string(l.number)))
          listed.insert(l.table + "|" + l.location);
      }
    }
    for (const CompactLoss& l : report_.losses)
      EXPECT_TRUE(listed.count(l.table + "|" + l.location)) << "not in " << kErrorsTable << ": " << l.table << " "
                                                             << l.location;
  }

  static std::string describe(const RowText& text) {
    std::string s;
    for (const auto& [column, value] : text) s += column + "=" + value.substr(0, 40) + " ";
    return s;
  }

  const std::vector<uint8_t>& pristine_;
  const Database& original_;
  const DamagedCopy& damaged_;
  fs::path folder_;
  fs::path source_, target_;
  jet::CompactReport report_;
  std::optional<int> refusedNumber_;
  uint64_t userRows_ = 0;
};

class DamageCorpus : public ::testing::TestWithParam<std::string> {
 public:
  static void TearDownTestSuite() {
    const Figures& f = figures();
    std::printf("damage corpus: %llu cases, %llu refused; rows: %llu in the originals; in the copies %llu kept, "
                "%llu lost (%llu of them on damaged pages), %llu long values nulled; %llu in refused files; "
                "%llu losses reported\n",
                (unsigned long long)f.cases, (unsigned long long)f.refusals, (unsigned long long)f.rowsOriginal,
                (unsigned long long)f.rowsKept, (unsigned long long)f.rowsLost, (unsigned long long)f.rowsBound,
                (unsigned long long)f.nulled, (unsigned long long)f.rowsRefused, (unsigned long long)f.lossesReported);
    for (const auto& [kind, n] : f.refusedBy) std::printf("  refused: %s %llu\n", kind.c_str(), (unsigned long long)n);
  }
};

// A folder of this run's own: runs from other checkouts may go on at the same time.
fs::path scratchFolder(const std::string& name) {
  return fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
}

TEST_P(DamageCorpus, EveryDamageIsRepairedOrRefusedAndEveryLossListed) {
  SKIP_WITHOUT_FIXTURES();
  const std::string fixture = GetParam();
  const std::vector<uint8_t> pristine = jet::testing::readBytes(fixture);
  const Database original = Database::open(jet::testing::memoryFile(pristine, fixture));
  const fs::path folder = scratchFolder("damage-corpus-" + jet::testing::fixtureTestName(fixture));
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (Kind kind : damage::allKinds()) {
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
      const std::optional<DamagedCopy> damaged = damage::makeDamage(pristine, original, kind, seed);
      if (!damaged) continue;
      SCOPED_TRACE(std::string(damage::kindName(kind)) + " seed " + std::to_string(seed) + ": " + damaged->what);
      Case c(pristine, original, *damaged, folder);
      c.run();
      if (seed == 1) c.checkExitCode(PELLORIN_JETTOOL);
    }
  }
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamageCorpus, ::testing::ValuesIn(jet::testing::fixtureFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return jet::testing::fixtureTestName(info.param);
                         });

// Damage the engine once hid: the copy said nothing of what it lacked. Each case is
// held to the corpus's rules (a refusal only where the catalog is gone), and where
// a copy is written, to the rows it must keep.
struct Regression {
  const char* name;
  const char* fixture;
  uint32_t page;                        // the page damaged
  void (*damage)(uint8_t* page, const uint8_t* file, size_t pageSize);
  bool catalogLost;
  const char* table;                    // a table the copy must hold ...
  size_t rows;                          // ... with this many rows
};

const Regression kRegressions[] = {
    // Page 18 is one of Table1's data pages, holding 151 of its 512 rows.
    {"zeroed data page", "jet4/compIndexTestV2000.mdb", 18,
     [](uint8_t* page, const uint8_t*, size_t size) { std::fill(page, page + size, 0); }, false, "Table1", 361},
    // Page 18 is MSysObjects' only data page, page 17 an index page.
    {"index page over the catalog's data page", "jet3/testV1997.mdb", 18,
     [](uint8_t* page, const uint8_t* file, size_t size) { std::copy(file + 17 * size, file + 18 * size, page); }, true,
     nullptr, 0},
    {"catalog data page of another type", "jet3/testV1997.mdb", 18,
     [](uint8_t* page, const uint8_t*, size_t) { page[0] = jet::kPageTableDefinition; }, true, nullptr, 0},
    {"catalog data page of another owner", "jet3/testV1997.mdb", 18,
     [](uint8_t* page, const uint8_t*, size_t) { jet::putU32(page + 4, 9); }, true, nullptr, 0},
};

TEST(DamageCorpusRegression, NothingTheReaderCannotReadGoesUnreported) {
  SKIP_WITHOUT_FIXTURES();
  for (const Regression& r : kRegressions) {
    SCOPED_TRACE(r.name);
    const std::string fixture = jet::testing::fixture(r.fixture);
    const std::vector<uint8_t> bytes = jet::testing::readBytes(fixture);
    const Database original = Database::open(jet::testing::memoryFile(bytes, fixture));
    const size_t pageSize = original.format().pageSize;
    DamagedCopy damaged;
    damaged.bytes = bytes;
    r.damage(damaged.bytes.data() + r.page * pageSize, bytes.data(), pageSize);
    damaged.pages = {r.page};
    damaged.kind = r.catalogLost ? Kind::kLostCatalogPage : Kind::kZeroedDataPage;
    damaged.catalogLost = r.catalogLost;
    const fs::path folder = scratchFolder("damage-corpus-regression");
    fs::create_directories(folder);
    Case c(bytes, original, damaged, folder);
    const fs::path repaired = c.run();
    c.checkExitCode(PELLORIN_JETTOOL);
    if (r.table) {
      ASSERT_FALSE(repaired.empty());
      const Database copy = Database::open(repaired.string());
      ASSERT_NE(copy.tableNamed(r.table), nullptr);
      EXPECT_EQ(copy.tableNamed(r.table)->rowCount(), r.rows);
    }
    fs::remove_all(folder);
  }
}

}  // namespace
