/*
 * Gives each page of a database file one kind and collects the contradictions met on the way.
 * Pages start as unreferenced and the free ones are marked; then the header, the global usage map
 * and the structures of each table claim theirs in turn. The first claim on a page holds, and a
 * later one is reported without changing it, except where usage maps share a page. A page still
 * unreferenced at the end was neither claimed nor marked free.
 */
#include "jet/page_accounting.h"

#include <algorithm>

#include "jet/format/coding.h"

namespace jet {
namespace {

constexpr uint32_t kGlobalMapPage = 1;

class Accountant {
 public:
  explicit Accountant(const Database& db) {
    account_.kinds.assign(db.pageCount(), PageKind::kUnreferenced);
    claimed_.assign(db.pageCount(), false);
    for (uint32_t n : db.freePages()) account_.kinds[n] = PageKind::kFree;
  }

  // Records that `owner` uses page n as `kind`; a usage-map page may be shared.
  void claim(uint32_t n, PageKind kind, const std::string& owner) {
    if (n >= claimed_.size()) {
      conflict("page " + std::to_string(n) + " of " + owner + " is beyond the end of the file");
      return;
    }
    if (claimed_[n]) {
      PageKind held = account_.kinds[n];
      // Usage maps are rows, so several may stand on one page. Only a usage-map claim gets this
      // pass: data claimed on a usage-map page is still a conflict.
      if (kind == PageKind::kUsageMap && (held == PageKind::kUsageMap || held == PageKind::kGlobalMap)) return;
      conflict("page " + std::to_string(n) + " is used twice: as " + pageKindName(account_.kinds[n]) +
               " and as " + pageKindName(kind) + " of " + owner);
      return;
    }
    // Reported, yet the claim goes through: the owner's kind replaces the free mark, and a second
    // owner is then told of a double use.
    if (account_.kinds[n] == PageKind::kFree) {
      conflict("page " + std::to_string(n) + " (" + pageKindName(kind) + " of " + owner +
               ") is marked free in the global usage map");
    }
    claimed_[n] = true;
    account_.kinds[n] = kind;
  }

  void claimMap(RowPointer ref, const std::string& owner) {
    // Page 0 is the database header, so a pointer to it means there is no map.
    if (ref.page != 0) claim(ref.page, PageKind::kUsageMap, owner);
  }

  void claimTable(const Table& t) {
    const std::string owner = "table '" + t.name + "'";
    for (uint32_t n : t.tdefPages) claim(n, PageKind::kTableDefinition, owner);
    claimMap(t.ownedMap, owner);
    claimMap(t.freeMap, owner);
    for (uint32_t n : t.bitmapPages) claim(n, PageKind::kUsageBitmap, owner);
    for (uint32_t n : t.dataPages) claim(n, PageKind::kData, owner);
    for (size_t i = 0; i < t.realIndexes.size(); ++i) claimIndex(t, i);
    for (const LongValueColumn& lv : t.longValueColumns) {
      const Column* c = t.columnByNumber(lv.column);
      std::string column = owner + " column '" + (c ? c->name : std::to_string(lv.column)) + "'";
      claimMap(lv.ownedMap, column);
      claimMap(lv.freeMap, column);
      for (uint32_t n : lv.ownedPages) claim(n, PageKind::kLongValue, column);
    }
  }

  // Moves the account out, so nothing may be claimed afterwards.
  PageAccount finish() { return std::move(account_); }

 private:
  void claimIndex(const Table& t, size_t i) {
    const RealIndex& index = t.realIndexes[i];
    const std::string owner = "index " + std::to_string(i) + " of table '" + t.name + "'";
    claimMap(index.usageMap, owner);
    for (uint32_t n : index.pages) {
      // The search needs mapPages ascending; pages is not taken to be sorted, hence the linear
      // search below. With pages {7, 9} and mapPages {7, 8}, page 9 is missing from the map and
      // page 8 from the tree. Page 8 is reported but not claimed.
      if (!std::binary_search(index.mapPages.begin(), index.mapPages.end(), n)) {
        conflict("page " + std::to_string(n) + " of " + owner + " is missing from the index's usage map");
      }
      claim(n, PageKind::kIndex, owner);
    }
    for (uint32_t n : index.mapPages) {
      if (std::find(index.pages.begin(), index.pages.end(), n) == index.pages.end()) {
        conflict("page " + std::to_string(n) + " is listed in the usage map of " + owner + " but not in its tree");
      }
    }
  }

  void conflict(std::string what) { account_.conflicts.push_back(std::move(what)); }

  PageAccount account_;
  // Kept apart from the kinds because a free page has a kind but no owner yet.
  std::vector<bool> claimed_;
};

}  // namespace

const char* pageKindName(PageKind kind) {
  switch (kind) {
    case PageKind::kUnreferenced: return "unreferenced";
    case PageKind::kFree: return "free";
    case PageKind::kDatabase: return "database header";
    case PageKind::kGlobalMap: return "global usage map";
    case PageKind::kTableDefinition: return "table definition";
    case PageKind::kUsageMap: return "usage map";
    case PageKind::kUsageBitmap: return "usage bitmap";
    case PageKind::kData: return "data";
    case PageKind::kIndex: return "index";
    case PageKind::kLongValue: return "long value";
  }
  return "unknown";
}

PageAccount accountPages(const Database& db) {
  Accountant a(db);
  // The fixed pages go first: a table's usage map may then share page 1, while the global map
  // claimed after it would count as a conflict.
  a.claim(0, PageKind::kDatabase, "the database");
  a.claim(kGlobalMapPage, PageKind::kGlobalMap, "the database");
  for (uint32_t n : db.globalBitmapPages()) a.claim(n, PageKind::kUsageBitmap, "the global usage map");
  for (const Table& t : db.tables()) a.claimTable(t);
  return a.finish();
}

}  // namespace jet
