#include "jet/check/row_keys.h"

#include <algorithm>
#include <utility>


namespace jet {
namespace {

// Pages between a table's first and a page of its rows beyond four per row so far.
constexpr uint64_t kPageIndexSlack = 1024;

// A key of no columns (a damaged definition's index) is never complete: it keys
// nothing, so no two rows repeat it.
uint8_t keyFlags(const Table& t, const RealIndex& index, const Row& row) {
  bool null = true, complete = !index.columns.empty();
  for (const IndexColumn& c : index.columns) {
    size_t i = t.columnIndex(c.column);
    if (i >= t.columns.size()) continue;
    (row.values[i].null ? complete : null) = false;
  }
  return uint8_t((null ? RowKeys::kNullKey : 0) | (complete ? RowKeys::kCompleteKey : 0));
}

}  // namespace

RowKeys RowKeys::read(const Table& t, RowSource& rows) {
  RowKeys keys(t);
  rows.setLongValueNeed(LongValueNeed::upToBytes(0));  // keys are made of indexed columns only
  while (const Row* row = rows.next()) keys.add(t, *row);
  if (!keys.ascending_) keys.sortPointers();
  return keys;
}

void RowKeys::add(const Table& t, const Row& row) {
  const uint32_t id = packed(row.id);
  ascending_ = ascending_ && (ids_.empty() || ids_.back() < id);
  if (ascending_) indexPage(row.id.page);
  ids_.push_back(id);
  for (size_t i = 0; i < t.realIndexes.size(); ++i) flags_[i].push_back(keyFlags(t, t.realIndexes[i], row));
}

void RowKeys::indexPage(uint32_t page) {
  if (!pagesIndexed_) return;
  if (pageStarts_.empty()) firstPage_ = page;
  if (uint64_t(page - firstPage_) > 4 * uint64_t(ids_.size()) + kPageIndexSlack) {
    pagesIndexed_ = false;
    pageStarts_ = std::vector<uint32_t>();
    return;
  }
  while (firstPage_ + pageStarts_.size() <= page) pageStarts_.push_back(uint32_t(ids_.size()));
}

size_t RowKeys::slotFor(RowPointer id) const {
  if (!pagesIndexed_) {
    auto it = std::lower_bound(ids_.begin(), ids_.end(), packed(id));
    return it != ids_.end() && *it == packed(id) ? size_t(it - ids_.begin()) : npos;
  }
  if (id.page < firstPage_ || id.page - firstPage_ >= pageStarts_.size()) return npos;
  const size_t k = id.page - firstPage_;
  auto first = ids_.begin() + pageStarts_[k];
  auto last = k + 1 < pageStarts_.size() ? ids_.begin() + pageStarts_[k + 1] : ids_.end();
  auto it = std::lower_bound(first, last, packed(id));
  return it != last && *it == packed(id) ? size_t(it - ids_.begin()) : npos;
}

// Rows not read in pointer order (a repaired source): of two rows with one pointer
// the last read stands for it.
void RowKeys::sortPointers() {
  std::vector<std::pair<uint32_t, uint32_t>> order;
  for (size_t k = 0; k < ids_.size(); ++k) order.emplace_back(ids_[k], uint32_t(k));
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ids_.clear();
  pagesIndexed_ = true;
  pageStarts_.clear();
  slotOf_.resize(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    slotOf_[order[k].second] = uint32_t(ids_.size());
    if (k + 1 < order.size() && order[k + 1].first == order[k].first) continue;
    indexPage(order[k].first >> 8);
    ids_.push_back(order[k].first);
    at_.push_back(order[k].second);
  }
}

void ScanRowKeys::row(const Table& table, const Row& row) {
  if (table.realIndexes.empty()) return;
  Taken& t = taken_.try_emplace(table.tdefPage, Taken{RowKeys(table)}).first->second;
  if (t.usable) t.keys.add(table, row);
}

void ScanRowKeys::changed(const Table& table) {
  auto at = taken_.find(table.tdefPage);
  if (at != taken_.end()) at->second.usable = false;
}

const RowKeys* ScanRowKeys::of(const Table& table) const {
  auto at = taken_.find(table.tdefPage);
  if (at == taken_.end() || !at->second.usable || !at->second.keys.ascending()) return nullptr;
  return &at->second.keys;
}

}  // namespace jet
