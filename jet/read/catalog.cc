#include "jet/read/catalog.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

#include "jet/format/coding.h"
#include "jet/format/table_definition.h"
#include "jet/read/damage.h"
#include "jet/format/text_codec.h"

namespace jet {
namespace {

struct NeededColumn {
  const char* name;
  uint8_t type;
};

// The columns a catalog entry is read from.
constexpr NeededColumn kNeededColumns[] = {
    {"Id", kTypeLong}, {"ParentId", kTypeLong}, {"Name", kTypeText}, {"Type", kTypeInteger}, {"Flags", kTypeLong}};

std::optional<size_t> columnOf(const Table& objects, const std::string& name, uint8_t type) {
  for (size_t i = 0; i < objects.columns.size(); ++i) {
    if (objects.columns[i].name == name && objects.columns[i].type == type) return i;
  }
  return std::nullopt;
}

size_t requireColumn(const Table& objects, const std::string& name, uint8_t type, const std::string& path) {
  if (const std::optional<size_t> i = columnOf(objects, name, type)) return *i;
  throwDamaged(path, "its catalog (MSysObjects) has no " + name + " column of the expected type");
}

// Widens with the sign kept: the two bytes FF FF give -1, not 65535. Null and any width other than
// 2 or 4 read as 0.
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
  // Lowest byte first: 0x0F000001 in four bytes becomes 01 00 00 0F. A wider column keeps zeros
  // above them, a narrower one loses the high bytes.
  for (size_t i = 0; i < v.bytes.size() && i < sizeof value; ++i) v.bytes[i] = uint8_t(value >> (8 * i));
}

std::string missingCatalogColumn(const Table& objects) {
  for (const NeededColumn& c : kNeededColumns)
    if (!columnOf(objects, c.name, c.type)) return c.name;
  return std::string();
}

std::vector<CatalogEntry> readCatalog(Version version, uint16_t codePage, const Table& objects,
                                      const std::string& path) {
  size_t id = requireColumn(objects, "Id", kTypeLong, path);
  size_t parentId = requireColumn(objects, "ParentId", kTypeLong, path);
  size_t name = requireColumn(objects, "Name", kTypeText, path);
  size_t type = requireColumn(objects, "Type", kTypeInteger, path);
  size_t flags = requireColumn(objects, "Flags", kTypeLong, path);
  std::vector<CatalogEntry> catalog;
  // One entry is pushed per held row with none skipped, so entry i describes heldRows[i]; the
  // repair code indexes both lists together and relies on this.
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
  // The new row has no stored place of its own, so it must not carry the model's.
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

namespace {

std::string columnList(const Table& t, const std::vector<IndexColumn>& columns) {
  std::string list;
  for (const IndexColumn& c : columns) {
    const Column* column = t.columnByNumber(c.column);
    list += (list.empty() ? "" : ", ") + (column ? column->name : "column " + std::to_string(c.column)) +
            (c.ascending ? "" : " descending");
  }
  return list.empty() ? "no column" : list;
}

}  // namespace

void restoreCatalogIndexes(const Format& format, Table& objects, LossList& losses) {
  const struct {
    const char* index;
    std::vector<std::string> columns;
  } shapes[] = {{"Id", {"Id"}}, {"ParentIdName", {"ParentId", "Name"}}};
  auto realOf = [&](const std::string& name) -> std::optional<uint32_t> {
    for (const LogicalIndex& l : objects.logicalIndexes)
      if (l.name == name && l.realIndex < objects.realIndexes.size()) return l.realIndex;
    return std::nullopt;
  };
  const std::optional<uint32_t> id = realOf("Id");
  if (id && id == realOf("ParentIdName")) return;
  for (const auto& shape : shapes) {
    const std::optional<uint32_t> real = realOf(shape.index);
    if (!real) continue;
    std::vector<IndexColumn> standard;
    for (const std::string& name : shape.columns) {
      auto c = std::find_if(objects.columns.begin(), objects.columns.end(),
                            [&](const Column& column) { return column.name == name; });
      if (c != objects.columns.end()) standard.push_back(IndexColumn{c->number, true});
    }
    const std::vector<IndexColumn>& stored = objects.realIndexes[*real].columns;
    const bool same = stored.size() == standard.size() &&
                      std::equal(stored.begin(), stored.end(), standard.begin(), [](const IndexColumn& a, const IndexColumn& b) {
                        return a.column == b.column && a.ascending == b.ascending;
                      });
    if (standard.size() != shape.columns.size() || same) continue;
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, objects.name, "index " + std::to_string(*real),
               "the catalog's index '" + std::string(shape.index) + "' keys " + columnList(objects, stored) +
                   " instead of " + columnList(objects, standard) + "; it is restored");
    setRealIndexColumns(format, objects, *real, standard);
  }
}

std::vector<std::pair<uint32_t, std::string>> catalogTables(const std::vector<CatalogEntry>& catalog) {
  std::vector<std::pair<uint32_t, std::string>> tables;
  std::set<uint32_t> seen;
  for (const CatalogEntry& e : catalog) {
    // Ids are signed here but page numbers are not: -1 would turn into page 4294967295. Where rows
    // repeat an id, the first one's name stands.
    if (e.type != kObjectTable || e.id <= 0) continue;
    if (seen.insert(uint32_t(e.id)).second) tables.emplace_back(uint32_t(e.id), e.name);
  }
  return tables;
}

}  // namespace jet
