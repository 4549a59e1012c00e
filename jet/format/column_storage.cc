#include "jet/format/column_storage.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include "jet/format/coding.h"
#include "jet/format/table_definition.h"
#include "jet/read/damage.h"

namespace jet {
namespace {

struct Names {
  std::set<uint16_t> columns, indexes, longValues;
};

Names namedNumbers(const Table& table) {
  Names n;
  for (const Column& c : table.columns) n.columns.insert(c.number);
  for (const RealIndex& index : table.realIndexes)
    for (const IndexColumn& c : index.columns) n.indexes.insert(c.column);
  for (const LongValueColumn& lv : table.longValueColumns) n.longValues.insert(lv.column);
  return n;
}

// One past the highest column number a row can count: a row states its column
// count in rowCountSize bytes, one in Jet 3, and holds a null-mask bit for each
// column within its page.
uint32_t numberEnd(const Format& f) {
  const uint32_t room = f.pageSize - f.dataRowTable - 2 - 3 * f.rowCountSize;  // a row of no variable column
  return std::min<uint32_t>({kLongValueListEnd, (1u << (8 * f.rowCountSize)) - 1, 8 * room});
}

// A number below `end` the column may take that nothing else claims; a long-value
// column prefers one the long-value list names for no column, whose maps are then
// its own.
std::optional<uint16_t> freeNumber(const Column& column, const Names& names, uint32_t end) {
  for (int pass = column.longValue() ? 0 : 1; pass < 2; ++pass) {
    for (uint32_t n = 0; n < end; ++n) {
      if (names.columns.count(uint16_t(n)) || names.indexes.count(uint16_t(n))) continue;
      if (names.longValues.count(uint16_t(n)) == (pass == 0)) return uint16_t(n);
    }
  }
  return std::nullopt;
}

void keepPlaceInFile(Column& c) {
  if (!c.placeInFile) c.placeInFile = Column::Place{c.number, c.fixedOffset, c.varIndex};
}

bool holdsFixedBytes(const Column& c) { return c.fixed() && c.type != kTypeBoolean && c.length != 0; }

// Whether the column has a place of its own in the rows: a Yes/No or empty fixed
// column has none.
bool hasPlace(const Column& c) { return !c.fixed() || holdsFixedBytes(c); }

// Whether every column of `table` but `column` is numbered below the table's
// column count, as every column of a sound definition is.
bool othersBelowCount(const Table& table, const Column& column) {
  return std::all_of(table.columns.begin(), table.columns.end(),
                     [&](const Column& c) { return &c == &column || c.number < table.maxCols; });
}

// A place a column has in the file's rows: bytes of the fixed area, or a slot of
// the variable-offset table.
struct PlaceKind {
  bool fixed;
  uint32_t Format::*field;  // where a descriptor gives it
  const char* noun;         // as the report names it
};

const PlaceKind kFixedBytes{true, &Format::columnFixedOffset, "byte"};
const PlaceKind kVarSlot{false, &Format::columnVarIndex, "variable slot"};

bool takesPlace(const PlaceKind& k, const Column& c) { return k.fixed ? holdsFixedBytes(c) : !c.fixed(); }
uint32_t placeOf(const PlaceKind& k, const Column& c) { return k.fixed ? c.fixedOffset : c.varIndex; }
uint32_t sizeOf(const PlaceKind& k, const Column& c) { return k.fixed ? c.length : 1; }

// Whether no row, however long, reaches the place: bytes past a page, a slot whose
// offsets table would not fit one.
bool beyondAnyRow(const Format& f, const PlaceKind& k, const Column& c) {
  return k.fixed ? placeOf(k, c) + sizeOf(k, c) > f.pageSize
                 : uint64_t(f.rowCountSize) * (uint64_t(c.varIndex) + 3) > f.pageSize;
}

// The number a column numbered beyond what a row can count (a damaged number) had,
// where the rest of the definition tells it: of the numbers no other column has
// and the column count covers, the one between the numbers of its neighbours in
// place (Jet places columns in the order of their numbers, fixed ones by offset,
// variable ones by slot), or of those the one an index or the long-value list
// still names.
std::optional<uint16_t> lostNumber(const Format& f, const Table& table, const Column& column, const Names& names,
                                   uint32_t end) {
  uint32_t low = 0, high = end;  // the number lies in [low, high)
  if (hasPlace(column)) {
    auto place = [&](const Column& c) { return column.fixed() ? c.fixedOffset : c.varIndex; };
    const PlaceKind& kind = column.fixed() ? kFixedBytes : kVarSlot;
    for (const Column& c : table.columns) {
      // A neighbour beyond any row has lost its place, and tells nothing by it.
      if (&c == &column || c.fixed() != column.fixed() || !hasPlace(c) || c.number >= end ||
          beyondAnyRow(f, kind, c))
        continue;
      if (place(c) < place(column)) low = std::max<uint32_t>(low, uint32_t(c.number) + 1);
      if (place(c) > place(column)) high = std::min<uint32_t>(high, c.number);
    }
  }
  // The column count of the definition covers every number a row holds, when it
  // covers the other columns'.
  if (othersBelowCount(table, column)) high = std::min<uint32_t>(high, table.maxCols);
  std::vector<uint16_t> free, named;
  for (uint32_t n = low; n < high; ++n) {
    if (names.columns.count(uint16_t(n))) continue;
    free.push_back(uint16_t(n));
    if (names.indexes.count(uint16_t(n)) || (column.longValue() && names.longValues.count(uint16_t(n))))
      named.push_back(uint16_t(n));
  }
  if (free.size() == 1) return free.front();
  if (named.size() == 1) return named.front();
  return std::nullopt;
}

// Gives each column numbered beyond what a row can count a number it can: the
// null-mask bit and count of every row the copy writes must reach it. The number
// it had, where the rest of the definition tells it, is where the file's rows hold
// it too; else its values cannot be read, and the copy holds it NULL.
void renumberUncountable(const Format& f, Table& table, LossList& losses) {
  Names names = namedNumbers(table);
  const uint32_t end = numberEnd(f);
  for (Column& c : table.columns) {
    // Every column's number is below the table's column count; one alone beyond it
    // may be a damaged number as well as the count a damaged count.
    const bool alone = c.number >= table.maxCols && othersBelowCount(table, c);
    if (c.number < end && !alone) continue;
    const std::string beyond = c.number >= end ? "the " + std::to_string(end) + " columns a row can count"
                                               : "the table's column count (" + std::to_string(table.maxCols) + ")";
    if (const std::optional<uint16_t> lost = lostNumber(f, table, c, names, end)) {
      recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
                 "the definition gives the column '" + c.name + "' the number " + std::to_string(c.number) +
                     ", beyond " + beyond + "; it is read as column " + std::to_string(*lost) +
                     ", the number the rest of the definition leaves it");
      c.number = *lost;
      keepPlaceInFile(c);  // where the rows hold it: storeMoves puts the number in the definition
      names.columns.insert(c.number);
      continue;
    }
    if (c.number < end) continue;  // the count may be what is damaged: repairRowCounts raises it
    const std::optional<uint16_t> number = freeNumber(c, names, end);
    if (!number) continue;  // left as it is, repairRowCounts refuses the definition
    keepPlaceInFile(c);
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
               "the definition gives the column '" + c.name + "' the number " + std::to_string(c.number) +
                   ", beyond the " + std::to_string(end) + " columns a row can count; it is stored as column " +
                   std::to_string(*number));
    recordLoss(losses, CompactLoss::Kind::kValueNulled, table.name, pageName(table.tdefPage),
               "the values of the column '" + c.name + "' cannot be read, since the number the rows hold it by is "
               "lost; the copy holds it NULL in every row");
    c.number = *number;
    names.columns.insert(c.number);
  }
}

