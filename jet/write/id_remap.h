// A table's object id is the page of its definition, so placing definitions on new
// pages renumbers tables. IdRemap carries the old page -> new page mapping and applies
// it everywhere an id or a definition page is stored: the catalog's Id and ParentId,
// the access entries' ObjectId, the navigation-pane tables Access 2007 adds, and the
// other table's page in foreign-key index descriptors. Ids that are not table pages
// (containers, queries, relationships: 0x0F000000.., 0x10000000, 0x8000xxxx) are kept.
// A page-sized id that names no table of the source is a leftover reference to a
// deleted table. It is kept, unless the copy has a table at that page: then it
// becomes 0, which names no object in any database, so that it never comes to
// name a table it did not name before.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "jet/database.h"

namespace jet {

// Ids from here up (containers, MSysDb, synthetic ids read as unsigned) are never
// definition pages.
inline constexpr uint32_t kFirstFixedId = 0x0F000000;
inline constexpr uint32_t kNoObject = 0;

class IdRemap {
 public:
  void add(uint32_t sourcePage, uint32_t targetPage) {
    pages_[sourcePage] = targetPage;
    targets_.insert(targetPage);
  }

  // The target page of the table defined at `sourcePage`; kNoObject for another
  // value that is a table page of the copy; any other value unchanged.
  uint32_t page(uint32_t sourcePage) const;

  // Rewrites the object-id columns of `row` in place; `idColumns` are those of its
  // table (objectIdColumns).
  void rewriteRow(const std::vector<size_t>& idColumns, Row& row) const;

 private:
  std::map<uint32_t, uint32_t> pages_;
  std::set<uint32_t> targets_;
};

// Positions in table.columns of the LONG columns that hold object ids.
std::vector<size_t> objectIdColumns(const Table& table);

}  // namespace jet
