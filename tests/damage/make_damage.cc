#include "tests/damage/make_damage.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "jet/read/damage.h"

namespace damage {
namespace {

using Bytes = std::vector<uint8_t>;
using jet::Database;
using jet::Format;
using jet::Table;

constexpr uint8_t kUserTable = 0x4E;
constexpr uint32_t kSector = 512;
// Size of the area at the end of page 0 that leftOpen() writes to, two bytes for each user.
constexpr uint32_t kCommitArea = 0x200;
constexpr uint32_t kLongValueHeader = 12;
// The first word of a long value header holds the length in its low 30 bits and the kind in the
// top two: 0x40000064 is a single row value of 100 bytes.
constexpr uint32_t kLengthMask = 0x3FFFFFFF;
constexpr uint32_t kKindMask = 0xC0000000;
constexpr uint32_t kKindSingleRow = 0x40000000;
constexpr uint32_t kKindChain = 0x00000000;

const struct {
  Kind kind;
  const char* name;
} kKinds[] = {
    {Kind::kZeroedDataPage, "zeroed-data-page"},
    {Kind::kTornDataPage, "torn-data-page"},
    {Kind::kOverlappingRows, "overlapping-rows"},
    {Kind::kRowOutsidePage, "row-outside-page"},
    {Kind::kInvalidRow, "invalid-row"},
    {Kind::kLongValueCut, "long-value-cut"},
    {Kind::kLongValueLoop, "long-value-loop"},
    {Kind::kLongValueWrongPage, "long-value-wrong-page"},
    {Kind::kLongValueShort, "long-value-short"},
    {Kind::kZeroedIndexPage, "zeroed-index-page"},
    {Kind::kBrokenIndexPage, "broken-index-page"},
    {Kind::kWrongUsageMap, "wrong-usage-map"},
    {Kind::kUnreadableUsageMap, "unreadable-usage-map"},
    {Kind::kUsageMapOutsideFile, "usage-map-outside-file"},
    {Kind::kCutShort, "cut-short"},
    {Kind::kLostCatalogPage, "lost-catalog-page"},
    {Kind::kLeftOpen, "left-open"},
    {Kind::kDefinitionField, "definition-field"},
    {Kind::kLostCatalogDefinition, "lost-catalog-definition"},
};

// A row slot of a data page: the entry as stored and the row's extent.
struct Slot {
  // Keeps the flag bits together with the offset; start and end have them masked off.
  uint16_t entry = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  bool live() const { return (entry & jet::kRowDeleted) == 0; }
  bool moved() const { return (entry & jet::kRowLookup) != 0; }
};

// Everything one damage needs: the copy being damaged, the file's layout and the seed's
// random numbers.
class Damager {
 public:
  // Kind and seed together start the generator, so one seed gives each kind its own sequence: seed
  // 1 with kind 2 starts from 7921. The Damager holds references to db and its format, so db must
  // outlive it.
  Damager(const Bytes& pristine, const Database& db, Kind kind, uint32_t seed)
      : db_(db), f_(db.format()), random_(seed * 7919u + uint32_t(kind)) {
    copy_.kind = kind;
    copy_.seed = seed;
    copy_.bytes = pristine;
  }

  std::optional<DamagedCopy> run();

 private:
  // Points into copy_.bytes without a range check, and a resize of the copy makes the pointer
  // invalid. The size_t cast keeps the product from wrapping at 32 bits.
  uint8_t* page(uint32_t n) { return copy_.bytes.data() + size_t(n) * f_.pageSize; }
  // Gives 0 to n - 1. n must not be 0, because n - 1 would wrap to the largest size_t; callers
  // test for empty lists first. The standard leaves the distribution's algorithm open, so another
  // standard library may pick another place for the same seed.
  uint32_t pick(size_t n) { return uint32_t(std::uniform_int_distribution<size_t>(0, n - 1)(random_)); }
  template <typename T>
  const T& pickFrom(const std::vector<T>& items) { return items[pick(items.size())]; }

