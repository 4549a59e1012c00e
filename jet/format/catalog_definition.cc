#include "jet/format/catalog_definition.h"

#include <string>

#include "jet/database.h"
#include "jet/format/coding.h"
#include "jet/format/table_definition.h"
#include "jet/format/text_codec.h"

namespace jet {
namespace {

constexpr uint8_t kSystemTable = 0x53;
// Jet 4 keeps this constant at the head of the definition and of each column and
// logical index descriptor, and the other at the head of each real index descriptor.
constexpr uint32_t kJet4Magic = 0x659;
constexpr uint32_t kJet4RealIndexMagic = 0x783;
constexpr uint32_t kJet4DefinitionMagic = 0x0C;  // where the definition holds it
constexpr uint8_t kJet4IndexFlag = 0x80;
// The flags of the catalog's columns: fixed ones, variable ones, and Owner.
constexpr uint8_t kFixedColumn = 0x13, kVariableColumn = 0x12, kOwnerColumn = 0x32;

struct CatalogColumn {
  const char* name;
  uint8_t type;
  uint16_t bytes;  // in Jet 3; Jet 4 gives its TEXT and BINARY columns twice as many
};

// In number order.
constexpr CatalogColumn kColumns[] = {
    {"Id", kTypeLong, 4},           {"ParentId", kTypeLong, 4},     {"Name", kTypeText, 255},
    {"Type", kTypeInteger, 2},      {"DateCreate", kTypeDateTime, 8}, {"DateUpdate", kTypeDateTime, 8},
    {"Owner", kTypeBinary, 255},    {"Flags", kTypeLong, 4},        {"Database", kTypeMemo, 0},
    {"Connect", kTypeMemo, 0},      {"ForeignName", kTypeText, 255}, {"RmtInfoShort", kTypeBinary, 255},
    {"RmtInfoLong", kTypeOle, 0},   {"Lv", kTypeOle, 0},            {"LvProp", kTypeOle, 0},
    {"LvModule", kTypeOle, 0},      {"LvExtra", kTypeOle, 0},
};
constexpr uint16_t kColumnCount = uint16_t(std::size(kColumns));

// The order Jet 4 stores the column descriptors and names in, by number; Jet 3
// stores them in number order.
constexpr uint16_t kJet4StoredOrder[] = {9, 8, 4, 5, 7, 10, 0, 13, 16, 15, 14, 2, 6, 1, 12, 11, 3};

// The long-value list, in the order Jet keeps it.
constexpr uint16_t kLongValueList[] = {9, 8, 13, 16, 15, 14, 12};

struct RealIndexKey {
  uint16_t columns[2];
  uint8_t columnCount;
};

// Real index 0 is ParentIdName's, 1 Id's.
constexpr RealIndexKey kRealIndexes[] = {{{1, 2}, 2}, {{0, 0}, 1}};

struct LogicalIndexShape {
  const char* name;
  uint32_t number;    // and its real index's
  uint8_t indexType;  // 1: the primary key
};

// In the order Jet stores them, the primary key first.
constexpr LogicalIndexShape kLogicalIndexes[] = {{"Id", 1, 1}, {"ParentIdName", 0, 0}};

bool fixedType(uint8_t type) { return type != kTypeText && type != kTypeBinary && type != kTypeMemo && type != kTypeOle; }

void appendName(const Format& f, std::vector<uint8_t>& s, const std::string& name) {
  const std::vector<uint8_t> encoded = encodeName(f.version, name);
  s.insert(s.end(), encoded.begin(), encoded.end());
}

std::vector<uint8_t> header(const Format& f) {
  std::vector<uint8_t> h(f.tdefBlocks, 0);
  putDefinitionPageStart(f, h.data());
  if (f.version == Version::kJet4) {
    putU32(&h[kJet4DefinitionMagic], kJet4Magic);
    h[f.tdefAutoNumber + 4] = 1;  // beside the autonumber, as Jet 4 keeps it
  }
  h[f.tdefTableType] = kSystemTable;
  putU16(&h[f.tdefMaxCols], kColumnCount);
  putU16(&h[f.tdefNumVar], kColumnCount - 6);
  putU16(&h[f.tdefNumCols], kColumnCount);
  putU32(&h[f.tdefNumIdx], uint32_t(std::size(kLogicalIndexes)));
  putU32(&h[f.tdefNumRealIdx], uint32_t(std::size(kRealIndexes)));
  return h;
}

void appendColumns(const Format& f, uint16_t sortOrder, uint16_t codePage, std::vector<uint8_t>& s) {
  std::vector<std::vector<uint8_t>> descriptors;  // by number
  uint16_t fixedOffset = 0, varIndex = 0;
  for (uint16_t number = 0; number < kColumnCount; ++number) {
    const CatalogColumn& c = kColumns[number];
    std::vector<uint8_t> d(f.columnSize, 0);
    d[f.columnType] = c.type;
    putU16(&d[f.columnNumber], number);
    const bool fixed = fixedType(c.type);
    putU16(&d[f.columnVarIndex], varIndex);  // a fixed column's: the slot of the next variable one
    if (f.version == Version::kJet4) {
      putU32(&d[1], kJet4Magic);
      putU16(&d[f.columnMisc], sortOrder);
    } else {
      putU16(&d[f.columnNumber + 6], 1);
      putU16(&d[f.columnMisc - 2], sortOrder);
      putU16(&d[f.columnMisc], codePage);
    }
    d[f.columnFlags] = fixed ? kFixedColumn : c.type == kTypeBinary && number == 6 ? kOwnerColumn : kVariableColumn;
    const uint16_t length = !fixed && f.version == Version::kJet4 ? uint16_t(2 * c.bytes) : c.bytes;
    putU16(&d[f.columnFixedOffset], fixed ? fixedOffset : 0);
    putU16(&d[f.columnLength], length);
    descriptors.push_back(std::move(d));
    if (fixed) {
      fixedOffset = uint16_t(fixedOffset + length);
    } else {
      ++varIndex;
    }
  }
  std::vector<uint16_t> stored;
  for (uint16_t number = 0; number < kColumnCount; ++number)
    stored.push_back(f.version == Version::kJet4 ? kJet4StoredOrder[number] : number);
  for (uint16_t number : stored) s.insert(s.end(), descriptors[number].begin(), descriptors[number].end());
  for (uint16_t number : stored) appendName(f, s, kColumns[number].name);
}

void appendIndexes(const Format& f, std::vector<uint8_t>& s) {
  for (const RealIndexKey& index : kRealIndexes) {
    std::vector<uint8_t> d(f.realIndexSize, 0);
    if (f.version == Version::kJet4) putU32(&d[0], kJet4RealIndexMagic);
    for (uint32_t k = 0; k < kIndexColumnSlots; ++k) {
      uint8_t* slot = &d[f.realIndexColumns + 3 * k];
      putU16(slot, k < index.columnCount ? index.columns[k] : kUnusedIndexSlot);
      slot[2] = k < index.columnCount ? 1 : 0;
    }
    d[f.realIndexFlags] = uint8_t(kIndexUnique | (f.version == Version::kJet4 ? kJet4IndexFlag : 0));
    s.insert(s.end(), d.begin(), d.end());
  }
  for (const LogicalIndexShape& index : kLogicalIndexes) {
    std::vector<uint8_t> d(f.logicalIndexSize, 0);
    if (f.version == Version::kJet4) putU32(&d[0], kJet4Magic);
    putU32(&d[f.logicalNumber], index.number);
    putU32(&d[f.logicalRealIndex], index.number);
    putU32(&d[f.logicalRelIndexNumber], 0xFFFFFFFF);
    d[f.logicalCascadeUpdates] = 4;
    d[f.logicalCascadeDeletes] = 4;
    d[f.logicalIndexType] = index.indexType;
    s.insert(s.end(), d.begin(), d.end());
  }
  for (const LogicalIndexShape& index : kLogicalIndexes) appendName(f, s, index.name);
}

}  // namespace

std::vector<uint8_t> catalogDefinition(const Format& f, uint16_t sortOrder, uint16_t codePage) {
  std::vector<uint8_t> s = header(f);
  s.resize(s.size() + std::size(kRealIndexes) * f.indexStatSize, 0);
  appendColumns(f, sortOrder, codePage, s);
  appendIndexes(f, s);
  for (uint16_t column : kLongValueList) {
    uint8_t entry[kLongValueListEntry] = {};
    putU16(entry, column);
    s.insert(s.end(), entry, entry + kLongValueListEntry);
  }
  s.push_back(uint8_t(kLongValueListEnd));
  s.push_back(uint8_t(kLongValueListEnd >> 8));
  putU32(&s[f.tdefLength], uint32_t(s.size()));
  return s;
}

}  // namespace jet
