#include "jet/write/index_entries.h"

#include <algorithm>
#include <string>

#include "jet/error.h"
#include "jet/write/index_builder.h"
#include "jet/format/index_key.h"

namespace jet {
namespace {

// A column number the table does not know counts as inexact, so such an index takes the
// carried-key path.
bool allExact(const Table& table, const RealIndex& index) {
  for (const IndexColumn& c : index.columns) {
    const Column* column = table.columnByNumber(c.column);
    if (column == nullptr || !keyEncodingExact(column->type)) return false;
  }
  return true;
}

// Used for the statistics; a column the table does not know is passed over.
bool anyText(const Table& table, const RealIndex& index) {
  for (const IndexColumn& c : index.columns) {
    const Column* column = table.columnByNumber(c.column);
    if (column != nullptr && (column->type == kTypeText || column->type == kTypeMemo)) return true;
  }
  return false;
}

// `what` continues the sentence after the table name. Callers rely on this not returning: the code
// after their checks uses the values just tested.
[[noreturn]] void throwDamaged(const Table& table, const std::string& what) {
  throw Error(kDamaged, "An index of table '" + table.name + "' " + what +
                            "; the source database is damaged. Repair it in Access, then compact it again.");
}

// A row waiting for its source entry: its source pointer and its arrival (page
// big-endian, then slot; then four bytes), which order the wait, then its target
// pointer (leaf pointer bytes) and per key column a state and, when ours, the
// segment (two bytes of length, then its bytes).
constexpr size_t kSource = 4, kArrival = 4, kTarget = kIndexRowPointerSize;
// Only kSegmentOurs is followed by a length and bytes; after the other two the next column's state
// comes directly.
constexpr uint8_t kColumnMissing = 0, kSegmentOurs = 1, kSegmentNone = 2;

// The key of a waiting row from the source key `sourceKey` of the same row:
// segments of exactly encoded columns are encoded from the row's (possibly
// renumbered) values, the others (text, binary, NUMERIC) kept as Access wrote
// them. `matched` tells whether our encoding of those others equals Access's.
std::vector<uint8_t> keyFromSource(const DatabaseHeader& header, const Table& table, const RealIndex& index,
                                   const uint8_t* states, const std::vector<uint8_t>& sourceKey, bool& matched) {
  // `states` is a cursor that moves in step with the index columns, so each branch must consume
  // exactly what wait wrote for that column.
  std::optional<std::vector<std::vector<uint8_t>>> segments = splitIndexKey(header, table, index, sourceKey);
  if (!segments) throwDamaged(table, "holds a key that does not match its columns");
  std::vector<uint8_t> key;
  matched = true;
  for (size_t i = 0; i < index.columns.size(); ++i) {
    const uint8_t state = *states++;
    // Must come before the column lookup below: wait also writes this state for a column outside
    // the table, and indexing table.columns with it would run past the end.
    if (state == kColumnMissing) throwDamaged(table, "refers to a column the row lacks");
    std::optional<std::vector<uint8_t>> ours;
    if (state == kSegmentOurs) {
      const size_t length = getU16(states);
      ours.emplace(states + 2, states + 2 + length);
      // Skips the two length bytes and the segment, so a 9-byte segment moves the cursor by 11.
      states += 2 + length;
    }
    const bool exact = keyEncodingExact(table.columns[table.columnIndex(index.columns[i].column)].type);
    // Guarantees that `ours` has a value when it is dereferenced for an exact column below.
    if (exact && !ours) throwDamaged(table, "refers to a value it cannot hold");
    // An empty `ours` never equals a segment, so an inexact column we could not encode makes the
    // whole key unmatched.
    matched = matched && (exact || ours == (*segments)[i]);
    const std::vector<uint8_t>& segment = exact ? *ours : (*segments)[i];
    key.insert(key.end(), segment.begin(), segment.end());
  }
  return key;
}

// The key of `row` with each segment we cannot make given as its nearest
// (appendExactOrNearestSegment), appended to `key`; false where a segment has neither.
bool appendNearestIndexKey(const DatabaseHeader& header, const Table& table, const RealIndex& index, const Row& row,
                           std::vector<uint8_t>& key) {
  for (const IndexColumn& c : index.columns) {
    const size_t at = table.columnIndex(c.column);
    if (at >= table.columns.size() || at >= row.values.size()) return false;
    if (appendExactOrNearestSegment(header, table.columns[at], c.ascending, row.values[at], key) == SegmentMade::kNone)
      return false;
  }
  return true;
}

}  // namespace

// True as soon as one key column is inexact or unknown to the table, even if many rows turn out
// not to need a carried key.
bool indexKeysCarried(const Table& table, const RealIndex& index) { return !allExact(table, index); }

// A row is left out only when all its key columns are null; a column beyond the row's values
// counts as null. With a key of (null, 5) the row stays in the index.
bool indexSkipsRow(const Table& table, const RealIndex& index, const Row& row) {
  if (!(index.flags & kIndexIgnoreNulls)) return false;
  for (const IndexColumn& c : index.columns) {
    size_t at = table.columnIndex(c.column);
    if (at < row.values.size() && !row.values[at].null) return false;
  }
  return true;
}

IndexEntryMaker::IndexEntryMaker(const DatabaseHeader& header, const Table& source,
                                 const RealIndex& index, std::unique_ptr<CarriedKeys> carried, const SortSpace& space,
                                 IndexEntryStats& stats)
    : header_(header), table_(source), index_(index), carried_(std::move(carried)), space_(space), stats_(stats),
      exact_(allExact(source, index)), text_(anyText(source, index)) {}

IndexEntryMaker::Made IndexEntryMaker::entry(const Row& row, RowPointer target, std::vector<uint8_t>& out) {
  if (indexSkipsRow(table_, index_, row)) return Made::kNone;
  out.clear();
  if (!appendIndexKey(header_, table_, index_, row, out)) {
    if (exact_) throwDamaged(table_, "refers to a value it cannot hold");
    // A row the repair made (a catalog row, an access entry) has no entry in the
    // source to take its key from: it is filed under its nearest.
    if (!(row.id == RowPointer{})) {
      wait(row, target);
      return Made::kLater;
    }
    out.clear();
    if (!appendNearestIndexKey(header_, table_, index_, row, out)) throwDamaged(table_, "lacks the entry of a row");
  }
  stats_.textEncoded += text_;
  out.resize(out.size() + kTarget);
  putIndexRowPointer(&out[out.size() - kTarget], target);
  return Made::kEntry;
}

// The sorter is created by the first row that waits; without one, finish has nothing to do.
void IndexEntryMaker::wait(const Row& row, RowPointer target) {
  if (!waiting_) waiting_ = std::make_unique<ExternalSorter>(space_);
  record_.assign(kSource + kArrival + kTarget, 0);
  putIndexRowPointer(record_.data(), row.id);
  // Big-endian, so that comparing bytes keeps rows with the same source pointer in order of
  // arrival.
  putBE32(&record_[kSource], waited_++);
  putIndexRowPointer(&record_[kSource + kArrival], target);
  for (const IndexColumn& c : index_.columns) {
    const size_t at = table_.columnIndex(c.column);
    if (at >= table_.columns.size() || at >= row.values.size()) {
      record_.push_back(kColumnMissing);
      continue;
    }
    // The segment goes straight into the record, after its marker and length.
    const size_t mark = record_.size();
    record_.resize(mark + 3);
    if (appendKeySegment(header_, table_.columns[at], c.ascending, row.values[at], record_)) {
      record_[mark] = kSegmentOurs;
      // The length excludes the marker and itself: for a first column at mark 12 with a 9-byte
      // segment the record has 24 bytes, and 24 - 12 - 3 = 9.
      putU16(&record_[mark + 1], uint16_t(record_.size() - mark - 3));
    } else {
      // Cuts off the marker, the length and whatever was appended before the encoding failed.
      record_.resize(mark);
      record_.push_back(kSegmentNone);
    }
  }
  waiting_->add(record_);
}

// A merge of two sequences, both needed in ascending source row order. Carried entries of rows
// that did not wait are skipped, and a waiting row without a carried entry is an error.
void IndexEntryMaker::finish(const Take& take) {
  if (!waiting_) return;
  waiting_->finish();
  RowPointer at;
  std::vector<uint8_t> key, entry;
  // Without carried keys `more` stays false, and the first waiting row throws.
  bool more = carried_ && carried_->next(at, key);
  waiting_->forEach([&](const uint8_t* r, size_t) {
    const RowPointer row = getIndexRowPointer(r);
    while (more && at < row) more = carried_->next(at, key);
    if (!more || !(at == row)) throwDamaged(table_, "lacks the entry of a row");
    bool matched = false;
    entry = keyFromSource(header_, table_, index_, r + kSource + kArrival + kTarget, key, matched);
    (matched ? stats_.textEncoded : stats_.textCarried) += text_;
    // The entry ends with the target pointer from the record, while `take` gets the source pointer
    // separately.
    entry.insert(entry.end(), r + kSource + kArrival, r + kSource + kArrival + kTarget);
    take(entry, row);
  });
  // A repeated call then returns at once instead of delivering the entries twice.
  waiting_.reset();
}

// targetRows and targetIds run in parallel: targetIds[i] is the new pointer of targetRows[i],
// whose own id must still be the source pointer, because waiting rows are matched by it.
std::vector<IndexEntry> targetIndexEntries(const DatabaseHeader& header,
                                           const Table& source, const RealIndex& index,
                                           std::unique_ptr<CarriedKeys> carried,
                                           const std::vector<Row>& targetRows,
                                           const std::vector<RowPointer>& targetIds,
                                           IndexEntryStats& stats) {
  IndexEntryMaker maker(header, source, index, std::move(carried),
                        SortSpace{std::string(), size_t(1) << 20}, stats);
  std::vector<std::vector<uint8_t>> stored;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < targetRows.size(); ++i)
    if (maker.entry(targetRows[i], targetIds[i], bytes) == IndexEntryMaker::Made::kEntry) stored.push_back(bytes);
  maker.finish([&](std::vector<uint8_t>& entry, RowPointer) { stored.push_back(entry); });
  // Byte order over key and big-endian pointer is the order buildIndex requires; equal keys fall
  // in row order.
  std::sort(stored.begin(), stored.end());
  std::vector<IndexEntry> sorted;
  sorted.reserve(stored.size());
  for (const std::vector<uint8_t>& e : stored) {
    // Splits a stored entry again: of 9 bytes, the first 5 are the key and the last 4 the pointer.
    size_t keyLength = e.size() - kIndexRowPointerSize;
    const RowPointer row = getIndexRowPointer(&e[keyLength]);
    sorted.push_back(IndexEntry{std::vector<uint8_t>(e.begin(), e.begin() + keyLength), row});
  }
  return sorted;
}

}  // namespace jet