// Whether the column at `position` in table.columns has a number between those of
// its neighbours in the fixed area (fixed columns, by offset) or in the variable
// slots (by slot): Jet places columns in the order of their numbers, so a damaged
// number stands out of it.
bool inPlaceOrder(const Table& table, size_t position) {
  const Column& column = table.columns[position];
  const bool fixed = column.fixed();
  if (!hasPlace(column)) return false;
  auto place = [&](const Column& c) { return fixed ? c.fixedOffset : c.varIndex; };
  bool ordered = true;
  for (const Column& other : table.columns) {
    // The columns sharing its number are what is being decided.
    if (other.number == column.number || other.fixed() != fixed || !hasPlace(other)) continue;
    if (place(other) < place(column) && other.number >= column.number) ordered = false;
    if (place(other) > place(column) && other.number <= column.number) ordered = false;
  }
  return ordered;
}

// Gives every column but one of each shared number a number of its own. The one
// kept on it agrees with the long-value list, and with the order of places, where
// one does: the column whose number was damaged is the one moved.
void separateNumbers(const Format& f, Table& table, LossList& losses) {
  Names names = namedNumbers(table);
  std::vector<Column>& columns = table.columns;
  for (size_t first = 0, end = 0; first < columns.size(); first = end) {
    end = first + 1;
    while (end < columns.size() && columns[end].number == columns[first].number) ++end;
    if (end - first == 1) continue;
    const uint16_t shared = columns[first].number;
    auto agrees = [&](size_t i) { return columns[i].longValue() == (names.longValues.count(shared) != 0); };
    size_t best = first;
    int bestScore = -1;
    for (size_t i = first; i < end; ++i) {
      const int score = (agrees(i) ? 2 : 0) + (inPlaceOrder(table, i) ? 1 : 0);
      if (score > bestScore) std::tie(best, bestScore) = std::tie(i, score);
    }
    const Column& keeper = columns[best];
    for (size_t i = first; i < end; ++i) {
      if (i == best) continue;
      Column& c = columns[i];
      const std::optional<uint16_t> number = freeNumber(c, names, numberEnd(f));
      // Without a number to take, the column stays where it is: a copy that cannot
      // store its values apart reads differently, and its verification refuses it.
      if (!number) continue;
      keepPlaceInFile(c);
      c.number = *number;
      names.columns.insert(c.number);
      recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
                 "the definition gives the column '" + c.name + "' the number " + std::to_string(shared) +
                     " of the column '" + keeper.name + "'; it is stored apart as column " + std::to_string(c.number));
    }
  }
}

