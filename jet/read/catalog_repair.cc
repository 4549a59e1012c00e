// The catalog kept consistent while damage is salvaged: a table whose definition
// cannot be read leaves the catalog with its row; objects whose parent is lost are
// moved or dropped; access entries of lost objects go; a table the repair adds gets
// a catalog row and access entries modelled on an existing table's. Every change
// is recorded as a loss, so that the copy's catalog names exactly what it holds.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "jet/read/catalog.h"
#include "jet/read/damage.h"
#include "jet/read/page_census.h"
#include "jet/read/page_source.h"
#include "jet/format/data_page.h"
#include "jet/database.h"
#include "jet/read/distinct_keys.h"
#include "jet/write/id_remap.h"
#include "jet/read/read_losses.h"
#include "jet/format/text_codec.h"

namespace jet {
namespace {

// The position of a catalog column readCatalog found: the first of its name and type.
size_t catalogColumn(const Table& objects, const std::string& name, uint8_t type) {
  size_t c = 0;
  while (objects.columns[c].name != name || objects.columns[c].type != type) ++c;
  return c;
}

// The kinds of object the catalog holds: tables, databases, containers, linked
// tables, queries, relationships (1 to 8), and the documents Access keeps
// (forms, reports, macros, modules, pages and the like, from -32768 up).
bool knownObjectType(int16_t type) { return (type >= 1 && type <= 8) || type <= -32700; }

// Sets the integer column `name` of the catalog row `row` to `value`, of a type `size` bytes wide.
void setCatalogValue(const Table& objects, Row& row, const std::string& name, uint32_t value, size_t size) {
  for (size_t c = 0; c < objects.columns.size(); ++c) {
    if (objects.columns[c].name == name) setIntegerValue(objects.columns[c], row.values[c], value, size);
  }
}

void setCatalogText(Version version, const Table& objects, Row& row, const std::string& name, const std::string& text) {
  for (size_t c = 0; c < objects.columns.size(); ++c) {
    if (objects.columns[c].name != name) continue;
    row.values[c].null = false;
    row.values[c].bytes = encodeText(version, text);
  }
}

// The object the access entry `ace` grants rights on, by its object-id column
// `column`; nullopt where it names none.
std::optional<uint32_t> objectOf(const Row& ace, size_t column) {
  const Value& v = ace.values[column];
  if (v.null || v.bytes.size() != 4) return std::nullopt;
  return getU32(v.bytes.data());
}

// Where the catalog row made for `name` would repeat another row's key in a unique
// index, it takes distinct values in the columns it only copied from its model,
// recorded at `location`. A repeat no such change cures stays: the copy's check
// refuses it, as no other value could stand for the row.
void keepKeysDistinct(const Table& objects, Row& row, const std::string& name, const std::string& location,
                      LossList& losses) {
  static const std::vector<std::string> kMeaning = {"Id", "ParentId", "Name", "Type", "Flags"};
  const auto changes = makeKeysDistinct(objects, row, kMeaning);
  if (!changes) return;
  for (const std::string& change : *changes)
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, objects.name, location,
               "the catalog row made for '" + name + "' would repeat the key of another row in a unique index; its " +
                   change);
}

}  // namespace

