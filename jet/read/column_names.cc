#include "jet/read/column_names.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "jet/format/coding.h"
#include "jet/format/table_definition.h"
#include "jet/format/text_codec.h"
#include "jet/read/damage.h"

namespace jet {
namespace {

constexpr size_t kSignatureSize = 4;  // "KKD\0" (Jet 3) or "MR2\0" (Jet 4)
constexpr size_t kChunkHeader = 6;    // u32 length (with the header), u16 type
constexpr uint16_t kColumnChunk = 0x0001;
constexpr size_t kColumnChunkName = 4;  // past the header: u32 its own length, then u16 the name's length

using NameBytes = std::vector<uint8_t>;

// The names the column blocks of a property blob are keyed by, as stored; none for
// a blob that is not one.
std::vector<NameBytes> propertyColumnNames(const std::vector<uint8_t>& blob) {
  std::vector<NameBytes> names;
  if (blob.size() < kSignatureSize ||
      (std::memcmp(blob.data(), "KKD\0", 4) != 0 && std::memcmp(blob.data(), "MR2\0", 4) != 0)) {
    return names;
  }
  for (size_t at = kSignatureSize; at + kChunkHeader <= blob.size();) {
    const uint32_t length = getU32(&blob[at]);
    if (length < kChunkHeader || length > blob.size() - at) return {};
    if (getU16(&blob[at + 4]) == kColumnChunk) {
      const size_t name = at + kChunkHeader + kColumnChunkName;
      if (name + 2 > at + length) return {};
      const uint16_t n = getU16(&blob[name]);
      if (name + 2 + n > at + length) return {};
      names.emplace_back(blob.begin() + ptrdiff_t(name + 2), blob.begin() + ptrdiff_t(name + 2 + n));
    }
    at += length;
  }
  return names;
}

struct NameField {
  size_t at, length;
};

// Where the definition stream holds each column's name (in stored order), or
// nothing when the names read from there are not the columns' own.
std::optional<std::vector<NameField>> nameFields(const Format& f, uint16_t codePage, Table& table) {
  if (table.columns.empty()) return std::nullopt;
  const uint8_t* start = table.definition.data();
  size_t at = size_t(descriptorInDefinition(f, table, table.columns.size() - 1) - start) + f.columnSize;
  std::vector<NameField> fields;
  for (size_t stored = 0; stored < table.columns.size(); ++stored) {
    if (at + f.nameLengthSize > table.definition.size()) return std::nullopt;
    const size_t n = f.nameLengthSize == 1 ? start[at] : getU16(start + at);
    at += f.nameLengthSize;
    if (at + n > table.definition.size()) return std::nullopt;
    if (decodeName(f.version, codePage, start + at, n) != table.columns[table.storedColumnOrder[stored]].name) {
      return std::nullopt;
    }
    fields.push_back({at, n});
    at += n;
  }
  return fields;
}

const Value* lvPropOf(const Table& objects, uint32_t tdefPage) {
  const auto id = std::find_if(objects.columns.begin(), objects.columns.end(), [](const Column& c) { return c.name == "Id"; });
  const auto props = std::find_if(objects.columns.begin(), objects.columns.end(), [](const Column& c) { return c.name == "LvProp"; });
  if (id == objects.columns.end() || props == objects.columns.end()) return nullptr;
  const size_t idAt = size_t(id - objects.columns.begin()), propsAt = size_t(props - objects.columns.begin());
  for (const Row& row : objects.heldRows) {
    const Value& v = row.values[idAt];
    if (!v.null && v.bytes.size() == 4 && getU32(v.bytes.data()) == tdefPage) {
      const Value& blob = row.values[propsAt];
      return blob.null || blob.longField ? nullptr : &blob;
    }
  }
  return nullptr;
}

// The stored position of the column whose name damage changed, given the block
// that names no column: the one column no block names; or, where the damage made
// its name another column's, the one of those whose place the block takes in the
// blocks' order, when that order is the columns' own everywhere else.
std::optional<size_t> damagedColumn(const Table& table, const std::vector<std::string>& blocks,
                                    const std::string& unnamed) {
  std::vector<size_t> unkeyed, shared;
  for (size_t stored = 0; stored < table.columns.size(); ++stored) {
    const std::string& name = table.columns[table.storedColumnOrder[stored]].name;
    if (std::find(blocks.begin(), blocks.end(), name) == blocks.end()) unkeyed.push_back(stored);
    if (std::count_if(table.columns.begin(), table.columns.end(), [&](const Column& c) { return c.name == name; }) > 1)
      shared.push_back(stored);
  }
  if (unkeyed.size() == 1 && shared.empty()) return unkeyed.front();
  if (!unkeyed.empty() || shared.empty() || blocks.size() != table.columns.size()) return std::nullopt;
  std::optional<size_t> place;
  for (size_t k = 0; k < blocks.size(); ++k) {
    if (blocks[k] == table.columns[k].name) continue;
    if (place || blocks[k] != unnamed) return std::nullopt;
    place = k;
  }
  if (!place) return std::nullopt;
  const size_t stored = storedPosition(table, table.columns[*place]);
  if (std::find(shared.begin(), shared.end(), stored) == shared.end()) return std::nullopt;
  return stored;
}

// Gives the `stored`th column the name `name`, stored as `bytes`, in the columns
// and in its field of the definition stream the copy writes; false, and nothing
// given, where the bytes would not take the field's place.
bool giveName(Table& table, const NameField& field, size_t stored, const NameBytes& bytes, const std::string& name) {
  if (field.length != bytes.size()) return false;
  std::copy(bytes.begin(), bytes.end(), table.definition.begin() + ptrdiff_t(field.at));
  table.columns[table.storedColumnOrder[stored]].name = name;
  return true;
}

// Two columns of one name are damage even where the one that lost its name cannot
// be told, and a copy that kept them would read back with them: the later of the
// two takes the name the properties know and the definition does not, and the
// report says the two may have traded names.
bool giveSharedName(Table& table, const std::vector<NameField>& fields, const NameBytes& restored,
                    const std::string& name, LossList& losses) {
  for (size_t later = 0; later < table.columns.size(); ++later) {
    const std::string shared = table.columns[table.storedColumnOrder[later]].name;
    for (size_t earlier = 0; earlier < later; ++earlier) {
      if (table.columns[table.storedColumnOrder[earlier]].name != shared) continue;
      if (!giveName(table, fields[later], later, restored, name)) return false;
      recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
                 "the definition names two columns '" + shared + "', and the table's properties know a column '" +
                     name + "', which the definition does not name: one of the two was '" + name +
                     "', and nothing tells which; the one stored later takes that name, and the two may have "
                     "traded names");
      return true;
    }
  }
  return false;
}

bool restoreNames(const Format& f, uint16_t codePage, const std::vector<NameBytes>& keyed, Table& table,
                  LossList& losses) {
  const std::optional<std::vector<NameField>> fields = nameFields(f, codePage, table);
  if (!fields) return false;
  std::vector<std::string> blocks;
  for (const NameBytes& b : keyed) blocks.push_back(decodeName(f.version, codePage, b.data(), b.size()));
  std::vector<size_t> unnamed;  // blocks that name no column
  for (size_t k = 0; k < blocks.size(); ++k) {
    if (std::none_of(table.columns.begin(), table.columns.end(), [&](const Column& c) { return c.name == blocks[k]; }))
      unnamed.push_back(k);
  }
  if (unnamed.size() != 1) return false;
  const std::optional<size_t> stored = damagedColumn(table, blocks, blocks[unnamed.front()]);
  if (!stored) return giveSharedName(table, *fields, keyed[unnamed.front()], blocks[unnamed.front()], losses);
  const std::string was = table.columns[table.storedColumnOrder[*stored]].name;
  const std::string& name = blocks[unnamed.front()];
  if (!giveName(table, (*fields)[*stored], *stored, keyed[unnamed.front()], name)) return false;
  recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
             "the definition names a column '" + was + "' that the table's properties know otherwise, and they "
             "know a column '" + name + "', which the definition does not name; the column takes that name");
  return true;
}

}  // namespace

std::vector<const Table*> restoreColumnNames(const Format& f, uint16_t codePage, const Table& objects,
                                             std::vector<Table>& tables, LossList& losses) {
  std::vector<const Table*> renamed;
  for (Table& table : tables) {
    if (&table == &objects) continue;
    const Value* blob = lvPropOf(objects, table.tdefPage);
    if (blob == nullptr) continue;
    const std::vector<NameBytes> keyed = propertyColumnNames(blob->bytes);
    if (!keyed.empty() && restoreNames(f, codePage, keyed, table, losses)) renamed.push_back(&table);
  }
  return renamed;
}

}  // namespace jet