// Gives each fixed column of a fixed-size type the length its type has: a value is
// read and written in as many bytes as the column's length, so a longer one would
// reach over its neighbours and read as no value of its type, a shorter one would
// lose bytes of every value.
void fixTypeLengths(const Format& f, Table& table, LossList& losses) {
  for (size_t stored = 0; stored < table.columns.size(); ++stored) {
    Column& c = table.columns[table.storedColumnOrder[stored]];
    const uint16_t size = uint16_t(storedSize(c.type));
    if (!c.fixed() || size == 0 || c.length == size) continue;
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
               "the definition gives the column '" + c.name + "' a length of " + std::to_string(c.length) +
                   " bytes; it is stored in the " + std::to_string(size) + " its type has");
    c.length = size;
    for (uint8_t* d : {c.descriptor.data(), descriptorInDefinition(f, table, stored)}) putU16(d + f.columnLength, size);
  }
}


// Writes the `stored`th column's place of kind `k` into its descriptors.
void writePlace(const Format& f, const PlaceKind& k, Table& table, size_t stored) {
  Column& column = table.columns[table.storedColumnOrder[stored]];
  for (uint8_t* d : {column.descriptor.data(), descriptorInDefinition(f, table, stored)})
    putU16(d + f.*k.field, uint16_t(placeOf(k, column)));
}


// Reads the `stored`th column at `place` and writes the copy's definition so.
void movePlace(const Format& f, const PlaceKind& k, Table& table, size_t stored, uint32_t place,
               const std::string& where, const std::string& order, LossList& losses) {
  Column& column = table.columns[table.storedColumnOrder[stored]];
  recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
             "the definition puts the column '" + column.name + "' at " + k.noun + " " +
                 std::to_string(placeOf(k, column)) + ", " + where + "; it is read at " + k.noun + " " +
                 std::to_string(place) + ", where the order of column numbers " + order);
  (k.fixed ? column.fixedOffset : column.varIndex) = uint16_t(place);
  // The place is where the file's rows hold the column, whatever number it is read by.
  if (column.placeInFile) (k.fixed ? column.placeInFile->fixedOffset : column.placeInFile->varIndex) = uint16_t(place);
  writePlace(f, k, table, stored);
}