int32_t Database::containerOfTables() {
  std::set<int32_t> ids{int32_t(kCatalogRoot)};
  for (const CatalogEntry& e : catalog_) ids.insert(e.id);
  std::map<int32_t, size_t> parents;
  for (const CatalogEntry& e : catalog_)
    if (e.type == kObjectTable && ids.count(e.parentId)) ++parents[e.parentId];
  int32_t container = 0;
  size_t most = 0;
  for (const auto& [id, n] : parents)
    if (n > most) std::tie(container, most) = std::tie(id, n);
  if (container != 0) return container;
  if (ids.count(int32_t(kTablesContainer))) return int32_t(kTablesContainer);
  Table& objects = tables_.front();
  // A container named so under another id, which no table names: its id is the
  // damage, and it takes back the one the engine gives it (its children with it).
  for (size_t i = 0; i < catalog_.size(); ++i) {
    CatalogEntry& e = catalog_[i];
    if (e.parentId != int32_t(kCatalogRoot) || e.name != "Tables") continue;
    const int32_t damaged = e.id;
    recordLoss(losses_, CompactLoss::Kind::kStructureRebuilt, objects.name,
               rowName(objects.heldRows[i].id.page, objects.heldRows[i].id.row),
               "the container of tables has the id " + std::to_string(damaged) + ", which no table names; it is given " +
                   std::to_string(kTablesContainer) + ", the id of that container");
    for (size_t k = 0; k < catalog_.size(); ++k) {
      if (catalog_[k].parentId != damaged) continue;
      catalog_[k].parentId = int32_t(kTablesContainer);
      setCatalogValue(objects, objects.heldRows[k], "ParentId", kTablesContainer, 4);
    }
    e.id = int32_t(kTablesContainer);
    setCatalogValue(objects, objects.heldRows[i], "Id", kTablesContainer, 4);
    return int32_t(kTablesContainer);
  }
  addObjectRow(kTablesContainer, int32_t(kCatalogRoot), "Tables", kObjectContainer, int32_t(kSystemObjectFlag));
  recordLoss(losses_, CompactLoss::Kind::kStructureRebuilt, objects.name, "Tables",
             "the catalog row of the container of tables is lost; it is made anew");
  return int32_t(kTablesContainer);
}

void Database::addObjectRow(uint32_t id, int32_t parent, const std::string& name, int16_t type, int32_t flags) {
  Table& objects = tables_.front();
  // The catalog may hold no row left to model it on: then every other column is NULL.
  Row blank;
  blank.values.resize(objects.columns.size());
  Row row = catalogRowLike(header_.version, objects, objects.heldRows.empty() ? blank : objects.heldRows.front(), id,
                           name);
  setCatalogValue(objects, row, "ParentId", uint32_t(parent), 4);
  setCatalogValue(objects, row, "Type", uint32_t(uint16_t(type)), 2);
  setCatalogValue(objects, row, "Flags", uint32_t(flags), 4);
  keepKeysDistinct(objects, row, name, name, losses_);
  CatalogEntry entry;
  entry.id = int32_t(id);
  entry.parentId = parent;
  entry.name = name;
  entry.type = type;
  entry.flags = flags;
  objects.heldRows.push_back(std::move(row));
  catalog_.push_back(entry);
  ++addedRows_[objects.name];
}

void Database::restoreEngineObjects() {
  const std::string& catalog = tables_.front().name;
  auto held = [&](uint32_t id, const std::string& name, int16_t type) {
    return std::any_of(catalog_.begin(), catalog_.end(),
                       [&](const CatalogEntry& e) { return e.id == int32_t(id) || (e.name == name && e.type == type); });
  };
  const struct {
    uint32_t id;
    const char* parent;  // by name: its id may be the damage
    const char* name;
    int16_t type;
  } kObjects[] = {
      {kDatabasesContainer, nullptr, "Databases", kObjectContainer},
      {kRelationshipsContainer, nullptr, "Relationships", kObjectContainer},
      {kDatabaseObject, "Databases", "MSysDb", kObjectDatabase},
  };
  for (const auto& o : kObjects) {
    if (held(o.id, o.name, o.type)) continue;
    int32_t parent = int32_t(kCatalogRoot);
    for (const CatalogEntry& e : catalog_)
      if (o.parent != nullptr && e.name == o.parent && e.parentId == int32_t(kCatalogRoot)) parent = e.id;
    addObjectRow(o.id, parent, o.name, o.type, int32_t(kSystemObjectFlag));
    recordLoss(losses_, CompactLoss::Kind::kStructureRebuilt, catalog, o.name,
               "the catalog row of the engine's object '" + std::string(o.name) + "' is lost; it is made anew");
  }
}

