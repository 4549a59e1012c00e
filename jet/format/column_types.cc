#include "jet/format/column_types.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "jet/format/table_definition.h"
#include "jet/read/damage.h"

namespace jet {
namespace {

// Whether an engine of the file's version writes the column's type code. Jet 3
// has no NUMERIC, and Jet 4 gives 0x11 only to the fixed block of its own data
// Access keeps of its objects (MSysAccessObjects); 0x0D and 0x0E, whose use is
// not known, are kept as they are.
bool writtenType(const Format& f, const Column& c) {
  if (c.type >= kTypeBoolean && c.type <= kTypeGuid) return true;
  if (f.version == Version::kJet3) return false;
  if (c.type == kTypeNumeric) return true;
  return c.type == kTypeAccessData && c.fixed() && c.length == kAccessDataSize;
}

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

// Gives the column stored `stored`th the type its descriptor tells, in the columns
// and in the definition the copy is written from; returns what the report says of
// the new type.
std::string retype(const Format& f, Table& table, size_t stored) {
  Column& c = table.columns[table.storedColumnOrder[stored]];
  setColumnType(f, table, stored, typeTold(f, table, c));
  if (c.type == kTypeNumeric) c.scale = c.descriptor[f.columnMisc + 1];
  if (c.type == kTypeDouble) table.typesToSettle.push_back(c.number);
  const bool guessed = c.type == kTypeLong || c.type == kTypeDouble;
  return "it is read as " + typeName(c.type) + ", as its descriptor stores it" +
         (guessed ? std::string(c.type == kTypeLong ? " (or a SINGLE" : " (or a date or currency amount") +
                        ", whose bytes it keeps as they are)"
                  : "");
}

}  // namespace

void restoreColumnTypes(const Format& f, Table& table, LossList& losses) {
  for (size_t stored = 0; stored < table.columns.size(); ++stored) {
    Column& c = table.columns[table.storedColumnOrder[stored]];
    if (writtenType(f, c)) continue;
    const uint8_t was = c.type;
    const std::string told = retype(f, table, stored);
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
               "the definition gives the column '" + c.name + "' the type code " + std::to_string(was) +
                   ", which no engine writes; " + told);
  }
}

void restoreLongValueTypes(const Format& f, Table& table, LossList& losses) {
  std::map<uint16_t, size_t> listed;
  for (const LongValueColumn& lv : table.longValueColumns) ++listed[lv.column];
  size_t strays = 0;  // entries that name no MEMO or OLE column once
  for (const auto& [number, times] : listed) {
    const Column* c = table.columnByNumber(number);
    if (c == nullptr || !c->longValue() || times > 1) strays += times;
  }
  std::vector<const Column*> unlisted, listedOthers;
  for (const Column& c : table.columns) {
    const auto entry = listed.find(c.number);
    if (c.longValue() && entry == listed.end()) unlisted.push_back(&c);
    if (!c.longValue() && entry != listed.end() && entry->second == 1) listedOthers.push_back(&c);
  }
  auto restore = [&](const Column& c, const std::string& why) {
    const uint8_t was = c.type;
    const std::string name = c.name;
    const std::string told = retype(f, table, storedPosition(table, c));
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
               "the definition gives the column '" + name + "' the type " + std::to_string(was) + ", but " + why +
                   "; " + told);
  };
  // A MEMO or OLE column is variable and states no length; any other states one.
  if (unlisted.empty() && strays == 1 && listedOthers.size() == 1 && !listedOthers.front()->fixed() &&
      listedOthers.front()->length == 0) {
    restore(*listedOthers.front(), "the long-value list names it and its descriptor is a MEMO or OLE column's");
  }
  if (strays != 0) return;
  for (const Column* c : unlisted) {
    if (c->fixed() || c->length != 0) {
      restore(*c, "the long-value list does not name it and its descriptor states a length");
    }
  }
}

void restoreNumericScales(const Format& f, Table& table, LossList& losses) {
  for (size_t stored = 0; stored < table.columns.size(); ++stored) {
    Column& c = table.columns[table.storedColumnOrder[stored]];
    if (c.type != kTypeNumeric) continue;
    uint8_t precision = c.descriptor[f.columnMisc];
    uint8_t scale = c.descriptor[f.columnMisc + 1];
    std::string why;
    if (precision == 0 || precision > kMostDecimalDigits) {
      why = "the precision " + std::to_string(precision) + ", beyond the 1 to " +
            std::to_string(kMostDecimalDigits) + " digits a decimal holds; it is read with " +
            std::to_string(kMostDecimalDigits) + ", which every value fits";
      precision = kMostDecimalDigits;
    }
    if (scale > precision) {
      if (!why.empty()) why += ", and ";
      why += "the scale " + std::to_string(scale) + ", more decimals than its " + std::to_string(precision) +
             " digits; it is read with no decimals, so its values may be whole multiples of what they were";
      scale = 0;
    }
    if (why.empty()) continue;
    c.scale = scale;
    for (uint8_t* d : {c.descriptor.data(), descriptorInDefinition(f, table, stored)}) {
      d[f.columnMisc] = precision;
      d[f.columnMisc + 1] = scale;
    }
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
               "the definition gives the decimal column '" + c.name + "' " + why);
  }
}

}  // namespace jet