// Jet places columns one after another in the order of their numbers, fixed ones
// by offset, variable ones by slot. A column the definition puts beyond any row (a
// damaged place) is read where that order leaves a gap of its size: after the
// column numbered before it, up to the one numbered after it (or at the end of the
// others). Where no such gap is, or more than one column is out, the column stays
// where it is and its rows cannot be read.
void restorePlace(const Format& f, const PlaceKind& k, Table& table, LossList& losses) {
  std::vector<size_t> out;
  for (size_t stored = 0; stored < table.columns.size(); ++stored) {
    const Column& c = table.columns[table.storedColumnOrder[stored]];
    if (takesPlace(k, c) && beyondAnyRow(f, k, c)) out.push_back(stored);
  }
  if (out.size() != 1) return;
  Column& column = table.columns[table.storedColumnOrder[out.front()]];
  const Column* before = nullptr;
  const Column* after = nullptr;
  uint32_t end = 0;
  for (const Column& c : table.columns) {
    if (&c == &column || !takesPlace(k, c)) continue;
    end = std::max(end, placeOf(k, c) + sizeOf(k, c));
    if (c.number < column.number && (!before || c.number > before->number)) before = &c;
    if (c.number > column.number && (!after || c.number < after->number)) after = &c;
  }
  const uint32_t start = before ? placeOf(k, *before) + sizeOf(k, *before) : 0;
  if ((after ? placeOf(k, *after) : end) != (after ? start + sizeOf(k, column) : start)) return;
  // A column beyond any row wherever it stands has a damaged size, not place.
  Column moved = column;
  (k.fixed ? moved.fixedOffset : moved.varIndex) = uint16_t(start);
  if (beyondAnyRow(f, k, moved)) return;
  movePlace(f, k, table, out.front(), start, "beyond any row", "leaves it room", losses);
}

// Whether the columns are numbered from 0 with no number missing: no column was
// deleted, and Jet placed each right after the one numbered before it, fixed ones
// by offset, variable ones by slot, as in every such definition of Access's that
// we have read.
bool noNumberMissing(const Table& table) {
  std::set<uint16_t> numbers;
  for (const Column& c : table.columns) numbers.insert(c.number);
  return numbers.size() == table.columns.size() && (numbers.empty() || *numbers.rbegin() == numbers.size() - 1);
}

// The columns taking a place of kind `k` that stand out of the place the order of
// column numbers gives them, each with that place: stored position and place.
std::vector<std::pair<size_t, uint32_t>> outOfOrder(const PlaceKind& k, const Table& table) {
  std::vector<size_t> order;  // stored positions of the columns taking a place, by number
  for (size_t stored = 0; stored < table.columns.size(); ++stored)
    if (takesPlace(k, table.columns[table.storedColumnOrder[stored]])) order.push_back(stored);
  auto column = [&](size_t stored) -> const Column& { return table.columns[table.storedColumnOrder[stored]]; };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return column(a).number < column(b).number; });
  std::vector<std::pair<size_t, uint32_t>> out;
  uint32_t at = 0;
  for (size_t stored : order) {
    if (placeOf(k, column(stored)) != at) out.emplace_back(stored, at);
    at += sizeOf(k, column(stored));
  }
  return out;
}

// Whether every column, fixed and variable, stands where the order of column
// numbers puts it.
bool inNumberOrder(const Table& table) {
  return outOfOrder(kFixedBytes, table).empty() && outOfOrder(kVarSlot, table).empty();
}

