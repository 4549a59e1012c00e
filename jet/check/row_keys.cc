#include "jet/check/row_keys.h"

#include "jet/format/coding.h"

namespace jet {
namespace {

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
  putBE24(out.data(), row.id.page);
  out[3] = row.id.row;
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
    putBE32(&r[kPointer], position);
    sorted.add(r);
  }
  sorted.finish();
  auto log = std::make_shared<RecordLog>(space.beside, space.budget / 2);
  std::vector<uint8_t> pending;
  sorted.forEach([&](const uint8_t* s, size_t n) {
    if (!pending.empty() && !std::equal(s, s + kPointer, pending.begin())) log->append(pending);
    pending.assign(s, s + kPointer);
    pending.insert(pending.end(), s + kPointer + kPosition, s + n);
  });
  if (!pending.empty()) log->append(pending);
  RowKeys keys(log, 0);
  keys.end_ = log->end();
  return keys;
}

RowKeys::Reader::Reader(const RowKeys& keys) : reader_(*keys.log_, keys.begin_, keys.end_) {}

bool RowKeys::Reader::next() { return reader_.next(); }

RowPointer RowKeys::Reader::id() const { return RowPointer{getBE24(reader_.data()), reader_.data()[3]}; }

void ScanRowKeys::row(const Table& table, const Row& row) {
  if (table.realIndexes.empty()) return;
  auto [at, added] = taken_.try_emplace(table.tdefPage, Taken{RowKeys(log_, log_->end()), row.id});
  Taken& t = at->second;
  // The records of a table must lie together, in pointer order.
  if (!added && (t.keys.end_ != log_->end() || !(t.last < row.id))) t.usable = false;
  if (!t.usable) return;
  RowKeys::record(table, row, record_);
  log_->append(record_);
  t.keys.end_ = log_->end();
  t.last = row.id;
}

void ScanRowKeys::changed(const Table& table) {
  auto at = taken_.find(table.tdefPage);
  if (at != taken_.end()) at->second.usable = false;
}

const RowKeys* ScanRowKeys::of(const Table& table) const {
  auto at = taken_.find(table.tdefPage);
  if (at == taken_.end() || !at->second.usable) return nullptr;
  return &at->second.keys;
}

}  // namespace jet