Table& Database::addTable(Table table, int32_t flags) {
  const uint32_t modelId = addCatalogRow(table.tdefPage, table.name, flags);
  if (!holdsAccessEntries(table.tdefPage)) copyAccessEntries(modelId, table.tdefPage);
  tables_.push_back(std::move(table));
  return tables_.back();
}

void Database::restoreCatalogName(const std::string& named) {
  Table& objects = tables_.front();
  if (named == objects.name) return;
  for (size_t i = 0; i < catalog_.size(); ++i) {
    if (catalog_[i].type != kObjectTable || catalog_[i].id != int32_t(kCatalogPage)) continue;
    catalog_[i].name = objects.name;
    setCatalogText(header_.version, objects, objects.heldRows[i], "Name", objects.name);
    recordLoss(losses_, CompactLoss::Kind::kStructureRebuilt, objects.name,
               rowName(objects.heldRows[i].id.page, objects.heldRows[i].id.row), "the catalog's own row names it '" + named + "'; it is named " +
                   objects.name + " again");
  }
}

void Database::restoreCatalogRowOfCatalog() {
  for (const CatalogEntry& e : catalog_)
    if (e.type == kObjectTable && e.id == int32_t(kCatalogPage)) return;
  const std::string name = tables_.front().name;
  const uint32_t modelId = addCatalogRow(kCatalogPage, name, int32_t(kSystemObjectFlag));
  if (!holdsAccessEntries(kCatalogPage)) copyAccessEntries(modelId, kCatalogPage);
  recordLoss(losses_, CompactLoss::Kind::kStructureRebuilt, name, pageName(kCatalogPage),
             "the catalog's own row is lost; it is made anew");
}

uint32_t Database::addCatalogRow(uint32_t tdefPage, const std::string& name, int32_t flags) {
  Table& objects = tables_.front();
  // First, so that the catalog holds at least the container to model the row on.
  int32_t parent = containerOfTables();
  size_t model = 0;
  for (size_t i = 0; i < catalog_.size(); ++i) {
    const Table* t = catalog_[i].type == kObjectTable ? tableAt(uint32_t(catalog_[i].id)) : nullptr;
    if (t != nullptr && (model == 0 || t->tableType == kUserTableType)) model = i;
    if (t != nullptr && t->tableType == kUserTableType) break;
  }
  const uint32_t modelId = uint32_t(catalog_[model].id);
  if (parent == 0) parent = catalog_[model].parentId;
  Row row = catalogRowLike(header_.version, objects, objects.heldRows[model], tdefPage, name);
  setCatalogValue(objects, row, "ParentId", uint32_t(parent), 4);
  setCatalogValue(objects, row, "Type", uint32_t(kObjectTable), 2);
  setCatalogValue(objects, row, "Flags", uint32_t(flags), 4);
  keepKeysDistinct(objects, row, name, pageName(tdefPage), losses_);
  CatalogEntry entry = catalog_[model];
  entry.id = int32_t(tdefPage);
  entry.parentId = parent;
  entry.type = kObjectTable;
  entry.name = name;
  entry.flags = flags;
  objects.heldRows.push_back(std::move(row));
  catalog_.push_back(entry);
  ++addedRows_[objects.name];
  return modelId;
}