// A column marked variable that is stored fixed, or fixed that is stored variable
// (a damaged flag), where no column was deleted: the one column whose other mark
// puts every column, fixed and variable, where the order of column numbers puts it.
// A MEMO or OLE column is never fixed. A fixed column of a fixed-size type is not
// taken for a variable one: Jet gives such a column the slot of the next variable
// column, so one that ends the order would read as in order, and a fixed column
// with a damaged offset would lose every value.
void restoreFixedFlag(const Format& f, Table& table, LossList& losses) {
  if (!noNumberMissing(table) || inNumberOrder(table)) return;
  std::optional<size_t> found;
  for (size_t stored = 0; stored < table.columns.size(); ++stored) {
    Column& c = table.columns[table.storedColumnOrder[stored]];
    if (c.longValue() && !c.fixed()) continue;
    if (c.fixed() && storedSize(c.type) != 0) continue;
    c.flags ^= kColumnFixed;
    const bool ordered = inNumberOrder(table);
    c.flags ^= kColumnFixed;
    if (!ordered) continue;
    if (found) return;
    found = stored;
  }
  if (!found) return;
  Column& c = table.columns[table.storedColumnOrder[*found]];
  recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
             "the definition marks the column '" + c.name + "' as " + (c.fixed() ? "fixed" : "variable") +
                 "; it is read as " + (c.fixed() ? "variable" : "fixed") +
                 ", where the order of column numbers puts every column");
  c.flags ^= kColumnFixed;
  for (uint8_t* d : {c.descriptor.data(), descriptorInDefinition(f, table, *found)}) d[f.columnFlags] = c.flags;
}

// A column put where no sound definition puts one (over another column, or in a
// variable slot past the table's variable-column count) is read at the place the
// order of column numbers gives it, when no column was deleted and every other
// column, fixed or variable, stands in that order. A column merely out of that
// order is left alone, as a definition Jet changed may have it so; and where more
// stand out (a column marked fixed or variable otherwise than it is moves the others
// of its kind), each keeps being read where it stands, and separateFixedBytes and
// separateVarSlots store it apart when it shares its place.
void restoreOrderedPlace(const Format& f, Table& table, LossList& losses) {
  if (!noNumberMissing(table)) return;
  const auto fixedOut = outOfOrder(kFixedBytes, table), varOut = outOfOrder(kVarSlot, table);
  if (fixedOut.size() + varOut.size() != 1) return;
  const PlaceKind& k = fixedOut.empty() ? kVarSlot : kFixedBytes;
  const auto [stored, packed] = fixedOut.empty() ? varOut.front() : fixedOut.front();
  const Column& moving = table.columns[table.storedColumnOrder[stored]];
  const uint32_t from = placeOf(k, moving), to = from + sizeOf(k, moving);
  auto over = std::find_if(table.columns.begin(), table.columns.end(), [&](const Column& c) {
    return &c != &moving && takesPlace(k, c) && placeOf(k, c) < to && from < placeOf(k, c) + sizeOf(k, c);
  });
  if (over != table.columns.end()) {
    movePlace(f, k, table, stored, packed, "where the column '" + over->name + "' is stored", "puts it", losses);
  } else if (!k.fixed && from >= table.numVar) {
    movePlace(f, k, table, stored, packed,
              "past the table's " + std::to_string(table.numVar) + " variable columns", "puts it", losses);
  }
}

// Moves each fixed column whose bytes overlap those of a column of lower number, or
// lie beyond any row where nothing told its place (restorePlace), to the end of the
// fixed area: the copy must give it a place a row holds, though no row of the file
// holds it there.
void separateFixedBytes(const Format& f, Table& table, LossList& losses) {
  uint32_t end = 0;
  for (const Column& c : table.columns)
    if (holdsFixedBytes(c) && !beyondAnyRow(f, kFixedBytes, c))
      end = std::max<uint32_t>(end, uint32_t(c.fixedOffset) + c.length);
  std::vector<const Column*> placed;
  for (Column& c : table.columns) {
    if (!holdsFixedBytes(c)) continue;
    auto overlaps = [&](const Column* o) {
      return c.fixedOffset < o->fixedOffset + o->length && o->fixedOffset < c.fixedOffset + c.length;
    };
    auto other = std::find_if(placed.begin(), placed.end(), overlaps);
    const bool beyond = beyondAnyRow(f, kFixedBytes, c);
    Column apart = c;
    apart.fixedOffset = uint16_t(end);
    // As for numbers, a column no offset can take past the area stays where it is,
    // and so does one of a length no row holds wherever it stands.
    if ((other != placed.end() && end + c.length <= 0xFFFF) || (beyond && !beyondAnyRow(f, kFixedBytes, apart))) {
      keepPlaceInFile(c);
      recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
                 "the definition puts the column '" + c.name + "' at byte " + std::to_string(c.fixedOffset) +
                     (beyond ? std::string(", beyond any row")
                             : " of the fixed area, over the column '" + (*other)->name + "'") +
                     "; it is stored apart at byte " + std::to_string(end));
      c.fixedOffset = uint16_t(end);
      end += c.length;
    }
    placed.push_back(&c);
  }
}

