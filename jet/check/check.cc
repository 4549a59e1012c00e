#include "jet/check.h"

#include <algorithm>
#include <memory>
#include <set>

#include "jet/read/catalog.h"
#include "jet/format/coding.h"
#include "jet/read/damage.h"
#include "jet/write/id_remap.h"
#include "jet/format/data_page.h"
#include "jet/check/index_check.h"
#include "jet/check/listed_problems.h"
#include "jet/read/page_census.h"
#include "jet/page_accounting.h"
#include "jet/row_source.h"

namespace jet {
namespace {

// The pages an owner (a table's rows, a column's long values) lists as its data
// pages: each is a data page of that owner, and its free-space field is what its
// rows and row table leave of the page.
void checkDataPages(const Database& db, const std::vector<uint32_t>& pages, uint32_t ownerField,
                    const std::string& owner, std::vector<std::string>& problems) {
  const Format& f = db.format();
  ListedProblems foreign(problems, owner, "pages are listed as its pages, and each belongs to something else");
  ListedProblems miscounted(problems, owner, "pages record the wrong number of free bytes");
  const PageCensus& census = db.census();
  for (uint32_t n : pages) {
    // The census read every page: only a page it found wrong, or could not read the
    // rows of, is read again, for what to say about it.
    const bool known = n < census.types.size() && census.liveRows[n] != PageCensus::kUnreadableRows;
    if (known && census.types[n] == kPageData && census.dataOwner[n] == ownerField && census.freeSpaceRight[n])
      continue;
    std::vector<uint8_t> page = db.page(n);
    if (page[0] != kPageData || dataPageOwner(f, page) != ownerField) {
      foreign.add([&] { return "page " + std::to_string(n) + " is listed as its page but belongs to something else"; });
      continue;
    }
    const uint32_t free = dataPageFreeBytes(f, dataPageRows(f, page, n, db.path()));
    uint32_t recorded = getU16(&page[f.dataFreeSpace]);
    if (recorded != free) {
      miscounted.add([&] {
        return "page " + std::to_string(n) + " records " + std::to_string(recorded) + " free bytes but has " +
               std::to_string(free);
      });
    }
  }
  foreign.finish();
  miscounted.finish();
}

void checkDataPages(const Database& db, const Table& t, std::vector<std::string>& problems) {
  checkDataPages(db, t.dataPages, t.tdefPage, "table '" + t.name + "'", problems);
  for (const LongValueColumn& lv : t.longValueColumns) {
    checkDataPages(db, lv.ownedPages, kLvalOwner, "table '" + t.name + "' long values of column " + std::to_string(lv.column),
                   problems);
  }
}

// The field at offset 2 of each definition page: "VC" in Jet 3; in Jet 4 the bytes
// the page leaves unused, less 8.
void checkDefinitionPages(const Database& db, const Table& t, std::vector<std::string>& problems) {
  const Format& f = db.format();
  constexpr uint32_t kJet3Mark = 0x4356;  // "VC"
  uint64_t left = getU32(&t.definition[f.tdefLength]);
  for (size_t k = 0; k < t.tdefPages.size(); ++k) {
    uint32_t n = t.tdefPages[k];
    uint64_t room = k == 0 ? f.pageSize : f.pageSize - f.tdefPageHeader;
    uint64_t used = std::min(left, room) + (k == 0 ? 0 : f.tdefPageHeader);
    left -= std::min(left, room);
    uint32_t expected = f.version == Version::kJet3 ? kJet3Mark
                                                      : uint32_t(used + 8 >= f.pageSize ? 0 : f.pageSize - used - 8);
    uint32_t recorded = getU16(&db.page(n)[f.dataFreeSpace]);
    if (recorded != expected) {
      problems.push_back("table '" + t.name + "': definition page " + std::to_string(n) + " records " +
                         std::to_string(recorded) + " at offset 2 instead of " + std::to_string(expected));
    }
  }
}

// Each page of `listed` that `belongs` refuses, one problem per page as `what` words it.
template <typename Belongs, typename What>
void checkListed(const std::vector<uint32_t>& listed, const Belongs& belongs, ListedProblems found, const What& what) {
  for (uint32_t n : listed)
    if (!belongs(n)) found.add([&] { return what(n); });
  found.finish();
}

bool holds(const std::vector<uint32_t>& sorted, uint32_t n) { return std::binary_search(sorted.begin(), sorted.end(), n); }

// An owned map lists the table's data pages; free-space maps list pages that can
// take rows, so only pages the table or column owns.
void checkMaps(const Table& t, std::vector<std::string>& problems) {
  const std::string table = "table '" + t.name + "'";
  checkListed(t.ownedPages, [&](uint32_t n) { return holds(t.dataPages, n); },
              ListedProblems(problems, table, "pages the owned-pages map lists are no data pages of the table"),
              [](uint32_t n) { return "the owned-pages map lists page " + std::to_string(n) + ", which is no data page of the table"; });
  checkListed(t.freeSpacePages, [&](uint32_t n) { return holds(t.ownedPages, n); },
              ListedProblems(problems, table, "pages the free-space map lists are not the table's"),
              [](uint32_t n) { return "the free-space map lists page " + std::to_string(n) + ", which the table does not own"; });
  for (const LongValueColumn& lv : t.longValueColumns) {
    const std::string column = std::to_string(lv.column);
    checkListed(lv.valuePages, [&](uint32_t n) { return holds(lv.ownedPages, n); },
                ListedProblems(problems, table, "pages of column " + column + "'s long values are not in its map"),
                [&](uint32_t n) {
                  return "long values of column " + column + " lie on page " + std::to_string(n) +
                         ", which the column's map does not list";
                });
    checkListed(lv.freePages, [&](uint32_t n) { return holds(lv.ownedPages, n); },
                ListedProblems(problems, table, "pages of column " + column + "'s long-value free-space map are not the column's"),
                [&](uint32_t n) {
                  return "the long-value free-space map of column " + column + " lists page " + std::to_string(n) +
                         ", which the column does not own";
                });
  }
}

void checkPages(const Database& db, bool strict, std::vector<std::string>& problems) {
  PageAccount account = accountPages(db);
  problems.insert(problems.end(), account.conflicts.begin(), account.conflicts.end());
  if (db.globalMapSpan() < db.pageCount()) {
    problems.push_back("the global usage map describes only the first " + std::to_string(db.globalMapSpan()) +
                       " pages; pages from " + std::to_string(db.globalMapSpan()) + " on would be taken for free");
  }
  if (!strict) return;
  ListedProblems free(problems, "", "pages are free inside the file");
  ListedProblems unreferenced(problems, "", "pages are in use but nothing refers to them");
  for (uint32_t n = 0; n < account.kinds.size(); ++n) {
    if (account.kinds[n] == PageKind::kFree) {
      free.add([&] { return "page " + std::to_string(n) + " is free inside the file"; });
    } else if (account.kinds[n] == PageKind::kUnreferenced) {
      unreferenced.add([&] { return "page " + std::to_string(n) + " is in use but nothing refers to it"; });
    }
  }
  free.finish();
  unreferenced.finish();
}

// The catalog names each object once, under a parent that exists (the root, which
// has no row of its own, excepted); each table row has its definition and each
// definition its row; and every object id the engine's own tables hold (catalog,
// access entries) names an object. The navigation-pane tables Access 2007 adds
// keep ids of objects deleted long ago; readers ignore them, so they are not held
// to this.
void checkCatalog(const Database& db, std::vector<std::string>& problems) {
  std::set<int32_t> ids{int32_t(kCatalogRoot)};
  for (const CatalogEntry& e : db.catalog()) {
    if (!ids.insert(e.id).second) problems.push_back("the catalog holds id " + std::to_string(e.id) + " twice");
  }
  std::set<int32_t> tableRows;
  for (const CatalogEntry& e : db.catalog()) {
    if (!ids.count(e.parentId)) {
      problems.push_back("the catalog object '" + e.name + "' (id " + std::to_string(e.id) + ") has the parent id " +
                         std::to_string(e.parentId) + ", which names no object");
    }
    if (e.type == kObjectTable) tableRows.insert(e.id);
  }
  std::set<int32_t> definitions;
  for (const Table& t : db.tables()) {
    definitions.insert(int32_t(t.tdefPage));
    if (!tableRows.count(int32_t(t.tdefPage))) {
      problems.push_back("table '" + t.name + "' (definition page " + std::to_string(t.tdefPage) +
                         ") has no row in the catalog");
    }
  }
  for (int32_t id : tableRows) {
    if (!definitions.count(id)) {
      problems.push_back("the catalog's table row for id " + std::to_string(id) + " has no definition");
    }
  }
  for (const Table& t : db.tables()) {
    if (t.name != "MSysObjects" && t.name != "MSysACEs") continue;
    for (size_t c : objectIdColumns(t)) {
      std::unique_ptr<RowSource> rows = db.rows(t);
      while (const Row* next = rows->next()) {
        const Row& row = *next;
        const Value& v = row.values[c];
        if (v.null || v.bytes.size() != 4) continue;
        int32_t id = int32_t(getU32(v.bytes.data()));
        if (ids.count(id) || uint32_t(id) == kNoObject) continue;
        problems.push_back("table '" + t.name + "' at " + rowName(row.id.page, row.id.row) + ": its " +
                           t.columns[c].name + " " + std::to_string(id) + " names no object of the catalog");
      }
    }
  }
}

std::vector<std::string> checkWith(const Database& db, bool strict, const ScanRowKeys* scanned) {
  std::vector<std::string> problems;
  // What the reader could not take as it was is damage, though it read on.
  for (const CompactLoss& loss : db.losses()) {
    problems.push_back((loss.table.empty() ? std::string() : "table '" + loss.table + "' ") + loss.location + ": " +
                       loss.description);
  }
  const std::vector<std::vector<std::string>> indexProblems = checkIndexes(db, scanned);
  for (size_t k = 0; k < db.tables().size(); ++k) {
    const Table& t = db.tables()[k];
    problems.insert(problems.end(), indexProblems[k].begin(), indexProblems[k].end());
    checkMaps(t, problems);
    checkDataPages(db, t, problems);
    checkDefinitionPages(db, t, problems);
    if (strict && t.numRows != t.rowCount()) {
      problems.push_back("table '" + t.name + "' records " + std::to_string(t.numRows) + " rows but holds " +
                         std::to_string(t.rowCount()));
    }
  }
  checkPages(db, strict, problems);
  if (strict) checkCatalog(db, problems);
  return problems;
}

}  // namespace

std::vector<std::string> checkDatabase(const Database& db, bool strict) { return checkWith(db, strict, nullptr); }

std::vector<std::string> checkDatabase(const Database& db, bool strict, const ScanRowKeys& scanned) {
  return checkWith(db, strict, &scanned);
}

}  // namespace jet