void Database::copyAccessEntries(uint32_t from, uint32_t to) {
  Table* aces = accessEntries();
  std::vector<size_t> ids = aces ? objectIdColumns(*aces) : std::vector<size_t>();
  if (ids.empty()) return;
  std::vector<Row> copies;
  for (const Row& ace : aces->heldRows) {
    if (objectOf(ace, ids.front()) != from) continue;
    // The copy keeps the model's row id: the writer takes the parts of its index
    // key it cannot encode itself (the account's SID) from the model's entry.
    copies.push_back(ace);
    putU32(copies.back().values[ids.front()].bytes.data(), to);
  }
  // Every column of an access entry says what it grants to whom: a copy that would
  // repeat a key of a unique index is left out, the object keeping the others.
  std::vector<std::string> meaning;
  for (const Column& c : aces->columns) meaning.push_back(c.name);
  for (Row& copy : copies) {
    if (!makeKeysDistinct(*aces, copy, meaning)) {
      recordLoss(losses_, CompactLoss::Kind::kStructureRebuilt, aces->name, rowName(copy.id.page, copy.id.row),
                 "the copy of this access entry for object " + std::to_string(int32_t(to)) +
                     " would repeat the key of another entry in a unique index; it is left out");
      continue;
    }
    aces->heldRows.push_back(std::move(copy));
    ++addedRows_[aces->name];
  }
}

bool Database::holdsAccessEntries(uint32_t id) {
  Table* aces = accessEntries();
  std::vector<size_t> ids = aces ? objectIdColumns(*aces) : std::vector<size_t>();
  if (ids.empty()) return false;
  return std::any_of(aces->heldRows.begin(), aces->heldRows.end(),
                     [&](const Row& ace) { return objectOf(ace, ids.front()) == id; });
}

Table* Database::accessEntries() {
  for (size_t i = 1; i < tables_.size(); ++i)
    if (tables_[i].name == "MSysACEs") return &tables_[i];
  return nullptr;
}

void Database::dropCatalogTable(uint32_t tdefPage, const std::string& name, const std::string& why,
                                const PageSource& pages, const PageCensus& census) {
  const std::string lost = "the table's definition cannot be read (" + why + "); the table and all its rows are lost";
  const std::string another = "a row of the table, whose definition cannot be read";
  bool any = false;
  std::vector<RowSlot> slots;
  for (uint32_t n : census.dataPagesOf(tdefPage)) {
    if (census.liveRows[n] == PageCensus::kUnreadableRows) {
      recordLoss(losses_, CompactLoss::Kind::kRowDropped, name, pageName(n),
                 (any ? another : lost) + "; the page's row table cannot be read either");
      any = true;
      continue;
    }
    if (census.liveRows[n] == 0) continue;
    dataPageRowsInto(pages.format(), pages.view(n), n, pages.path(), slots);
    for (size_t k = 0; k < slots.size(); ++k) {
      if (slots[k].deleted() || slots[k].moved()) continue;
      recordLoss(losses_, CompactLoss::Kind::kRowDropped, name, rowName(n, uint32_t(k)), any ? another : lost);
      any = true;
    }
  }
  // A table no page holds a row of is lost all the same.
  if (!any) recordLoss(losses_, CompactLoss::Kind::kRowDropped, name, pageName(tdefPage), lost);
  Table& objects = tables_.front();
  for (size_t i = catalog_.size(); i-- > 0;) {
    if (catalog_[i].type != kObjectTable || catalog_[i].id != int32_t(tdefPage)) continue;
    recordLoss(losses_, CompactLoss::Kind::kRowDropped, objects.name,
               rowName(objects.heldRows[i].id.page, objects.heldRows[i].id.row),
               "the catalog row of the table '" + name + "', whose definition cannot be read");
    catalog_.erase(catalog_.begin() + ptrdiff_t(i));
    objects.heldRows.erase(objects.heldRows.begin() + ptrdiff_t(i));
  }
}

