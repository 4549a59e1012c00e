// Damaged databases the reader salvages, made from real files in memory: each case
// damages one structure, and the database still opens, records the loss it caused
// (kind and cause), keeps every row whose bytes were intact and invents none: every
// row read equals a row of the undamaged file, but for long values read as NULL.
// Every case runs on a Jet 3 and a Jet 4 file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "jet/format/coding.h"
#include "jet/database.h"
#include "jet/error.h"
#include "jet/test_files.h"
#include "jet/check/verify.h"

namespace jet {
namespace {

using Bytes = std::vector<uint8_t>;
using Kind = CompactLoss::Kind;

constexpr const char* kUserTable = "Table1";

// Where the structures of the pristine file are, found by reading it first.
struct Layout {
  const Format* format;
  uint32_t pageCount;
  uint32_t catalogIndexRoot;  // root of MSysObjects' first index
  uint32_t userPage;          // the data page of Table1 holding the most rows
  size_t userPageRows;        // live rows on it
  RowPointer userOwnedMap;
  uint32_t userIndexRoot;
  uint32_t userTdef;
  uint32_t longValuePage;     // a page holding long values of MSysObjects
  uint8_t* page(Bytes& b, uint32_t n) const { return b.data() + size_t(n) * format->pageSize; }
};

Layout layoutOf(const Database& db) {
  const Table& objects = db.tables().front();
  const Table& user = *db.tableNamed(kUserTable);
  std::map<uint32_t, size_t> rowsPerPage;
  for (const Row& row : db.allRows(user)) ++rowsPerPage[row.id.page];
  auto most = std::max_element(rowsPerPage.begin(), rowsPerPage.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  uint32_t lvPage = 0;
  for (const LongValueColumn& lv : objects.longValueColumns)
    if (!lv.valuePages.empty()) lvPage = lv.valuePages.front();
  return Layout{&db.format(), db.pageCount(), objects.realIndexes.at(0).rootPage, most->first, most->second,
                user.ownedMap, user.realIndexes.at(0).rootPage, user.tdefPage, lvPage};
}

struct RepairCase {
  const char* name;
  std::function<void(Bytes&, const Layout&)> damage;
  Kind kind;                // a loss of this kind is recorded
  const char* says;         // part of its description
  bool losesUserPageRows;   // the rows of Layout::userPage may go, no others
};

void zero(uint8_t* p, size_t n) { std::memset(p, 0, n); }

// Changes the name the catalog's own row gives it (stored as bytes in Jet 3 and, in
// Jet 4, compressed to bytes or as UCS-2), on a data page of the catalog.
void renameCatalogRow(Bytes& b, const Layout& l) {
  const std::string ascii = "MSysObjects";
  std::string wide;
  for (char c : ascii) wide += std::string{c, '\0'};
  for (uint32_t n = 3; n < l.pageCount; ++n) {
    uint8_t* p = l.page(b, n);
    if (p[0] != kPageData || getU32(p + l.format->dataOwner) != 2) continue;
    for (const std::string& name : {ascii, wide}) {
      uint8_t* at = std::search(p, p + l.format->pageSize, name.begin(), name.end());
      if (at == p + l.format->pageSize) continue;
      at[4 * (name.size() / ascii.size())] = 'X';  // the 'O'
      return;
    }
  }
  ADD_FAILURE() << "no catalog row names the catalog";
}

// Where the first two entries of an index page end, from its entry mask (0 for an
// entry it lacks).
std::pair<uint32_t, uint32_t> firstEntryEnds(const uint8_t* page, const Format& f) {
  std::vector<uint32_t> ends;
  for (uint32_t i = 0; i < f.indexMaskSize && ends.size() < 2; ++i)
    for (uint32_t bit = 0; bit < 8 && ends.size() < 2; ++bit)
      if (page[f.indexMask + i] & (1u << bit)) ends.push_back(f.indexEntryStart + 8 * i + bit);
  ends.resize(2, 0);
  return {ends[0], ends[1]};
}

// The second entry of the first leaf of Table1's index takes the first's row
// pointer, the last four bytes of a leaf's entry (a node's entry ends in its
// child's page number, big-endian).
void pointSecondEntryAtFirstsRow(Bytes& b, const Layout& l) {
  uint8_t* leaf = l.page(b, l.userIndexRoot);
  while (leaf[0] == kPageIndexNode) leaf = l.page(b, getBE32(leaf + firstEntryEnds(leaf, *l.format).first - 4));
  const auto [first, second] = firstEntryEnds(leaf, *l.format);
  if (second == 0) return ADD_FAILURE() << "the first leaf of Table1's index holds fewer than two entries";
  std::memcpy(leaf + second - 4, leaf + first - 4, 4);
}

const RepairCase kCases[] = {
    {"zeroed data page", [](Bytes& b, const Layout& l) { zero(l.page(b, l.userPage), l.format->pageSize); },
     Kind::kRowDropped, "cannot be read", true},
    {"data page type changed", [](Bytes& b, const Layout& l) { l.page(b, l.userPage)[0] = kPageIndexLeaf; },
     Kind::kRowDropped, "type 4", true},
    {"data page owner changed",
     [](Bytes& b, const Layout& l) { putU32(l.page(b, l.userPage) + l.format->dataOwner, l.userTdef + 1); },
     Kind::kRowDropped, "as its owner", true},
    {"torn data page",
     [](Bytes& b, const Layout& l) {
       const uint32_t half = l.format->pageSize / 2;
       zero(l.page(b, l.userPage) + half, half);
     },
     Kind::kRowDropped, "could not be read", true},
    {"overlapping row offsets",
     [](Bytes& b, const Layout& l) {
       uint8_t* p = l.page(b, l.userPage);
       uint16_t first = getU16(p + l.format->dataRowTable);
       putU16(p + l.format->dataRowTable + 2, uint16_t(first + 4));
     },
     Kind::kRowDropped, "could not be read", true},
    {"row offset outside the page",
     [](Bytes& b, const Layout& l) { putU16(l.page(b, l.userPage) + l.format->dataRowTable + 2, 0x1FFF); },
     Kind::kRowDropped, "outside the page", true},
    {"cut within the last page", [](Bytes& b, const Layout&) { b.resize(b.size() - 100); },
     Kind::kStructureRebuilt, "whole pages", false},
    {"owned map outside the file",
     [](Bytes& b, const Layout& l) { putRowPointer(l.page(b, 2) + l.format->tdefOwnedMap, RowPointer{0xFFFFFF, 0}); },
     Kind::kStructureRebuilt, "beyond the end of the file", false},
    {"owned map of unknown type",
     [](Bytes& b, const Layout& l) {
       uint8_t* p = l.page(b, l.userOwnedMap.page);
       p[getU16(p + l.format->dataRowTable + 2 * l.userOwnedMap.row) & kRowOffsetMask] = 7;
     },
     Kind::kStructureRebuilt, "unknown type", false},
    {"global usage map missing",
     [](Bytes& b, const Layout& l) { putU16(l.page(b, 1) + l.format->dataRowCount, 0); }, Kind::kStructureRebuilt,
     "global usage map", false},
    {"index tree loops",
     [](Bytes& b, const Layout& l) {
       uint8_t* root = l.page(b, l.catalogIndexRoot);
       root[0] = kPageIndexNode;
       std::fill(root + l.format->indexMask, root + l.format->indexMask + l.format->indexMaskSize, 0);
       putU32(root + l.format->indexTail, l.catalogIndexRoot);
     },
     Kind::kStructureRebuilt, "loops", false},
    {"zeroed index page", [](Bytes& b, const Layout& l) { zero(l.page(b, l.userIndexRoot), l.format->pageSize); },
     Kind::kStructureRebuilt, "index", false},
    // As many entries as rows, each naming a row that was read, yet one row twice
    // and another not at all.
    {"index entry naming another entry's row", pointSecondEntryAtFirstsRow, Kind::kStructureRebuilt,
     "does not agree", false},
    {"zeroed long-value page",
     [](Bytes& b, const Layout& l) { zero(l.page(b, l.longValuePage), l.format->pageSize); }, Kind::kValueNulled,
     "no long-value page", false},
    {"catalog's own row renamed", renameCatalogRow, Kind::kStructureRebuilt, "named MSysObjects again", false},
    {"variable-column count corrupted upward",
     [](Bytes& b, const Layout& l) { l.page(b, l.userTdef)[l.format->tdefNumVar + 1] = 0xED; },
     Kind::kStructureRebuilt, "variable-column count", false},
};

// A row as text, long-value columns left out (they may be read as NULL).
std::string fixedPart(const Table& t, const Row& row) {
  std::string s;
  for (size_t c = 0; c < t.columns.size(); ++c) {
    if (t.columns[c].longValue()) continue;
    const Value& v = row.values[c];
    s += v.null ? "N" : "V" + std::string(v.bytes.begin(), v.bytes.end());
    s += '|';
  }
  return s;
}

// Rows of `damaged` not found in `pristine` (each pristine row matches once); a
// long value may be NULL where the pristine row has one.
size_t inventedRows(const Database& pristineDb, const Table& pristine, const Database& damagedDb, const Table& damaged) {
  std::multimap<std::string, const Row*> rows;
  const std::vector<Row> pristineRows = pristineDb.allRows(pristine);
  for (const Row& r : pristineRows) rows.emplace(fixedPart(pristine, r), &r);
  size_t invented = 0;
  for (const Row& r : damagedDb.allRows(damaged)) {
    auto range = rows.equal_range(fixedPart(damaged, r));
    auto match = std::find_if(range.first, range.second, [&](const auto& candidate) {
      for (size_t c = 0; c < damaged.columns.size(); ++c) {
        const Value& v = r.values[c];
        if (damaged.columns[c].longValue() && !v.null && v.bytes != candidate.second->values[c].bytes) return false;
      }
      return true;
    });
    if (match == range.second) {
      ++invented;
    } else {
      rows.erase(match);
    }
  }
  return invented;
}

size_t lossesOf(const Database& db, const std::string& table, Kind kind) {
  return size_t(std::count_if(db.losses().begin(), db.losses().end(),
                              [&](const CompactLoss& l) { return l.table == table && l.kind == kind; }));
}

std::string lossList(const Database& db) {
  std::string text;
  for (const CompactLoss& l : db.losses()) text += "\n  " + l.table + " " + l.location + ": " + l.description;
  return text;
}

class Repair : public ::testing::TestWithParam<const char*> {};

TEST_P(Repair, EachDamageIsSalvagedAndRecorded) {
  SKIP_WITHOUT_FIXTURES();
  const Bytes pristineBytes = testing::readBytes(testing::fixture(GetParam()));
  const Database pristine = Database::open(testing::memoryFile(pristineBytes));
  ASSERT_TRUE(pristine.losses().empty()) << lossList(pristine);
  const Layout layout = layoutOf(pristine);
  ASSERT_NE(layout.longValuePage, 0u);
  for (const RepairCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = pristineBytes;
    c.damage(bytes, layout);
    std::unique_ptr<Database> damaged;
    try {
      damaged = std::make_unique<Database>(Database::open(testing::memoryFile(bytes)));
    } catch (const Error& e) {
      ADD_FAILURE() << "refused: " << e.description();
      continue;
    }
    const auto& losses = damaged->losses();
    std::map<std::string, uint64_t> sourceRows = countSourceRows(*damaged);
    EXPECT_TRUE(std::any_of(losses.begin(), losses.end(),
                            [&](const CompactLoss& l) {
                              return l.kind == c.kind && l.number == kDamaged &&
                                     l.description.find(c.says) != std::string::npos;
                            }))
        << lossList(*damaged);
    for (const Table& table : pristine.tables()) {
      const Table* read = damaged->tableNamed(table.name);
      ASSERT_NE(read, nullptr) << table.name;
      EXPECT_EQ(inventedRows(pristine, table, *damaged, *read), 0u) << table.name;
      size_t mayLose = c.losesUserPageRows && table.name == kUserTable ? layout.userPageRows : 0;
      EXPECT_GE(read->rowCount() + mayLose, table.rowCount()) << table.name << lossList(*damaged);
      // Every row missing is recorded, one loss per row.
      EXPECT_EQ(read->rowCount() + lossesOf(*damaged, table.name, Kind::kRowDropped), table.rowCount())
          << table.name << lossList(*damaged);
      // The count the verification holds the copy to, made from the pages alone.
      EXPECT_EQ(sourceRows[table.name], read->rowCount()) << table.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, Repair,
                         ::testing::Values("jet3/compIndexTestV1997.mdb", "jet4/compIndexTestV2000.mdb"));

}  // namespace
}  // namespace jet