  uint16_t rowCount(uint32_t p) { return jet::getU16(page(p) + f_.dataRowCount); }
  Slot slot(uint32_t p, uint32_t row);
  std::vector<uint32_t> liveSlots(uint32_t p);
  void changed(const Table& table, uint32_t p, const std::string& what);

  std::vector<const Table*> userTables(bool (*wanted)(const Table&));
  // Moves the copy out, so it has to be the last use of copy_.
  std::optional<DamagedCopy> done() { return std::move(copy_); }

  std::optional<DamagedCopy> dataPage();
  std::optional<DamagedCopy> rowOffsets();
  std::optional<DamagedCopy> invalidRow();
  std::optional<DamagedCopy> longValue();
  std::optional<DamagedCopy> indexPage();
  std::optional<DamagedCopy> usageMap();
  std::optional<DamagedCopy> cutShort();
  std::optional<DamagedCopy> lostCatalogPage();
  std::optional<DamagedCopy> lostCatalogDefinition();
  std::optional<DamagedCopy> leftOpen();
  std::optional<DamagedCopy> definitionField();

  const Database& db_;
  const Format& f_;
  std::mt19937 random_;
  DamagedCopy copy_;
};

// Rows are packed downwards from the end of the page, so a row ends where the row before it starts
// and row 0 ends at the page's end. On a 4096-byte page with offsets 4000 and 3900, row 0 is 4000
// to 4096 and row 1 is 3900 to 4000. Nothing is validated here; liveSlots() does that.
Slot Damager::slot(uint32_t p, uint32_t row) {
  const uint8_t* base = page(p);
  Slot s;
  s.entry = jet::getU16(base + f_.dataRowTable + 2 * row);
  s.start = s.entry & jet::kRowOffsetMask;
  s.end = row == 0 ? f_.pageSize : jet::getU16(base + f_.dataRowTable + 2 * (row - 1)) & jet::kRowOffsetMask;
  return s;
}

// Slots holding a row's data (not deleted, not a pointer to a moved row).
std::vector<uint32_t> Damager::liveSlots(uint32_t p) {
  std::vector<uint32_t> rows;
  for (uint32_t r = 0; r < rowCount(p); ++r) {
    Slot s = slot(p, r);
    // The extent must be non-empty and within the page: rowOffsets() passes its length to pick(),
    // and the other callers write at its start.
    if (s.live() && !s.moved() && s.start < s.end && s.end <= f_.pageSize) rows.push_back(r);
  }
  return rows;
}

// Adds to the page list but replaces the table and the text, so a second call would keep only the
// later description.
void Damager::changed(const Table& table, uint32_t p, const std::string& what) {
  copy_.table = table.name;
  copy_.pages.push_back(p);
  copy_.what = what + " (" + jet::pageName(p) + " of " + table.name + ")";
}

std::vector<const Table*> Damager::userTables(bool (*wanted)(const Table&)) {
  std::vector<const Table*> tables;
  for (const Table& t : db_.tables())
    if (t.tableType == kUserTable && wanted(t)) tables.push_back(&t);
  return tables;
}

std::optional<DamagedCopy> Damager::run() {
  switch (copy_.kind) {
    case Kind::kZeroedDataPage:
    case Kind::kTornDataPage: return dataPage();
    case Kind::kOverlappingRows:
    case Kind::kRowOutsidePage: return rowOffsets();
    case Kind::kInvalidRow: return invalidRow();
    case Kind::kLongValueCut:
    case Kind::kLongValueLoop:
    case Kind::kLongValueWrongPage:
    case Kind::kLongValueShort: return longValue();
    case Kind::kZeroedIndexPage:
    case Kind::kBrokenIndexPage: return indexPage();
    case Kind::kWrongUsageMap:
    case Kind::kUnreadableUsageMap:
    case Kind::kUsageMapOutsideFile: return usageMap();
    case Kind::kCutShort: return cutShort();
    case Kind::kLostCatalogPage: return lostCatalogPage();
    case Kind::kLeftOpen: return leftOpen();
    case Kind::kDefinitionField: return definitionField();
    case Kind::kLostCatalogDefinition: return lostCatalogDefinition();
  }
  return std::nullopt;
}

std::optional<DamagedCopy> Damager::dataPage() {
  auto tables = userTables([](const Table& t) { return !t.dataPages.empty() && t.rowCount() != 0; });
  if (tables.empty()) return std::nullopt;
  const Table& table = *pickFrom(tables);
  const uint32_t p = pickFrom(table.dataPages);
  uint8_t* base = page(p);
  if (copy_.kind == Kind::kZeroedDataPage) {
    std::memset(base, 0, f_.pageSize);
    changed(table, p, "zeroed");
    return done();
  }
  // A write that reached the disk only in part: the sectors from the row table up to a
  // sector boundary hold other bytes, the rest of the page is as it was.
  const uint32_t head = f_.dataRowTable;
  // Ends on a sector boundary and leaves at least the last sector as it was: a 4096-byte page has
  // 8 sectors, pick(7) gives 0 to 6, and end falls between 512 and 3584.
  const uint32_t end = kSector * (1 + pick(f_.pageSize / kSector - 1));
  for (uint32_t i = head; i < end; ++i) base[i] = uint8_t(random_());
  changed(table, p, "bytes " + std::to_string(head) + " to " + std::to_string(end) + " overwritten");
  return done();
}

std::optional<DamagedCopy> Damager::rowOffsets() {
  const bool overlap = copy_.kind == Kind::kOverlappingRows;
  auto tables = userTables([](const Table& t) { return t.rowCount() != 0; });
  // Candidates are pages rather than tables, so a table with many suitable pages is chosen more
  // often.
  std::vector<std::pair<const Table*, uint32_t>> pages;
  for (const Table* t : tables)
    for (uint32_t p : t->dataPages)
      if (liveSlots(p).size() >= (overlap ? 2u : 1u)) pages.emplace_back(t, p);
  if (pages.empty()) return std::nullopt;
  const auto [table, p] = pickFrom(pages);
  std::vector<uint32_t> rows = liveSlots(p);
  uint8_t* entries = page(p) + f_.dataRowTable;
  const uint32_t victim = pickFrom(rows);
  // The flag bits are kept, so the row still counts as live and not moved and only its place is
  // wrong. Since slot() takes a row's end from the entry before it, the new offset also shifts the
  // end of the row after the victim.
  const uint16_t flags = jet::getU16(entries + 2 * victim) & ~jet::kRowOffsetMask;
  uint32_t offset;
  if (overlap) {
    uint32_t other;
    // Terminates because an overlap page was only accepted with two or more live slots, and these
    // are distinct.
    do other = pickFrom(rows);
    while (other == victim);
    // Inside the other row, so that the two extents share bytes.
    Slot o = slot(p, other);
    offset = o.start + pick(o.end - o.start);
  } else {
    const uint32_t headerEnd = f_.dataRowTable + 2 * rowCount(p);
    // Either past the page, from pageSize + 1 up to kRowOffsetMask so that the number still fits
    // the entry without reaching its flags, or below headerEnd, inside the page header or the row
    // table.
    offset = pick(2) ? f_.pageSize + 1 + pick(jet::kRowOffsetMask - f_.pageSize) : pick(headerEnd);
  }
  jet::putU16(entries + 2 * victim, uint16_t(flags | offset));
  changed(*table, p, "row " + std::to_string(victim) + " offset set to " + std::to_string(offset));
  return done();
}

std::optional<DamagedCopy> Damager::invalidRow() {
  auto tables = userTables([](const Table& t) { return t.rowCount() != 0; });
  std::vector<std::pair<const Table*, uint32_t>> pages;
  for (const Table* t : tables)
    for (uint32_t p : t->dataPages)
      if (!liveSlots(p).empty()) pages.emplace_back(t, p);
  if (pages.empty()) return std::nullopt;
  const auto [table, p] = pickFrom(pages);
  const uint32_t row = pickFrom(liveSlots(p));
  uint8_t* start = page(p) + slot(p, row).start;
  // More columns than the table ever had: the null mask and offsets cannot be found.
  const uint32_t widest = f_.rowCountSize == 1 ? 0xFF : 0xFFFF;
  // With maxCols already at the widest number the field can store, no larger count exists and
  // pick() would be given 0.
  if (table->maxCols >= widest) return std::nullopt;
  // Lies between maxCols + 1 and widest: with 10 columns and a one-byte count, 11 to 255.
  const uint32_t count = table->maxCols + 1 + pick(widest - table->maxCols);
  if (f_.rowCountSize == 1) start[0] = uint8_t(count);
  else jet::putU16(start, uint16_t(count));
  changed(*table, p, "row " + std::to_string(row) + " column count set to " + std::to_string(count));
  return done();
}

// A long value stored outside its row: the row holding its header, where the header
// lies on that row's page, and the first LVAL row.
struct StoredLongValue {
  const Table* table;
  uint32_t page;
  uint32_t headerOffset;
  uint32_t kind;
  jet::RowPointer first;
};

// Finds the headers by searching row bytes for what the Database already read, then damages one
// header or the first row of its chain. The search finishes before anything is written, so the
// copy still agrees with db_ while it runs.
std::optional<DamagedCopy> Damager::longValue() {
  const Kind kind = copy_.kind;
  std::vector<StoredLongValue> found;
  for (const Table* t : userTables([](const Table& t) { return !t.longValueColumns.empty(); })) {
    // The pages known to hold this table's long values. A header's first row must lie on one of
    // them, which weeds out bytes that match a length by chance.
    std::set<uint32_t> lvalPages;
    for (const jet::LongValueColumn& c : t->longValueColumns) lvalPages.insert(c.valuePages.begin(), c.valuePages.end());
    for (const jet::Row& r : db_.allRows(*t)) {
      Slot s = slot(r.id.page, r.id.row);
      // Row ids come from the Database, so the slot is checked again here: the scan needs an
      // extent on this page with room for a whole header.
      if (!s.live() || s.moved() || s.end > f_.pageSize || s.start + kLongValueHeader > s.end) continue;
      for (size_t i = 0; i < t->columns.size(); ++i) {
        const jet::Value& v = r.values[i];
        // Null and empty values are passed over, as a length of zero would match too many
        // unrelated bytes.
        if (!t->columns[i].longValue() || v.null || v.bytes.empty()) continue;
        // The header is the 12 bytes whose length and first row match this value.
        for (uint32_t at = s.start; at + kLongValueHeader <= s.end; ++at) {
          const uint8_t* h = page(r.id.page) + at;
          const uint32_t word = jet::getU32(h);
          const jet::RowPointer first = jet::getRowPointer(h + 4);
          const uint32_t k = word & kKindMask;
          if ((word & kLengthMask) != v.bytes.size() || (k != kKindSingleRow && k != kKindChain)) continue;
          if (!lvalPages.count(first.page)) continue;
          found.push_back({t, r.id.page, at, k, first});
          break;
        }
      }
    }
  }
  // Both kinds overwrite the pointer to the next row at the start of the first LVAL row. Only
  // values stored as a chain are treated as having one, so single row values are dropped.
  if (kind == Kind::kLongValueLoop || kind == Kind::kLongValueCut) {
    found.erase(std::remove_if(found.begin(), found.end(), [](const StoredLongValue& v) { return v.kind != kKindChain; }),
                found.end());
  }
  if (found.empty()) return std::nullopt;
  const StoredLongValue& v = pickFrom(found);
  uint8_t* header = page(v.page) + v.headerOffset;
  if (kind == Kind::kLongValueShort) {
    const uint32_t word = jet::getU32(header);
    // Keeps the kind bits and adds one page to just under two pages to the length: on 4096-byte
    // pages a length of 5000 becomes 9096 to 13191.
    jet::putU32(header, (word & kKindMask) | ((word & kLengthMask) + f_.pageSize + pick(f_.pageSize)));
    changed(*v.table, v.page, "long value header claims more bytes than its rows hold");
  } else if (kind == Kind::kLongValueWrongPage) {
    // Aims at row 0 of the first index's root page or, in a table without indexes, of the table's
    // definition page.
    jet::putRowPointer(header + 4, jet::RowPointer{v.table->realIndexes.empty() ? v.table->tdefPage
                                                                              : v.table->realIndexes[0].rootPage,
                                                   0});
    changed(*v.table, v.page, "long value points at a page that holds no long values");
  } else {
    uint8_t* firstRow = page(v.first.page) + slot(v.first.page, v.first.row).start;
    const bool loop = kind == Kind::kLongValueLoop;
    jet::putRowPointer(firstRow, loop ? v.first : jet::RowPointer{});
    changed(*v.table, v.first.page, loop ? "long value chain points back at its first row" : "long value chain cut after its first row");
  }
  return done();
}

std::optional<DamagedCopy> Damager::indexPage() {
  std::vector<std::pair<const Table*, const jet::RealIndex*>> indexes;
  for (const Table* t : userTables([](const Table&) { return true; }))
    for (const jet::RealIndex& i : t->realIndexes)
      if (!i.pages.empty()) indexes.emplace_back(t, &i);
  if (indexes.empty()) return std::nullopt;
  const auto [table, index] = pickFrom(indexes);
  const uint32_t p = pickFrom(index->pages);
  uint8_t* base = page(p);
  if (copy_.kind == Kind::kZeroedIndexPage) {
    std::memset(base, 0, f_.pageSize);
    changed(*table, p, "index page zeroed");
  } else {
    // Only the entry mask changes; the page's header and the entries themselves stay as they were.
    for (uint32_t i = 0; i < f_.indexMaskSize; ++i) base[f_.indexMask + i] = uint8_t(random_());
    changed(*table, p, "index page's entry mask overwritten");
  }
  return done();
}

std::optional<DamagedCopy> Damager::usageMap() {
  auto tables = userTables([](const Table& t) { return !t.dataPages.empty() && t.ownedMap.page != 0; });
  if (tables.empty()) return std::nullopt;
  const Table& table = *pickFrom(tables);
  const jet::RowPointer map = table.ownedMap;
  const Slot s = slot(map.page, map.row);
  uint8_t* row = page(map.page) + s.start;
  const uint32_t length = s.end - s.start;
  // At least one past the page count. It is drawn for all three kinds, so removing or moving it
  // would change the later random picks for a given seed.
  const uint32_t beyond = db_.pageCount() + 1 + pick(1000);
  if (copy_.kind == Kind::kUnreadableUsageMap) {
    // Gives 2 to 255, avoiding 0 for an inline map and 1 for a reference map.
    row[0] = uint8_t(2 + pick(254));
    changed(table, map.page, "owned map's type set to " + std::to_string(row[0]));
  } else if (copy_.kind == Kind::kUsageMapOutsideFile) {
    // Inline: the map starts beyond the file; reference: its first bitmap page is there.
    jet::putU32(row + 1, row[0] == 0 ? beyond - beyond % 8 + 8 : beyond);
    changed(table, map.page, "owned map points beyond the file");
  } else if (row[0] == 0) {
    // Byte 0 is the type and bytes 1 to 4 the first page, so the random bits begin at byte 5 and
    // the map still reads as a map.
    for (uint32_t i = 5; i < length; ++i) row[i] = uint8_t(random_());
    changed(table, map.page, "owned map's bitmap overwritten");
  } else {
    // The type byte stays, so this is still a reference map, but one with all its page pointers
    // zero.
    std::memset(row + 1, 0, length - 1);
    changed(table, map.page, "owned map's bitmap pages dropped");
  }
  return done();
}

// One field of a user table's definition set to a value the rest of the
// definition shows to be wrong: the first page's kind, the link of a definition of
// one page, the length, a count, or the length of the first column's name.
std::optional<DamagedCopy> Damager::definitionField() {
  auto tables = userTables([](const Table& t) { return !t.columns.empty(); });
  if (tables.empty()) return std::nullopt;
  const Table& table = *pickFrom(tables);
  uint8_t* first = page(table.tdefPage);
  const bool onePage = table.tdefPages.size() == 1;
  const size_t names = table.blocks.statistics + table.realIndexes.size() * f_.indexStatSize +
                       table.columns.size() * f_.columnSize;
  std::string what;
  switch (pick(onePage ? 6 : 5)) {
    case 0:
      first[0] = uint8_t(0x40 + pick(0x40));
      what = "definition's first page marked as of type " + std::to_string(first[0]);
      break;
    case 1:
      jet::putU32(first + f_.tdefLength, uint32_t(0x10000 + pick(0x7FFF0000)));
      what = "definition's length overwritten";
      break;
    case 2:
      first[f_.tdefNumCols + 1] = uint8_t(1 + pick(255));
      what = "definition's column count overwritten";
      break;
    case 3:
      first[f_.tdefNumIdx + 2] = uint8_t(1 + pick(255));
      what = "definition's index count overwritten";
      break;
    case 4:
      if (names >= f_.pageSize) return std::nullopt;
      first[names] = uint8_t(first[names] + (1 + pick(3)) * f_.nameLengthSize);
      what = "length of the definition's first name overwritten";
      break;
    default:
      jet::putU32(first + f_.tdefNext, 1 + pick(db_.pageCount() - 1));
      what = "link of the one-page definition overwritten";
  }
  copy_.table = table.name;
  copy_.what = what + " (" + jet::pageName(table.tdefPage) + " of " + table.name + ")";
  return done();
}

std::optional<DamagedCopy> Damager::cutShort() {
  // Beyond the catalog, so that what remains can still be read as a database.
  const Table& objects = db_.tables().front();
  // The lowest number of pages that may remain: three, or more if the catalog reaches further.
  // With its last page at 9, keep is 10, and a 40-page file is cut to between 10 and 39 pages, so
  // at least one page goes.
  uint32_t keep = 3;
  for (uint32_t p : objects.dataPages) keep = std::max(keep, p + 1);
  for (uint32_t p : objects.tdefPages) keep = std::max(keep, p + 1);
  if (keep >= db_.pageCount()) return std::nullopt;
  const uint32_t cut = keep + pick(db_.pageCount() - keep);
  for (uint32_t p = cut; p < db_.pageCount(); ++p) copy_.pages.push_back(p);
  // Comes after the page list is filled; pointers from page() are no longer valid once the bytes
  // are resized.
  copy_.bytes.resize(size_t(cut) * f_.pageSize);
  copy_.what = "file cut after " + std::to_string(cut) + " of " + std::to_string(db_.pageCount()) + " pages";
  return done();
}

std::optional<DamagedCopy> Damager::lostCatalogPage() {
  const Table& objects = db_.tables().front();
  if (objects.dataPages.empty()) return std::nullopt;
  const uint32_t p = pickFrom(objects.dataPages);
  std::memset(page(p), 0, f_.pageSize);
  changed(objects, p, "catalog page zeroed");
  // changed() stored the catalog's own name; the field is for a damaged user table, so it is
  // emptied while the text keeps the name.
  copy_.table.clear();
  // With other data pages left, part of the catalog can still be read; if this was the only one,
  // nothing of it remains.
  copy_.catalogLost = objects.dataPages.size() == 1;
  return done();
}

std::optional<DamagedCopy> Damager::lostCatalogDefinition() {
  // A write of the page that never reached the disk, or one that reached it over
  // another page's bytes: the kind byte kept in half the latter.
  uint8_t* definition = page(db_.tables().front().tdefPage);
  const uint32_t form = pick(3);
  for (uint32_t i = form == 2 ? 1 : 0; i < f_.pageSize; ++i) definition[i] = form == 0 ? 0 : uint8_t(random_());
  copy_.what = form == 0 ? "catalog definition zeroed" : "catalog definition overwritten";
  return done();
}

std::optional<DamagedCopy> Damager::leftOpen() {
  // A user's write state left set in the commit bytes, and a row count the program
  // never wrote back.
  uint8_t* commit = page(0) + f_.pageSize - kCommitArea;
  // User 0 is left out: kCommitArea / 2 is 256 pairs, so user runs from 1 to 255 and the byte
  // written is at most 510 into the area.
  const uint32_t user = 1 + pick(kCommitArea / 2 - 1);
  commit[2 * user] = uint8_t(1 + pick(255));
  copy_.pages.push_back(0);
  copy_.staleLockFile = true;
  copy_.what = "commit bytes of user " + std::to_string(user) + " set";
  auto tables = userTables([](const Table&) { return true; });
  if (!tables.empty()) {
    const Table& table = *pickFrom(tables);
    uint8_t* count = page(table.tdefPage) + f_.tdefNumRows;
    // Always raises the stored count, by 1 to 100, so that it disagrees with the rows present.
    jet::putU32(count, jet::getU32(count) + 1 + pick(100));
    copy_.pages.push_back(table.tdefPage);
    copy_.what += ", row count of " + table.name + " stale";
  }
  copy_.what += ", lock file left";
  return done();
}

}  // namespace

// Built once, on the first call, in the order of kKinds; later calls return the same vector.
const std::vector<Kind>& allKinds() {
  static const std::vector<Kind> kinds = [] {
    std::vector<Kind> k;
    for (const auto& e : kKinds) k.push_back(e.kind);
    return k;
  }();
  return kinds;
}

const char* kindName(Kind kind) {
  for (const auto& e : kKinds)
    if (e.kind == kind) return e.name;
  return "?";
}

// The name must match exactly, including case; anything else gives nullopt.
std::optional<Kind> kindNamed(const std::string& name) {
  for (const auto& e : kKinds)
    if (name == e.name) return e.kind;
  return std::nullopt;
}

// Works on its own copy of the bytes, so pristine stays usable for pagesOfRow() afterwards. The
// Database must have at least one table, the catalog being taken as the first.
std::optional<DamagedCopy> makeDamage(const Bytes& pristine, const Database& db, Kind kind, uint32_t seed) {
  std::optional<DamagedCopy> copy = Damager(pristine, db, kind, seed).run();
  if (copy) {
    // Sorting has to come first: unique() removes only neighbouring duplicates, and
    // binary_search() here and in callers needs ascending order.
    std::sort(copy->pages.begin(), copy->pages.end());
    copy->pages.erase(std::unique(copy->pages.begin(), copy->pages.end()), copy->pages.end());
    const Table& objects = db.tables().front();
    // Losing any page of the catalog's definition counts as losing the catalog. The loop only sets
    // the flag, so a value from lostCatalogPage() stands.
    for (uint32_t p : objects.tdefPages)
      if (std::binary_search(copy->pages.begin(), copy->pages.end(), p)) copy->catalogLost = true;
  }
  return copy;
}

// Follows the slot's pointer for as long as the lookup flag is set, adding a page at each hop. It
// reads the undamaged bytes, so damage to a slot cannot change the answer. A page can appear twice
// if a pointer leads back to it.
std::vector<uint32_t> pagesOfRow(const Bytes& pristine, const Database& db, const jet::Row& row) {
  const Format& f = db.format();
  std::vector<uint32_t> pages;
  // The hop limit ends the walk even if pointers form a loop; the pages gathered so far are then
  // returned without an error.
  jet::RowPointer at = row.id;
  // A moved row is one pointer away; a chain longer than the page's rows is no row.
  for (uint32_t hops = 0; hops <= jet::kMaxRowsPerPage; ++hops) {
    pages.push_back(at.page);
    const uint8_t* base = pristine.data() + size_t(at.page) * f.pageSize;
    const uint16_t entry = jet::getU16(base + f.dataRowTable + 2 * at.row);
    if ((entry & jet::kRowLookup) == 0) break;
    at = jet::getRowPointer(base + (entry & jet::kRowOffsetMask));
  }
  return pages;
}

std::vector<uint8_t> staleLockRecord() {
  // Two 32-byte fields, the computer name at 0 and the user name at 32. The vector starts as
  // zeros, so each name is padded and ended by them, and sizeof - 1 leaves out the literal's own
  // terminator.
  std::vector<uint8_t> record(64, 0);
  const char computer[] = "QUARVEL-PC";
  const char user[] = "Admin";
  std::memcpy(record.data(), computer, sizeof computer - 1);
  std::memcpy(record.data() + 32, user, sizeof user - 1);
  return record;
}

}  // namespace damage