void Database::nameTablesApart() {
  Table& objects = tables_.front();
  std::set<std::string> names;
  for (const CatalogEntry& e : catalog_)
    if (e.type == kObjectTable && !e.name.empty()) names.insert(e.name);
  std::set<std::string> seen;
  for (size_t i = 0; i < catalog_.size(); ++i) {
    CatalogEntry& e = catalog_[i];
    // The catalog's own row is named by restoreCatalogName.
    if (e.type != kObjectTable || e.id == int32_t(kCatalogPage)) continue;
    if (!e.name.empty() && seen.insert(e.name).second) continue;
    std::string name = "Recovered table " + std::to_string(e.id);
    for (int n = 2; names.count(name); ++n) name = "Recovered table " + std::to_string(e.id) + " (" + std::to_string(n) + ")";
    names.insert(name);
    const RowPointer at = objects.heldRows[i].id;
    recordLoss(losses_, CompactLoss::Kind::kStructureRebuilt, objects.name, rowName(at.page, at.row),
               (e.name.empty() ? std::string("the table at page ") + std::to_string(e.id) + " has no name"
                               : "the table at page " + std::to_string(e.id) + " has the name '" + e.name +
                                     "' of another table") +
                   "; it is named '" + name + "'");
    e.name = name;
    setCatalogText(header_.version, objects, objects.heldRows[i], "Name", name);
  }
}

void Database::dropTableRowsWithoutPage() {
  Table& objects = tables_.front();
  for (size_t i = catalog_.size(); i-- > 0;) {
    if (catalog_[i].type != kObjectTable || catalog_[i].id > 0) continue;
    recordLoss(losses_, CompactLoss::Kind::kRowDropped, objects.name,
               rowName(objects.heldRows[i].id.page, objects.heldRows[i].id.row),
               "the catalog row of the table '" + catalog_[i].name + "' gives it the id " +
                   std::to_string(catalog_[i].id) + ", which names no page");
    catalog_.erase(catalog_.begin() + ptrdiff_t(i));
    objects.heldRows.erase(objects.heldRows.begin() + ptrdiff_t(i));
  }
}

void Database::dropRowsWithoutId() {
  Table& objects = tables_.front();
  const size_t idColumn = catalogColumn(objects, "Id", kTypeLong);
  for (size_t i = catalog_.size(); i-- > 0;) {
    if (!objects.heldRows[i].values[idColumn].null) continue;
    recordLoss(losses_, CompactLoss::Kind::kRowDropped, objects.name,
               rowName(objects.heldRows[i].id.page, objects.heldRows[i].id.row),
               "the catalog row '" + catalog_[i].name + "' holds no id, so it names no object");
    catalog_.erase(catalog_.begin() + ptrdiff_t(i));
    objects.heldRows.erase(objects.heldRows.begin() + ptrdiff_t(i));
  }
}

void Database::repairTableTypes() {
  Table& objects = tables_.front();
  const size_t typeColumn = catalogColumn(objects, "Type", kTypeInteger);
  std::set<int32_t> tableIds;
  for (const CatalogEntry& e : catalog_)
    if (e.type == kObjectTable && !objects.heldRows[size_t(&e - catalog_.data())].values[typeColumn].null)
      tableIds.insert(e.id);
  for (size_t i = catalog_.size(); i-- > 0;) {
    Value& type = objects.heldRows[i].values[typeColumn];
    const int32_t id = catalog_[i].id;
    // Only a table has an id of a page's size: any other object is left as it is.
    if ((!type.null && catalog_[i].type == kObjectTable) || id <= 0 || uint32_t(id) >= kFirstFixedId) continue;
    const std::string row = rowName(objects.heldRows[i].id.page, objects.heldRows[i].id.row);
    const std::string held = type.null ? "holds no type" : "gives the type " + std::to_string(catalog_[i].type);
    if (uint32_t(id) < census_->types.size() && census_->types[uint32_t(id)] == kPageTableDefinition &&
        !census_->free[uint32_t(id)] && !tableIds.count(id)) {
      catalog_[i].type = kObjectTable;
      setIntegerValue(objects.columns[typeColumn], type, uint32_t(kObjectTable), 2);
      tableIds.insert(id);
      recordLoss(losses_, CompactLoss::Kind::kStructureRebuilt, objects.name, row,
                 "the catalog row '" + catalog_[i].name + "' " + held + ", and its id names the table definition on " +
                     pageName(uint32_t(id)) + ", which no table row names: it is taken for that table's row");
      continue;
    }
    if (!type.null && knownObjectType(catalog_[i].type)) continue;
    recordLoss(losses_, CompactLoss::Kind::kRowDropped, objects.name, row,
               "the catalog row '" + catalog_[i].name + "' " + held + ", and its id names no table definition in "
               "use: the table it stood for is lost");
    catalog_.erase(catalog_.begin() + ptrdiff_t(i));
    objects.heldRows.erase(objects.heldRows.begin() + ptrdiff_t(i));
  }
}

