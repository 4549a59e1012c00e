#include "jet/write/compact_errors.h"

#include <algorithm>

#include "jet/read/catalog.h"
#include "jet/format/coding.h"
#include "jet/format/text_codec.h"
#include "jet/read/loss_rows.h"

namespace jet {
namespace {

// The last page a row pointer can name (24 bits), past the end of any source: the
// table's id in the source until the writer gives it its page in the copy, unless
// a damaged catalog holds that id already (synthesizedPage).
constexpr uint32_t kSynthesizedPage = 0xFFFFFF;
constexpr uint8_t kUserTable = 0x4E;

struct ColumnPlan {
  const char* name;
  bool text;
  uint16_t chars;  // text columns
};

// In column-number order.
constexpr ColumnPlan kColumns[] = {
    {"ErrorCode", false, 0},
    {"ErrorDescription", true, kLossDescriptionChars},
    {"ErrorLocation", true, kLossNameChars},
    {"ErrorTable", true, kLossNameChars},
};

const Column& modelColumn(const Table& objects, uint8_t type) {
  for (const Column& c : objects.columns)
    if (c.type == type) return c;
  return objects.columns.front();  // the catalog always has LONG and TEXT columns (readCatalog)
}

// The descriptor of column `number`, from MSysObjects' column of the same type so
// that the type-specific bytes (sort order, code page, flags) are the database's.
Column makeColumn(const Format& f, const Table& objects, const ColumnPlan& plan, uint16_t number, uint16_t varIndex) {
  Column c = modelColumn(objects, plan.text ? kTypeText : kTypeLong);
  c.number = number;
  c.name = plan.name;
  c.varIndex = plan.text ? varIndex : 0;
  c.fixedOffset = 0;
  c.length = plan.text ? uint16_t(f.version == Version::kJet3 ? plan.chars : 2 * plan.chars) : 4;
  uint8_t* d = c.descriptor.data();
  putU16(d + f.columnNumber, c.number);
  putU16(d + f.columnVarIndex, c.varIndex);
  putU16(d + f.columnFixedOffset, c.fixedOffset);
  putU16(d + f.columnLength, c.length);
  return c;
}

// The definition stream: MSysObjects' header with this table's counts, the column
// descriptors and names, no index, an empty long-value list.
std::vector<uint8_t> makeDefinition(const Format& f, const Table& objects, Table& table) {
  std::vector<uint8_t> s(objects.definition.begin(), objects.definition.begin() + f.tdefBlocks);
  putU32(&s[f.tdefNumRows], 0);
  putU32(&s[f.tdefAutoNumber], 0);
  s[f.tdefTableType] = kUserTable;
  putU16(&s[f.tdefMaxCols], table.maxCols);
  putU16(&s[f.tdefNumVar], table.numVar);
  putU16(&s[f.tdefNumCols], uint16_t(table.columns.size()));
  putU32(&s[f.tdefNumIdx], 0);
  putU32(&s[f.tdefNumRealIdx], 0);
  putU32(&s[f.tdefOwnedMap], 0);
  putU32(&s[f.tdefFreeMap], 0);
  for (const Column& c : table.columns) s.insert(s.end(), c.descriptor.begin(), c.descriptor.end());
  for (const Column& c : table.columns) {
    std::vector<uint8_t> name = encodeName(f.version, c.name);
    s.insert(s.end(), name.begin(), name.end());
  }
  size_t end = s.size();
  table.blocks = DefinitionBlocks{f.tdefBlocks, end, end, end};
  s.push_back(uint8_t(0xFF));
  s.push_back(uint8_t(0xFF));
  putU32(&s[f.tdefLength], uint32_t(s.size()));
  return s;
}

// The page the made-up table stands on: past the end of the file, and the id of no
// catalog object, as the copy gives the table's catalog row the id of its page.
uint32_t synthesizedPage(const Database& db) {
  uint32_t page = kSynthesizedPage;
  auto taken = [&](uint32_t n) {
    return db.tableAt(n) != nullptr || std::any_of(db.catalog().begin(), db.catalog().end(),
                                                   [&](const CatalogEntry& e) { return uint32_t(e.id) == n; });
  };
  while (page > db.pageCount() && taken(page)) --page;
  return page;
}

}  // namespace

Table compactErrorsTable(const Database& db, const std::string& name, uint32_t tdefPage) {
  const Format& f = db.format();
  const Table& objects = db.tables().front();
  Table table;
  table.tdefPage = tdefPage;
  table.name = name;
  table.tableType = kUserTable;
  uint16_t varIndex = 0;
  for (size_t i = 0; i < std::size(kColumns); ++i) {
    table.columns.push_back(makeColumn(f, objects, kColumns[i], uint16_t(i), varIndex));
    if (kColumns[i].text) ++varIndex;
    table.storedColumnOrder.push_back(i);
  }
  table.maxCols = uint16_t(table.columns.size());
  table.numVar = varIndex;
  table.definition = makeDefinition(f, objects, table);
  return table;
}

std::string compactErrorsName(const Database& db) {
  std::string name = kCompactErrorsName;
  for (int n = 2; db.tableNamed(name) != nullptr; ++n) name = kCompactErrorsName + std::to_string(n);
  return name;
}

void addCompactErrors(Database& db) {
  if (db.losses().empty()) return;
  Table& table = db.addTable(compactErrorsTable(db, compactErrorsName(db), synthesizedPage(db)));
  // Its rows are counted once its own catalog row is made: making it may change
  // the catalog, which is listed too.
  table.lossRows = db.losses().size();
  table.numRows = uint32_t(table.lossRows);
}

}  // namespace jet
