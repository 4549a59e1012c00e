/*
 * Translates the object ids stored in table rows: columns are picked by table and column name, and
 * each id in them goes through one lookup. Every table must be added before the first lookup,
 * because the result depends on the target pages as well as on the source page.
 */
#include "jet/write/id_remap.h"

#include <cctype>
#include <string>

#include "jet/format/coding.h"

namespace jet {
namespace {

struct IdColumn {
  const char* table;
  const char* column;
};

// Where the samples of every Access generation keep object ids.
constexpr IdColumn kIdColumns[] = {
    {"MSysObjects", "Id"},
    {"MSysObjects", "ParentId"},
    {"MSysACEs", "ObjectId"},
    {"MSysNavPaneGroupToObjects", "ObjectID"},
    {"MSysNavPaneObjectIDs", "Id"},
};

// Jet compares object names without regard to case.
bool sameName(const std::string& a, const char* b) {
  std::string other(b);
  if (a.size() != other.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(other[i]))) return false;
  return true;
}

}  // namespace

uint32_t IdRemap::page(uint32_t sourcePage) const {
  auto it = pages_.find(sourcePage);
  if (it != pages_.end()) return it->second;
  // With only 50 -> 20 added, 50 gives 20, 20 gives kNoObject and 70 stays 70.
  return targets_.count(sourcePage) != 0 ? kNoObject : sourcePage;
}

void IdRemap::rewriteRow(const std::vector<size_t>& idColumns, Row& row) const {
  for (size_t column : idColumns) {
    Value& value = row.values[column];
    // A null has no id to translate, and getU32 and putU32 need exactly these four bytes.
    if (value.null || value.bytes.size() != 4) continue;
    putU32(value.bytes.data(), page(getU32(value.bytes.data())));
  }
}

std::vector<size_t> objectIdColumns(const Table& table) {
  std::vector<size_t> found;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (table.columns[i].type != kTypeLong) continue;
    // The table name must match too, so an Id column of any other table keeps its values.
    for (const IdColumn& id : kIdColumns)
      if (sameName(table.name, id.table) && sameName(table.columns[i].name, id.column)) found.push_back(i);
  }
  return found;
}

}  // namespace jet