void Database::dropObjectsOfLostParents() {
  Table& objects = tables_.front();
  size_t parentColumn = objects.columns.size();
  for (size_t c = 0; c < objects.columns.size(); ++c)
    if (objects.columns[c].name == "ParentId") parentColumn = c;
  for (bool changed = true; changed;) {
    changed = false;
    std::set<int32_t> ids{int32_t(kCatalogRoot)};
    for (const CatalogEntry& e : catalog_) ids.insert(e.id);
    const bool orphanTable = std::any_of(catalog_.begin(), catalog_.end(), [&](const CatalogEntry& e) {
      return e.type == kObjectTable && !ids.count(e.parentId);
    });
    if (!orphanTable && std::all_of(catalog_.begin(), catalog_.end(), [&](const CatalogEntry& e) {
          return ids.count(e.parentId) != 0;
        }))
      break;
    const int32_t tablesContainer =
        orphanTable && parentColumn != objects.columns.size() ? containerOfTables() : 0;
    if (tablesContainer != 0) ids.insert(tablesContainer);
    for (size_t i = catalog_.size(); i-- > 0;) {
      CatalogEntry& e = catalog_[i];
      if (ids.count(e.parentId)) continue;
      const RowPointer at = objects.heldRows[i].id;
      // Without a container of tables the copy cannot be made sound: its check refuses it.
      if (e.type == kObjectTable && (tablesContainer == 0 || parentColumn == objects.columns.size())) continue;
      if (e.type == kObjectTable) {
        // A table belongs in the container of tables, whatever its row said.
        recordLoss(losses_, CompactLoss::Kind::kStructureRebuilt, objects.name, rowName(at.page, at.row),
                   "the table '" + e.name + "' names the parent " + std::to_string(e.parentId) +
                       ", which the catalog does not hold; it is put with the other tables");
        changed = true;
        e.parentId = tablesContainer;
        setIntegerValue(objects.columns[parentColumn], objects.heldRows[i].values[parentColumn],
                        uint32_t(tablesContainer), 4);
        continue;
      }
      changed = true;
      recordLoss(losses_, CompactLoss::Kind::kRowDropped, objects.name, rowName(at.page, at.row),
                 "the catalog object '" + e.name + "' names the parent " + std::to_string(e.parentId) +
                     ", which the catalog does not hold");
      catalog_.erase(catalog_.begin() + ptrdiff_t(i));
      objects.heldRows.erase(objects.heldRows.begin() + ptrdiff_t(i));
    }
  }
}

void Database::dropAccessEntriesOfLostObjects() {
  Table* aces = accessEntries();
  std::vector<size_t> ids = aces ? objectIdColumns(*aces) : std::vector<size_t>();
  if (ids.empty()) return;
  std::set<uint32_t> objects{kCatalogRoot};
  for (const CatalogEntry& e : catalog_) objects.insert(uint32_t(e.id));
  auto lost = [&](const Row& row) {
    const std::optional<uint32_t> object = objectOf(row, ids.front());
    if (!object || objects.count(*object)) return false;
    recordLoss(losses_, CompactLoss::Kind::kRowDropped, aces->name, rowName(row.id.page, row.id.row),
               "the access entry of object " + std::to_string(int32_t(*object)) + ", which the catalog does not hold");
    return true;
  };
  aces->heldRows.erase(std::remove_if(aces->heldRows.begin(), aces->heldRows.end(), lost), aces->heldRows.end());
}

}  // namespace jet
