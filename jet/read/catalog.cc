#include "jet/read/catalog.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "jet/format/coding.h"
#include "jet/read/damage.h"
#include "jet/format/text_codec.h"

namespace jet {
namespace {

size_t requireColumn(const Table& objects, const std::string& name, uint8_t type, const std::string& path) {
  for (size_t i = 0; i < objects.columns.size(); ++i) {
    if (objects.columns[i].name == name && objects.columns[i].type == type) return i;
  }
  throwDamaged(path, "its catalog (MSysObjects) has no " + name + " column of the expected type");
}

int64_t integerValue(const Value& v) {
  if (v.null) return 0;
  if (v.bytes.size() == 2) return int16_t(getU16(v.bytes.data()));
  if (v.bytes.size() == 4) return int32_t(getU32(v.bytes.data()));
  return 0;
}

}  // namespace

void setIntegerValue(const Column& c, Value& v, uint32_t value, size_t size) {
  v.null = false;
  v.longField = false;
  v.bytes.assign(c.fixed() ? c.length : size, 0);
  for (size_t i = 0; i < v.bytes.size() && i < sizeof value; ++i) v.bytes[i] = uint8_t(value >> (8 * i));
}

std::vector<CatalogEntry> readCatalog(Version version, uint16_t codePage, const Table& objects,
                                      const std::string& path) {
  size_t id = requireColumn(objects, "Id", kTypeLong, path);
  size_t parentId = requireColumn(objects, "ParentId", kTypeLong, path);
  size_t name = requireColumn(objects, "Name", kTypeText, path);
  size_t type = requireColumn(objects, "Type", kTypeInteger, path);
  size_t flags = requireColumn(objects, "Flags", kTypeLong, path);
  std::vector<CatalogEntry> catalog;
  for (const Row& row : objects.heldRows) {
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

Row catalogRowLike(Version version, const Table& objects, const Row& model, uint32_t id, const std::string& name) {
  static const char* const kKept[] = {"ParentId", "Type", "DateCreate", "DateUpdate", "Owner"};
  Row row = model;
  row.id = RowPointer{};
  for (size_t i = 0; i < objects.columns.size(); ++i) {
    const Column& c = objects.columns[i];
    Value& v = row.values[i];
    if (std::any_of(std::begin(kKept), std::end(kKept), [&](const char* k) { return c.name == k; })) continue;
    if (c.name == "Id" || c.name == "Flags") {
      setIntegerValue(c, v, c.name == "Id" ? id : 0, 4);
    } else if (c.name == "Name") {
      v.null = false;
      v.bytes = encodeText(version, name);
    } else {
      v = Value{};
      if (c.type == kTypeBoolean) v = Value{false, {0}};
    }
  }
  return row;
}

std::vector<std::pair<uint32_t, std::string>> catalogTables(const std::vector<CatalogEntry>& catalog) {
  std::vector<std::pair<uint32_t, std::string>> tables;
  std::set<uint32_t> seen;
  for (const CatalogEntry& e : catalog) {
    if (e.type != kObjectTable || e.id <= 0) continue;
    if (seen.insert(uint32_t(e.id)).second) tables.emplace_back(uint32_t(e.id), e.name);
  }
  return tables;
}

}  // namespace jet
