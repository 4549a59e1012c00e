#include "jet/format/column_types.h"

#include <algorithm>
#include <optional>
#include <string>

#include "jet/format/table_definition.h"
#include "jet/read/damage.h"

namespace jet {
namespace {

// The type codes Jet 3 and Jet 4 write: 0x11 is Jet 4's own, for the binary data
// Access keeps of its objects.
bool writtenType(uint8_t type) { return type >= kTypeBoolean && type <= 0x11; }

std::optional<uint8_t> fixedTypeOfLength(uint16_t length) {
  switch (length) {
    case 0: return kTypeBoolean;
    case 1: return kTypeByte;
    case 2: return kTypeInteger;
    case 4: return kTypeLong;
    case 8: return kTypeDouble;
    case kGuidSize: return kTypeGuid;
    case kNumericSize: return kTypeNumeric;
    default: return std::nullopt;
  }
}

uint8_t typeTold(const Format& f, const Table& table, const Column& c) {
  const bool marked = (c.extraFlags & kColumnCompressedUnicode) != 0;
  const bool longValue = std::any_of(table.longValueColumns.begin(), table.longValueColumns.end(),
                                     [&](const LongValueColumn& lv) { return lv.column == c.number; });
  // Access makes a text compressed unless told otherwise, and Jet 3 has no mark.
  if (longValue) return marked || f.version == Version::kJet3 ? kTypeMemo : kTypeOle;
  // BINARY columns are made only by code, never in Access's designer.
  if (marked || !c.fixed()) return kTypeText;
  // A fixed length no fixed-size type has is a fixed-length text's.
  return fixedTypeOfLength(c.length).value_or(kTypeText);
}

std::string typeName(uint8_t type) {
  switch (type) {
    case kTypeBoolean: return "Yes/No";
    case kTypeByte: return "BYTE";
    case kTypeInteger: return "INTEGER";
    case kTypeLong: return "LONG";
    case kTypeDouble: return "DOUBLE";
    case kTypeText: return "TEXT";
    case kTypeMemo: return "MEMO";
    case kTypeOle: return "OLE";
    case kTypeGuid: return "GUID";
    default: return "NUMERIC";
  }
}

}  // namespace

void restoreColumnTypes(const Format& f, Table& table, LossList& losses) {
  for (size_t stored = 0; stored < table.columns.size(); ++stored) {
    Column& c = table.columns[table.storedColumnOrder[stored]];
    if (writtenType(c.type)) continue;
    const uint8_t was = c.type;
    c.type = typeTold(f, table, c);
    if (c.type == kTypeNumeric) c.scale = c.descriptor[f.columnMisc + 1];
    for (uint8_t* d : {c.descriptor.data(), descriptorInDefinition(f, table, stored)}) d[f.columnType] = c.type;
    if (c.type == kTypeDouble) table.typesToSettle.push_back(c.number);
    const bool guessed = c.type == kTypeLong || c.type == kTypeDouble;
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
               "the definition gives the column '" + c.name + "' the type code " + std::to_string(was) +
                   ", which no engine writes; it is read as " + typeName(c.type) + ", as its descriptor stores it" +
                   (guessed ? std::string(c.type == kTypeLong ? " (or a SINGLE" : " (or a date or currency amount") +
                                  ", whose bytes it keeps as they are)"
                            : ""));
  }
}

}  // namespace jet
