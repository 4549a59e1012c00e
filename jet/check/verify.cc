#include "jet/check/verify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "jet/check/row_digest.h"
#include "jet/format/data_page.h"
#include "jet/read/page_census.h"
#include "jet/error.h"
#include "jet/write/id_remap.h"
#include "jet/row_source.h"

namespace jet {
namespace {

// Names each catalog object by what it is rather than by its id.
class ObjectNames {
 public:
  ObjectNames() = default;  // names nothing: for rows without id columns
  explicit ObjectNames(const Database& db) {
    for (const CatalogEntry& entry : db.catalog()) entries_[entry.id] = &entry;
  }
  std::string of(int32_t id) const {
    auto it = entries_.find(id);
    // Leftover references to deleted tables name nothing, whatever their number.
    if (it == entries_.end() && uint32_t(id) < kFirstFixedId) return "no object";
    if (it == entries_.end()) return "id " + std::to_string(id);
    std::string parent;
    auto up = entries_.find(it->second->parentId);
    parent = up == entries_.end() ? std::to_string(it->second->parentId) : up->second->name;
    return "object " + it->second->name + " type " + std::to_string(it->second->type) + " in " + parent;
  }

 private:
  std::map<int32_t, const CatalogEntry*> entries_;
};

// Each column enters a row's digest through its name, digested once per table.
std::vector<uint64_t> columnNameDigests(const Table& table) {
  std::vector<uint64_t> digests;
  for (const Column& column : table.columns) {
    Digest d;
    d.add(column.name);
    digests.push_back(d.value());
  }
  return digests;
}

uint64_t rowDigest(const Table& table, const Row& row, const std::vector<uint64_t>& columnNames,
                   const std::vector<size_t>& idColumns, const ObjectNames& names) {
  Digest d;
  for (size_t c = 0; c < table.columns.size(); ++c) {
    const Value& value = row.values[c];
    bool isId = std::find(idColumns.begin(), idColumns.end(), c) != idColumns.end();
    if (isId && !value.null && value.bytes.size() == 4) {
      d.add(columnNames[c]);
      d.add(names.of(int32_t(getU32(value.bytes.data()))));
    } else {
      // The column, NULL or not, and the length in one word: names differ in their
      // digests' high bits far more than a length reaches.
      d.add(columnNames[c] ^ (uint64_t(value.null) << 63) ^ (uint64_t(value.bytes.size()) << 1) ^ 1);
      d.add(value.bytes.data(), value.bytes.size());
    }
  }
  return d.value();
}

// A bijective 64-bit mix (the splitmix64 finaliser): the second sum sees each row's
// digest through it, so differences that cancel in one sum do not in the other.
uint64_t mix(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

void addRow(TableDigest& digest, uint64_t d) {
  ++digest.rows;
  digest.sum += d;
  digest.mixedSum += mix(d);
}

TableDigest emptyDigest(const Table& table) {
  TableDigest digest;
  digest.name = table.name;
  digest.columns = table.columns.size();
  return digest;
}

TableDigest digestTable(const Database& db, const ObjectNames& names, const Table& table) {
  TableDigest digest = emptyDigest(table);
  const std::vector<size_t> idColumns = objectIdColumns(table);
  const std::vector<uint64_t> columnNames = columnNameDigests(table);
  std::unique_ptr<RowSource> rows = db.rows(table);
  while (const Row* row = rows->next()) addRow(digest, rowDigest(table, *row, columnNames, idColumns, names));
  return digest;
}

// The copy as the reader sees it, through the handle it was written with. The page
// layer above reads many pages per call where the reader goes forward.
class WrittenFileView final : public ReadableFile {
 public:
  WrittenFileView(const WritableFile& file, uint64_t size) : file_(file), size_(size) {}
  uint64_t size() const override { return size_; }
  void read(uint64_t offset, void* buffer, size_t n) const override {
    if (offset > size_ || n > size_ - offset)
      throw Error(kDamaged, "The compacted copy \"" + file_.path() + "\" is shorter than its structures say.");
    file_.read(offset, buffer, n);
  }
  const std::string& path() const override { return file_.path(); }

 private:
  const WritableFile& file_;
  uint64_t size_;
};

// The page and row of a loss location "page P row R"; false for other locations.
bool rowLocation(const std::string& location, RowPointer& at) {
  unsigned page = 0, row = 0;
  char rest = 0;
  if (std::sscanf(location.c_str(), "page %u row %u%c", &page, &row, &rest) != 2) return false;
  at = RowPointer{page, uint8_t(row)};
  return true;
}

}  // namespace

std::map<std::string, uint64_t> countSourceRows(const Database& source) {
  const Format& f = source.format();
  std::map<uint32_t, const Table*> byPage;
  for (const Table& t : source.tables()) byPage[t.tdefPage] = &t;
  // Only the rows a table still in the copy dropped are held: a table lost with its
  // definition lists every row it had, by the million in a large database.
  std::map<std::string, std::set<RowPointer>> dropped;
  for (const Table& t : source.tables()) dropped[t.name];
  for (const CompactLoss& loss : source.losses()) {
    RowPointer at;
    auto table = dropped.find(loss.table);
    if (loss.kind == CompactLoss::Kind::kRowDropped && table != dropped.end() && rowLocation(loss.location, at))
      table->second.insert(at);
  }
  std::vector<bool> free(source.pageCount(), false);
  for (uint32_t n : source.freePages()) free[n] = true;
  std::map<std::string, uint64_t> counts;
  for (const Table& t : source.tables()) counts[t.name] = 0;
  const PageCensus& census = source.census();
  for (uint32_t n = 1; n < source.pageCount(); ++n) {
    if (census.types[n] != kPageData) continue;
    auto owner = byPage.find(census.dataOwner[n]);
    if (owner == byPage.end()) continue;
    const Table& t = *owner->second;
    if (free[n] && !std::binary_search(t.ownedPages.begin(), t.ownedPages.end(), n)) continue;
    // No row of an unreadable page can be read; the reader recorded the page.
    if (census.liveRows[n] == PageCensus::kUnreadableRows) continue;
    const std::set<RowPointer>& lost = dropped[t.name];
    auto droppedHere = lost.lower_bound(RowPointer{n, 0});
    if (droppedHere == lost.end() || droppedHere->page != n) {
      counts[t.name] += census.liveRows[n];
      continue;
    }
    // The rows dropped from a page are those of its live slots the reader could not take.
    std::vector<uint8_t> page = source.page(n);
    std::vector<RowSlot> slots = dataPageRows(f, page, n, source.path());
    for (uint32_t i = 0; i < slots.size(); ++i) {
      if (slots[i].deleted() || slots[i].moved() || lost.count(RowPointer{n, uint8_t(i)})) continue;
      ++counts[t.name];
    }
  }
  for (const auto& [name, rows] : source.addedRows()) counts[name] += rows;
  // A table the repair made has no page in the source: all its rows are its own.
  for (const Table& t : source.tables())
    if (t.tdefPage >= source.pageCount()) counts[t.name] = t.rowCount();
  return counts;
}

void ScanDigests::row(const Table& table, const Row& row) {
  if (!table.rowsOnPages) return;
  if (last_ == nullptr || lastPage_ != table.tdefPage) {
    auto [at, added] = taken_.try_emplace(table.tdefPage);
    Taken& t = at->second;
    if (added) {
      t.digest = emptyDigest(table);
      t.columnNames = columnNameDigests(table);
      t.usable = objectIdColumns(table).empty();
    }
    last_ = &t;
    lastPage_ = table.tdefPage;
  }
  Taken& t = *last_;
  if (t.usable) addRow(t.digest, rowDigest(table, row, t.columnNames, {}, ObjectNames()));
}

void ScanDigests::changed(const Table& table) {
  auto at = taken_.find(table.tdefPage);
  if (at != taken_.end()) at->second.usable = false;
}

void ScanDigests::take(ScanWatcher&& other) {
  for (auto& [page, taken] : dynamic_cast<ScanDigests&>(other).taken_) taken_.insert_or_assign(page, std::move(taken));
  last_ = nullptr;  // the entry it named may have been replaced
}

const TableDigest* ScanDigests::of(const Table& table) const {
  auto at = taken_.find(table.tdefPage);
  if (!table.rowsOnPages || at == taken_.end() || !at->second.usable || at->second.digest.name != table.name)
    return nullptr;
  return &at->second.digest;
}

std::vector<TableDigest> digestTables(const Database& db, const ScanDigests* scanned) {
  ObjectNames names(db);
  std::vector<TableDigest> digests;
  for (const Table& table : db.tables()) {
    const TableDigest* taken = scanned ? scanned->of(table) : nullptr;
    digests.push_back(taken ? *taken : digestTable(db, names, table));
  }
  return digests;
}

std::vector<CompactedTable> compareDigests(const std::vector<TableDigest>& source,
                                           const std::vector<TableDigest>& copy) {
  auto named = [&](const std::string& name) -> const TableDigest* {
    for (const TableDigest& d : copy)
      if (d.name == name) return &d;
    return nullptr;
  };
  std::vector<CompactedTable> result;
  for (const TableDigest& table : source) {
    CompactedTable entry;
    entry.name = table.name;
    entry.rowsIn = table.rows;
    if (const TableDigest* other = named(table.name)) {
      entry.rowsOut = other->rows;
      entry.digestsMatch = table.sameRows(*other);
    }
    result.push_back(entry);
  }
  for (const TableDigest& table : copy) {
    if (std::any_of(source.begin(), source.end(), [&](const TableDigest& d) { return d.name == table.name; })) continue;
    CompactedTable extra;
    extra.name = table.name;
    extra.rowsOut = table.rows;
    result.push_back(extra);
  }
  return result;
}

std::unique_ptr<ReadableFile> readBack(const WritableFile& file, uint64_t size) {
  return std::make_unique<WrittenFileView>(file, size);
}

}  // namespace jet
