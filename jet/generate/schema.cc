/*
 * Describes the system and user tables in compact shapes and turns them into table definitions.
 * generatedSchema() expands the shapes for a version into Table objects, working out column
 * offsets, lengths and index flags; encodeDefinition() then serialises one Table and keeps the
 * bytes in it. Position carries meaning throughout: a column's or index's place in its shape
 * becomes its number. The autonumber is copied while encoding, so it must be set before.
 */
#include "jet/generate/schema.h"

#include "jet/format/coding.h"
#include "jet/format/table_definition.h"

namespace jet {
namespace {

constexpr uint8_t kUserTable = 0x4E;
constexpr uint8_t kSystemTable = 0x53;
constexpr uint8_t kColumnUpdatable = 0x02;
// A constant Access stores in several Jet 4 structures; nobody knows its meaning.
constexpr uint32_t kJet4Magic = 0x659;
constexpr uint32_t kJet4RealIndexMagic = 0x783;
constexpr uint8_t kJet4IndexFlag = 0x80;
constexpr uint16_t kGeneralSortOrder = 0x0409;
constexpr uint16_t kWesternCodePage = 1252;

struct ColumnShape {
  const char* name;
  uint8_t type;
  // Declared size as a user sees it; buildTable() turns it into the stored length in bytes.
  uint16_t characters;  // TEXT: characters; BINARY: bytes; others 0
  bool autoNumber;
};

struct IndexShape {
  const char* name;
  // Positions in the table's column list, in key order.
  std::vector<uint16_t> columns;
  uint8_t flags;
  bool primaryKey;
  // Set where the entries come in the order the rows are added. It is passed on in GeneratedIndex
  // and leaves the stored definition unchanged.
  bool inRowOrder = false;
};

struct TableShape {
  const char* name;
  uint8_t tableType;
  std::vector<ColumnShape> columns;
  std::vector<IndexShape> indexes;
};

// Zero means the type has no fixed width; storedFixed() makes an exception for BOOLEAN.
uint16_t fixedLength(uint8_t type) {
  switch (type) {
    case kTypeByte: return 1;
    case kTypeInteger: return 2;
    case kTypeLong: case kTypeSingle: return 4;
    case kTypeMoney: case kTypeDouble: case kTypeDateTime: return 8;
    default: return 0;
  }
}

// A BOOLEAN counts as fixed although it takes no bytes in the fixed area. In Customers, Created
// fills bytes 4 to 11, and Active and Balance both get offset 12.
bool storedFixed(uint8_t type) { return type == kTypeBoolean || fixedLength(type) != 0; }

Table buildTable(Version version, const TableShape& shape) {
  Table t;
  t.name = shape.name;
  t.tableType = shape.tableType;
  // Fixed and variable columns are numbered apart: the first by byte offset, the second by
  // ordinal. In Notes, Subject, Body and Attachment get variable indexes 0, 1 and 2, whatever
  // fixed columns lie between them.
  uint16_t fixedOffset = 0, varIndex = 0;
  for (const ColumnShape& s : shape.columns) {
    Column c;
    c.type = s.type;
    c.number = uint16_t(t.columns.size());
    c.name = s.name;
    c.flags = kColumnUpdatable;
    if (storedFixed(s.type)) {
      c.flags |= kColumnFixed;
      c.length = fixedLength(s.type);
      c.fixedOffset = fixedOffset;
      fixedOffset = uint16_t(fixedOffset + c.length);
    } else {
      c.varIndex = varIndex++;
      // Jet 4 counts two bytes a character in TEXT, so Code with 12 characters has length 24 there
      // and 12 in Jet 3. BINARY sizes are bytes already and stay as they are.
      c.length = s.type == kTypeText && version == Version::kJet4 ? uint16_t(2 * s.characters) : s.characters;
    }
    if (s.autoNumber) c.flags |= kColumnAutoNumber;
    if (version == Version::kJet4 && (s.type == kTypeText || s.type == kTypeMemo)) c.extraFlags = kColumnCompressedUnicode;
    t.columns.push_back(c);
    t.storedColumnOrder.push_back(t.storedColumnOrder.size());
    // Only the column number is known at this point; the entry's other members start empty.
    if (c.longValue()) t.longValueColumns.push_back(LongValueColumn{c.number, {}, {}, {}, {}, {}});
  }
  t.maxCols = uint16_t(t.columns.size());
  t.numVar = varIndex;
  for (const IndexShape& s : shape.indexes) {
    RealIndex index;
    for (uint16_t column : s.columns) index.columns.push_back(IndexColumn{column, true});
    index.flags = uint8_t(s.flags | (version == Version::kJet4 ? kJet4IndexFlag : 0));
    LogicalIndex logical;
    logical.number = uint32_t(t.logicalIndexes.size());
    // Each logical index gets a real index of its own under the same number, so the two lists stay
    // parallel.
    logical.realIndex = logical.number;
    logical.indexType = s.primaryKey ? 1 : 0;
    logical.name = s.name;
    t.realIndexes.push_back(index);
    t.logicalIndexes.push_back(logical);
  }
  return t;
}

// The order here is the order of the generated tables, and the Jet 4 step at the end finds
// MSysQueries by its position, 2. Moving a table means changing that too. Index columns are
// positions as well: ParentIdName on {1, 2} covers ParentId and Name.
std::vector<TableShape> tableShapes(Version version) {
  const uint8_t unique = kIndexUnique, key = kIndexUnique | kIndexRequired;
  std::vector<TableShape> shapes = {
      {"MSysObjects", kSystemTable,
       {{"Id", kTypeLong, 0, false}, {"ParentId", kTypeLong, 0, false}, {"Name", kTypeText, 255, false},
        {"Type", kTypeInteger, 0, false}, {"DateCreate", kTypeDateTime, 0, false},
        {"DateUpdate", kTypeDateTime, 0, false}, {"Owner", kTypeBinary, 255, false}, {"Flags", kTypeLong, 0, false},
        {"Database", kTypeMemo, 0, false}, {"Connect", kTypeMemo, 0, false}, {"ForeignName", kTypeText, 255, false},
        {"RmtInfoShort", kTypeBinary, 255, false}, {"RmtInfoLong", kTypeOle, 0, false}, {"Lv", kTypeOle, 0, false},
        {"LvProp", kTypeOle, 0, false}, {"LvModule", kTypeOle, 0, false}, {"LvExtra", kTypeOle, 0, false}},
       {{"Id", {0}, key, true}, {"ParentIdName", {1, 2}, unique, false}}},
      {"MSysACEs", kSystemTable,
       {{"ObjectId", kTypeLong, 0, false}, {"SID", kTypeBinary, 255, false}, {"ACM", kTypeLong, 0, false},
        {"FInheritable", kTypeBoolean, 0, false}},
       {{"ObjectId", {0}, kIndexRequired, false}}},
      {"MSysQueries", kSystemTable,
       {{"ObjectId", kTypeLong, 0, false}, {"Attribute", kTypeByte, 0, false}, {"Order", kTypeBinary, 255, false},
        {"Name1", kTypeText, 255, false}, {"Name2", kTypeText, 255, false}, {"Expression", kTypeMemo, 0, false},
        {"Flag", kTypeInteger, 0, false}},
       {{"ObjectIdAttributeOrder", {0, 1, 2}, kIndexUnique, false}}},
      {"MSysRelationships", kSystemTable,
       {{"szRelationship", kTypeText, 64, false}, {"grbit", kTypeLong, 0, false}, {"ccolumn", kTypeLong, 0, false},
        {"icolumn", kTypeLong, 0, false}, {"szObject", kTypeText, 64, false}, {"szColumn", kTypeText, 64, false},
        {"szReferencedObject", kTypeText, 64, false}, {"szReferencedColumn", kTypeText, 64, false}},
       {{"szRelationship", {0}, kIndexIgnoreNulls, false}, {"szObject", {4}, kIndexIgnoreNulls, false},
        {"szReferencedObject", {6}, kIndexIgnoreNulls, false}}},
      {"Customers", kUserTable,
       {{"CustomerID", kTypeLong, 0, true}, {"Code", kTypeText, 12, false}, {"Name", kTypeText, 50, false},
        {"City", kTypeText, 30, false}, {"Created", kTypeDateTime, 0, false}, {"Active", kTypeBoolean, 0, false},
        {"Balance", kTypeMoney, 0, false}},
       {{"PrimaryKey", {0}, key, true, true}, {"Code", {1}, unique, false}, {"Name", {2}, 0, false}}},
      {"Orders", kUserTable,
       {{"OrderID", kTypeLong, 0, true}, {"CustomerID", kTypeLong, 0, false}, {"OrderDate", kTypeDateTime, 0, false},
        {"Status", kTypeByte, 0, false}, {"Total", kTypeMoney, 0, false}, {"ShipTo", kTypeText, 80, false}},
       {{"PrimaryKey", {0}, key, true, true}, {"CustomerID", {1}, 0, false}, {"OrderDate", {2}, 0, false, true}}},
      {"OrderLines", kUserTable,
       {{"LineID", kTypeLong, 0, true}, {"OrderID", kTypeLong, 0, false}, {"Product", kTypeText, 40, false},
        {"Quantity", kTypeInteger, 0, false}, {"UnitPrice", kTypeDouble, 0, false}, {"Remark", kTypeMemo, 0, false}},
       {{"PrimaryKey", {0}, key, true, true}, {"OrderID", {1}, 0, false, true}}},
      {"Notes", kUserTable,
       {{"NoteID", kTypeLong, 0, true}, {"CustomerID", kTypeLong, 0, false}, {"Subject", kTypeText, 60, false},
        {"Written", kTypeDateTime, 0, false}, {"Body", kTypeMemo, 0, false}, {"Attachment", kTypeOle, 0, false}},
       {{"PrimaryKey", {0}, key, true, true}, {"CustomerID", {1}, 0, false}}},
  };
  // Jet 4 added a column to the query table.
  if (version == Version::kJet4) shapes[2].columns.push_back({"LvExtra", kTypeLong, 0, false});
  return shapes;
}

// The length prefix counts bytes, not characters. In Jet 4 it takes two bytes, low byte first, and
// each character is followed by a zero: "Code" becomes 8, 0, then eight bytes. In Jet 3 it is a
// single byte, so a name may have at most 255 characters.
void appendName(const Format& f, std::vector<uint8_t>& out, const std::string& name) {
  if (f.nameLengthSize == 1) {
    out.push_back(uint8_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    return;
  }
  out.push_back(uint8_t(2 * name.size()));
  out.push_back(uint8_t((2 * name.size()) >> 8));
  for (char c : name) {  // schema names are ASCII
    out.push_back(uint8_t(c));
    out.push_back(0);
  }
}

// Starts from zeros, so whatever is not set here is stored as zero. The versions differ in more
// than offsets: Jet 3 keeps a code page beside the sort order, while Jet 4 has the extra flags
// instead.
std::vector<uint8_t> columnDescriptor(const Format& f, const Column& c) {
  std::vector<uint8_t> d(f.columnSize, uint8_t(0));
  d[f.columnType] = c.type;
  putU16(&d[f.columnNumber], c.number);
  putU16(&d[f.columnVarIndex], c.varIndex);
  putU16(&d[f.columnNumber + 4], c.number);  // the column number again, as Access writes it
  if (f.version == Version::kJet4) {
    putU32(&d[1], kJet4Magic);
    putU16(&d[f.columnMisc], kGeneralSortOrder);
    d[f.columnExtraFlags] = c.extraFlags;
  } else {
    putU16(&d[f.columnMisc - 2], kGeneralSortOrder);
    putU16(&d[f.columnMisc], kWesternCodePage);
  }
  d[f.columnFlags] = c.flags;
  putU16(&d[f.columnFixedOffset], c.fixedOffset);
  putU16(&d[f.columnLength], c.length);
  return d;
}

std::vector<uint8_t> realIndexDescriptor(const Format& f, const RealIndex& index) {
  std::vector<uint8_t> d(f.realIndexSize, uint8_t(0));
  if (f.version == Version::kJet4) putU32(&d[0], kJet4RealIndexMagic);
  // The descriptor has a fixed number of three-byte slots, a column number and a direction byte,
  // and unused ones must be marked with 0xFFFF, since 0 is a valid column. ParentIdName fills two
  // slots with columns 1 and 2, both ascending, and the rest are marked unused.
  for (uint32_t k = 0; k < kIndexColumnSlots; ++k) {
    uint8_t* slot = &d[f.realIndexColumns + 3 * k];
    putU16(slot, k < index.columns.size() ? index.columns[k].column : 0xFFFF);
    slot[2] = k < index.columns.size() && index.columns[k].ascending ? 1 : 0;
  }
  d[f.realIndexFlags] = index.flags;
  return d;
}

std::vector<uint8_t> logicalIndexDescriptor(const Format& f, const LogicalIndex& index) {
  std::vector<uint8_t> d(f.logicalIndexSize, uint8_t(0));
  if (f.version == Version::kJet4) putU32(&d[0], kJet4Magic);
  putU32(&d[f.logicalNumber], index.number);
  putU32(&d[f.logicalRealIndex], index.realIndex);
  // All ones mean that no index of another table is tied to this one by a relationship.
  putU32(&d[f.logicalRelIndexNumber], 0xFFFFFFFF);
  d[f.logicalCascadeUpdates] = 4;  // what Access stores in indexes of no relationship
  d[f.logicalCascadeDeletes] = 4;
  d[f.logicalIndexType] = index.indexType;
  return d;
}

template <typename T>
void append(std::vector<uint8_t>& out, const T& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<GeneratedTable> generatedSchema(Version version) {
  std::vector<GeneratedTable> tables;
  for (const TableShape& shape : tableShapes(version)) {
    GeneratedTable g;
    g.table = buildTable(version, shape);
    // Added in the order of the shape, so entry i describes realIndexes[i] of the table.
    for (const IndexShape& index : shape.indexes) g.indexes.push_back(GeneratedIndex{index.name, index.primaryKey, index.inRowOrder});
    tables.push_back(std::move(g));
  }
  return tables;
}

// Writes the blocks in the order the format expects and notes in t.blocks where some of them
// start, as offsets into the definition. Row counts and index statistics are not filled in here;
// their bytes stay zero. The table is changed as well: each column and index keeps a copy of its
// descriptor.
void encodeDefinition(const Format& f, GeneratedTable& generated) {
  Table& t = generated.table;
  std::vector<uint8_t> s(f.tdefBlocks, uint8_t(0));
  if (f.version == Version::kJet4) {
    putU32(&s[0x0C], kJet4Magic);
    // This byte lies just past the four of the autonumber, so the write below does not overwrite
    // it.
    s[f.tdefAutoNumber + 4] = 1;  // the flag Access keeps beside the autonumber
  }
  putU32(&s[f.tdefAutoNumber], t.autoNumber);
  s[f.tdefTableType] = t.tableType;
  putU16(&s[f.tdefMaxCols], t.maxCols);
  putU16(&s[f.tdefNumVar], t.numVar);
  putU16(&s[f.tdefNumCols], uint16_t(t.columns.size()));
  putU32(&s[f.tdefNumIdx], uint32_t(t.logicalIndexes.size()));
  putU32(&s[f.tdefNumRealIdx], uint32_t(t.realIndexes.size()));
  t.blocks.statistics = s.size();
  // One zeroed statistics entry per real index, which has to come before the column descriptors.
  s.resize(s.size() + t.realIndexes.size() * f.indexStatSize, 0);
  for (Column& c : t.columns) {
    c.descriptor = columnDescriptor(f, c);
    append(s, c.descriptor);
  }
  // Names follow all the descriptors and carry no number, so they are matched to columns by order
  // alone; both loops must run over the same vector.
  for (const Column& c : t.columns) appendName(f, s, c.name);
  t.blocks.realIndexes = s.size();
  for (RealIndex& index : t.realIndexes) {
    index.descriptor = realIndexDescriptor(f, index);
    append(s, index.descriptor);
  }
  t.blocks.logicalIndexes = s.size();
  for (LogicalIndex& index : t.logicalIndexes) {
    index.descriptor = logicalIndexDescriptor(f, index);
    append(s, index.descriptor);
  }
  // Only logical indexes have names, again in the order of their descriptors.
  for (const LogicalIndex& index : t.logicalIndexes) appendName(f, s, index.name);
  t.blocks.longValues = s.size();
  for (const LongValueColumn& lv : t.longValueColumns) {
    uint8_t entry[kLongValueListEntry] = {};
    // Just the column number is set; the rest of the entry stays zero.
    putU16(entry, lv.column);
    s.insert(s.end(), entry, entry + kLongValueListEntry);
  }
  // The end mark is written low byte first, and also when the list is empty, as for Customers and
  // Orders.
  s.push_back(uint8_t(kLongValueListEnd));
  s.push_back(uint8_t(kLongValueListEnd >> 8));
  // s is given up here, so every offset in t.blocks has to be taken before.
  t.definition = std::move(s);
}

}  // namespace jet
