/*
 * Boils a table's rows down to what its index entries can be checked against, either sums per real
 * index or a log of short records. The log needs its rows sorted by pointer and rid of duplicates;
 * the sums do not depend on order, so a scan can build them for several tables as the rows go by,
 * keyed by definition page.
 */
#include "jet/check/row_keys.h"

#include "jet/format/coding.h"
#include "jet/write/index_entries.h"

namespace jet {
namespace {

// Bytes of the read position, which is part of a record only during the sort.
constexpr size_t kPosition = 4;

// Whether every column of `index` that `t` has is NULL in `row`.
bool nullKey(const Table& t, const RealIndex& index, const Row& row) {
  for (const IndexColumn& c : index.columns) {
    const size_t i = t.columnIndex(c.column);
    if (i < t.columns.size() && !row.values[i].null) return false;
  }
  return true;
}

}  // namespace

void RowKeys::record(const Table& t, const Row& row, std::vector<uint8_t>& out) {
  out.resize(kPointer);
  putIndexRowPointer(out.data(), row.id);
  for (const RealIndex& index : t.realIndexes) out.push_back(nullKey(t, index, row) ? 1 : 0);
}

RowKeys RowKeys::read(const Table& t, RowSource& rows, const SortSpace& space) {
  // The sort takes the read position after the pointer, so that rows with one
  // pointer come in the order read; the log gets the last of them.
  ExternalSorter sorted(SortSpace{space.beside, space.budget / 2});
  rows.setLongValueNeed(LongValueNeed::upToBytes(0));  // keys are made of indexed columns only
  std::vector<uint8_t> r;
  for (uint32_t position = 0; const Row* row = rows.next(); ++position) {
    record(t, *row, r);
    r.insert(r.begin() + kPointer, kPosition, 0);
    // Big-endian, so that byte order is read order: 255 ends in 00 FF and 256 in 01 00.
    putBE32(&r[kPointer], position);
    sorted.add(r);
  }
  sorted.finish();
  auto log = std::make_shared<RecordLog>(space.beside, space.budget / 2);
  std::vector<uint8_t> pending;
  sorted.forEach([&](const uint8_t* s, size_t n) {
    // A record waits until another pointer follows, so a later one with the same pointer replaces
    // it. The position is cut out again, which puts the NULL flags where the reader looks for
    // them.
    if (!pending.empty() && !std::equal(s, s + kPointer, pending.begin())) log->append(pending);
    pending.assign(s, s + kPointer);
    pending.insert(pending.end(), s + kPointer + kPosition, s + n);
  });
  if (!pending.empty()) log->append(pending);
  return RowKeys(log, log->end());
}

RowKeys::Reader::Reader(const RowKeys& keys) : reader_(*keys.log_, keys.begin_, keys.end_) {}

bool RowKeys::Reader::next() { return reader_.next(); }

RowPointer RowKeys::Reader::id() const { return getIndexRowPointer(reader_.data()); }

// Plain pointers would not do for a sum: rows 1 and 4 of a page add up to the same as rows 2 and
// 3.
uint64_t pointerMix(RowPointer row) {
  // splitmix64's finaliser
  uint64_t x = (uint64_t(row.page) << 8 | row.row) + 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

void KeyCover::add(const Table& t, const Row& row) {
  const uint64_t mix = pointerMix(row.id);
  for (size_t i = 0; i < t.realIndexes.size(); ++i) {
    if (indexSkipsRow(t, t.realIndexes[i], row)) continue;
    ++rows[i];
    // Wraps modulo 2^64, which leaves the sum independent of the order of the rows.
    sums[i] += mix;
  }
}

KeyCover KeyCover::read(const Table& t, RowSource& rows) {
  KeyCover cover(t);
  rows.setLongValueNeed(LongValueNeed::upToBytes(0));  // keys are made of indexed columns only
  while (const Row* row = rows.next()) cover.add(t, *row);
  return cover;
}

void ScanRowKeys::row(const Table& table, const Row& row) {
  if (table.realIndexes.empty()) return;
  auto at = taken_.find(table.tdefPage);
  // Made at the first row, so a table that gave none has no cover.
  if (at == taken_.end()) at = taken_.emplace(table.tdefPage, Taken{KeyCover(table)}).first;
  if (at->second.usable) at->second.cover.add(table, row);
}

void ScanRowKeys::changed(const Table& table) {
  auto at = taken_.find(table.tdefPage);
  // Marked, not erased: a later row would otherwise start a new cover that lacks the earlier ones.
  if (at != taken_.end()) at->second.usable = false;
}

void ScanRowKeys::take(ScanWatcher&& other) {
  // A cover from the other watcher replaces one held here for the same page and is not added to
  // it, so a table's rows must all go to one watcher.
  for (auto& [page, taken] : dynamic_cast<ScanRowKeys&>(other).taken_) taken_.insert_or_assign(page, std::move(taken));
}

const KeyCover* ScanRowKeys::of(const Table& table) const {
  auto at = taken_.find(table.tdefPage);
  if (at == taken_.end() || !at->second.usable) return nullptr;
  return &at->second.cover;
}

}  // namespace jet
