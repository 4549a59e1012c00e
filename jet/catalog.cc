/*
 * Turns the rows of the MSysObjects table into catalog entries and picks out the ids and names of
 * the tables among them. readCatalog finds its five columns first and then reads each row by those
 * positions; catalogTables works on its result alone.
 */
#include "jet/catalog.h"

#include <set>

#include "jet/coding.h"
#include "jet/damage.h"
#include "jet/text_codec.h"

namespace jet {
namespace {

// Name and type must both match, so a column of the right name but another type counts as missing.
size_t requireColumn(const Table& objects, const std::string& name, uint8_t type, const std::string& path) {
  for (size_t i = 0; i < objects.columns.size(); ++i) {
    if (objects.columns[i].name == name && objects.columns[i].type == type) return i;
  }
  throwDamaged(path, "its catalog (MSysObjects) has no " + name + " column of the expected type");
}

// Sign-extends by stored width: two bytes FF FF give -1, not 65535. NULL or another width gives 0,
// which catalogTables drops when it is an id.
int64_t integerValue(const Value& v) {
  if (v.null) return 0;
  if (v.bytes.size() == 2) return int16_t(getU16(v.bytes.data()));
  if (v.bytes.size() == 4) return int32_t(getU32(v.bytes.data()));
  return 0;
}

}  // namespace

std::vector<CatalogEntry> readCatalog(Version version, uint16_t codePage, const Table& objects,
                                      const std::string& path) {
  size_t id = requireColumn(objects, "Id", kTypeLong, path);
  size_t parentId = requireColumn(objects, "ParentId", kTypeLong, path);
  size_t name = requireColumn(objects, "Name", kTypeText, path);
  size_t type = requireColumn(objects, "Type", kTypeInteger, path);
  size_t flags = requireColumn(objects, "Flags", kTypeLong, path);
  std::vector<CatalogEntry> catalog;
  for (const Row& row : objects.rows) {
    CatalogEntry e;
    e.id = int32_t(integerValue(row.values[id]));
    e.parentId = int32_t(integerValue(row.values[parentId]));
    const Value& n = row.values[name];
    e.name = decodeText(version, codePage, n.bytes.data(), n.bytes.size());
    e.type = int16_t(integerValue(row.values[type]));
    e.flags = int32_t(integerValue(row.values[flags]));
    catalog.push_back(std::move(e));
  }
  return catalog;
}

std::vector<std::pair<uint32_t, std::string>> catalogTables(const std::vector<CatalogEntry>& catalog) {
  std::vector<std::pair<uint32_t, std::string>> tables;
  std::set<uint32_t> seen;
  for (const CatalogEntry& e : catalog) {
    if (e.type != kObjectTable || e.id <= 0) continue;
    // A repeated id keeps the name it had first, and the result follows the order of the catalog.
    if (seen.insert(uint32_t(e.id)).second) tables.emplace_back(uint32_t(e.id), e.name);
  }
  return tables;
}

}  // namespace jet