// Gives every variable column but the first (by number) of each shared slot of the
// variable-offset table, and every one whose slot no row can hold, the lowest slot no
// column uses, where the latter is read too; the variable-column count grows to
// cover it when it must (repairRowCounts).
void separateVarSlots(const Format& f, Table& table, LossList& losses) {
  std::set<uint16_t> used;
  for (const Column& c : table.columns)
    if (!c.fixed()) used.insert(c.varIndex);
  std::set<uint16_t> taken;
  for (Column& c : table.columns) {
    if (c.fixed()) continue;
    const bool beyond = beyondAnyRow(f, kVarSlot, c);
    if (!beyond && taken.insert(c.varIndex).second) continue;
    uint32_t slot = 0;
    while (used.count(uint16_t(slot))) ++slot;
    // As for numbers, a column no slot a row can count can take stays where it is.
    if (slot >= numberEnd(f)) continue;
    // No row holds a slot beyond any row: the one it is given is the best guess of
    // where the rows hold the column, and holds nothing else.
    if (!beyond) keepPlaceInFile(c);
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
               "the definition gives the column '" + c.name + "' the variable slot " + std::to_string(c.varIndex) +
                   (beyond ? ", which no row holds; it is read and stored in slot "
                           : " of another column; it is stored apart in slot ") +
                   std::to_string(slot));
    c.varIndex = uint16_t(slot);
    used.insert(c.varIndex);
    taken.insert(c.varIndex);
    if (beyond) writePlace(f, kVarSlot, table, storedPosition(table, c));
  }
}

// Puts the moved columns' places in their descriptors and the columns back in
// number order, keeping which descriptor each is.
void storeMoves(const Format& f, Table& table) {
  std::vector<Column> stored(table.columns.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    Column& c = stored[i] = std::move(table.columns[table.storedColumnOrder[i]]);
    if (!c.placeInFile) continue;
    for (uint8_t* d : {c.descriptor.data(), descriptorInDefinition(f, table, i)}) {
      putU16(d + f.columnNumber, c.number);
      putU16(d + f.columnFixedOffset, c.fixedOffset);
      putU16(d + f.columnVarIndex, c.varIndex);
    }
  }
  std::vector<size_t> order(stored.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return stored[a].number < stored[b].number; });
  table.columns.clear();
  for (size_t sorted = 0; sorted < order.size(); ++sorted) {
    table.storedColumnOrder[order[sorted]] = sorted;
    table.columns.push_back(std::move(stored[order[sorted]]));
  }
}

}  // namespace

void separateColumnStorage(const Format& f, Table& table, LossList& losses) {
  fixTypeLengths(f, table, losses);
  restorePlace(f, kFixedBytes, table, losses);
  restorePlace(f, kVarSlot, table, losses);
  renumberUncountable(f, table, losses);
  separateNumbers(f, table, losses);
  // Again, for a place whose gap the damaged numbers hid.
  restorePlace(f, kFixedBytes, table, losses);
  restorePlace(f, kVarSlot, table, losses);
  restoreFixedFlag(f, table, losses);
  restoreOrderedPlace(f, table, losses);
  separateFixedBytes(f, table, losses);
  separateVarSlots(f, table, losses);
  if (std::any_of(table.columns.begin(), table.columns.end(), [](const Column& c) { return c.placeInFile.has_value(); }))
    storeMoves(f, table);
}

}  // namespace jet
