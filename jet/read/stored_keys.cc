#include "jet/read/stored_keys.h"

#include <optional>

#include "jet/format/coding.h"
#include "jet/format/index_key.h"
#include "jet/write/index_entries.h"

namespace jet {
namespace {

// A meeting record: the row pointer (page big-endian, then slot), the index, then
// 0 and the row's key segments, or 1, the entry's position in its tree and its key.
// So each row's key comes just before the entries pointing to it, in tree order.
constexpr size_t kPointer = 4, kIndex = 4, kHead = kPointer + kIndex + 1, kPosition = 4;
constexpr uint8_t kRowKey = 0, kEntry = 1;
// Of a row's key segment: whether we encode it (then its length and bytes follow),
// or only its nearest (the same follow).
constexpr uint8_t kTrusted = 0, kOurs = 1, kNearest = 2;

// Starts `r` as a meeting record of `row` in `index`, its storage reused.
void startRecord(std::vector<uint8_t>& r, RowPointer row, size_t index, uint8_t kind) {
  r.resize(kHead);
  putIndexRowPointer(r.data(), row);
  putBE32(&r[kPointer], uint32_t(index));
  r[kPointer + kIndex] = kind;
}

}  // namespace

// The row key and the entries met for one row and index.
struct StoredKeys::Group {
  RowPointer row;
  uint32_t index = 0;
  bool hasRow = false;
  bool encodesAll = true;  // every segment of the row's key is ours
  bool hasNearest = true;  // every segment not ours has its nearest
  std::vector<std::optional<std::vector<uint8_t>>> segments;
  std::vector<std::vector<uint8_t>> nearest;  // per segment: ours, or its nearest
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> entries;  // position, key
};

StoredKeys::StoredKeys(const DatabaseHeader& header, Table& table, const SortSpace& space,
                       std::shared_ptr<RecordLog> log, bool keepCarried)
    : header_(header), table_(table), log_(std::move(log)), keepCarried_(keepCarried),
      looked_(table.realIndexes.size(), false), forgotten_(table.realIndexes.size(), false),
      entryCount_(table.realIndexes.size(), 0) {
  bool any = false;
  for (size_t i = 0; i < table.realIndexes.size(); ++i) any |= looked_[i] = indexKeysCarried(table, table.realIndexes[i]);
  if (!any) return;
  // Entries that do not belong are few but for damage: a quarter of the budget.
  meeting_ = std::make_unique<ExternalSorter>(SortSpace{space.beside, space.budget - space.budget / 4});
  dropped_ = std::make_unique<ExternalSorter>(SortSpace{space.beside, space.budget / 4});
}

bool StoredKeys::looksAt(size_t i) const { return looked_[i]; }

void StoredKeys::entry(size_t i, const IndexEntry& e) {
  if (!looked_[i] || forgotten_[i]) return;
  startRecord(record_, e.row, i, kEntry);
  uint8_t position[kPosition];
  putBE32(position, entryCount_[i]++);
  record_.insert(record_.end(), position, position + kPosition);
  record_.insert(record_.end(), e.key.begin(), e.key.end());
  meeting_->add(record_);
}

void StoredKeys::forget(size_t i) { forgotten_[i] = true; }

void StoredKeys::add(const Row& row) {
  if (!meeting_) return;
  for (size_t i = 0; i < looked_.size(); ++i) {
    if (!looked_[i]) continue;
    const RealIndex& index = table_.realIndexes[i];
    startRecord(record_, row.id, i, kRowKey);
    for (const IndexColumn& c : index.columns) {
      const size_t at = table_.columnIndex(c.column);
      const bool held = at < table_.columns.size() && at < row.values.size();
      // The segment goes straight into the record, after its marker and length.
      const size_t mark = record_.size();
      record_.resize(mark + 3);
      const SegmentMade made =
          held ? appendExactOrNearestSegment(header_, table_.columns[at], c.ascending, row.values[at], record_)
               : SegmentMade::kNone;
      if (made == SegmentMade::kNone) {
        record_.resize(mark);
        record_.push_back(kTrusted);
        continue;
      }
      record_[mark] = made == SegmentMade::kExact ? kOurs : kNearest;
      putU16(&record_[mark + 1], uint16_t(record_.size() - mark - 3));
    }
    meeting_->add(record_);
  }
}

// The entries of one row: each belongs when it parses and its segments we encode
// are the row's; an entry of no row belongs to none. The belonging ones are kept
// unless two of them hold different keys; of a row whose key we cannot encode whole,
// the key is kept for the copy.
void StoredKeys::settle(const Group& group, std::vector<bool>& disagreeing) {
  if (!looked_[group.index]) return;
  const RealIndex& index = table_.realIndexes[group.index];
  std::vector<bool> belongs(group.entries.size(), false);
  const std::vector<uint8_t>* key = nullptr;
  bool kept = group.hasRow;
  for (size_t k = 0; k < group.entries.size() && group.hasRow; ++k) {
    const std::vector<uint8_t>& stored = group.entries[k].second;
    const auto split = splitIndexKey(header_, table_, index, stored);
    bool fits = split.has_value();
    for (size_t c = 0; fits && c < index.columns.size(); ++c)
      fits = !group.segments[c] || *group.segments[c] == (*split)[c];
    belongs[k] = fits;
    if (!fits) disagreeing[group.index] = true;
    if (!fits) continue;
    if (key != nullptr && *key != stored) {
      kept = false;
      disagreeing[group.index] = true;
      break;
    }
    key = &stored;
  }
  uint8_t record[kIndex + kPosition];
  putBE32(record, group.index);
  for (size_t k = 0; k < group.entries.size(); ++k) {
    if (kept && belongs[k]) continue;
    putBE32(record + kIndex, group.entries[k].first);
    dropped_->add(record, sizeof record);
  }
  if (!group.hasRow || group.encodesAll || !keepCarried_) return;
  std::vector<uint8_t> carried(kIndex + kPointer);
  putBE32(carried.data(), group.index);
  putIndexRowPointer(&carried[kIndex], group.row);
  if (kept && key != nullptr) {
    carried.insert(carried.end(), key->begin(), key->end());
  } else if (group.hasNearest) {
    // No entry of the index holds the row's key, nor can we make it: the copy
    // files the row under the nearest key we can make.
    for (const std::vector<uint8_t>& segment : group.nearest) carried.insert(carried.end(), segment.begin(), segment.end());
    disagreeing[group.index] = true;
    filedNearest_.emplace_back(group.index, group.row);
  } else {
    return;
  }
  log_->append(carried);
}

std::vector<size_t> StoredKeys::keepBelonging() {
  std::vector<bool> disagreeing(looked_.size(), false);
  if (!meeting_) return {};
  meeting_->finish();
  StoredKeyRecords& kept = table_.storedKeys;
  kept.log = log_;
  kept.carriedBegin = log_->end();
  Group group;
  bool started = false;
  meeting_->forEach([&](const uint8_t* r, size_t n) {
    const RowPointer row = getIndexRowPointer(r);
    const uint32_t index = getBE32(r + kPointer);
    if (!started || !(row == group.row) || index != group.index) {
      if (started) settle(group, disagreeing);
      started = true;
      group.row = row;
      group.index = index;
      group.hasRow = false;
      group.entries.clear();
    }
    if (r[kPointer + kIndex] == kEntry) {
      // The entries met before the tree was found damaged say nothing.
      if (forgotten_[index]) return;
      group.entries.emplace_back(getBE32(r + kHead), std::vector<uint8_t>(r + kHead + kPosition, r + n));
      return;
    }
    group.hasRow = true;
    group.encodesAll = group.hasNearest = true;
    group.segments.clear();
    group.nearest.clear();
    for (size_t at = kHead; at < n;) {
      const uint8_t kind = r[at++];
      if (kind == kTrusted) {
        group.segments.emplace_back();
        group.nearest.emplace_back();
        group.encodesAll = group.hasNearest = false;
        continue;
      }
      const size_t length = getU16(r + at);
      std::vector<uint8_t> segment(r + at + 2, r + at + 2 + length);
      at += 2 + length;
      group.encodesAll = group.encodesAll && kind == kOurs;
      group.nearest.push_back(segment);
      group.segments.emplace_back();
      if (kind == kOurs) group.segments.back() = std::move(segment);
    }
  });
  if (started) settle(group, disagreeing);
  meeting_.reset();
  kept.carriedEnd = kept.droppedBegin = log_->end();
  dropped_->finish();
  dropped_->forEach([&](const uint8_t* r, size_t n) { log_->append(r, n); });
  dropped_.reset();
  kept.droppedEnd = log_->end();
  std::vector<size_t> disagreeingIndexes;
  for (size_t i = 0; i < disagreeing.size(); ++i)
    if (disagreeing[i]) disagreeingIndexes.push_back(i);
  return disagreeingIndexes;
}

CarriedKeyReader::CarriedKeyReader(const Table& table, size_t index) : index_(uint32_t(index)) {
  const StoredKeyRecords& kept = table.storedKeys;
  if (kept.log) reader_ = std::make_unique<RecordLog::Reader>(*kept.log, kept.carriedBegin, kept.carriedEnd);
}

bool CarriedKeyReader::next(RowPointer& row, std::vector<uint8_t>& key) {
  while (reader_ && reader_->next()) {
    const uint8_t* r = reader_->data();
    if (getBE32(r) != index_) continue;
    row = getIndexRowPointer(r + kIndex);
    key.assign(r + kIndex + kPointer, r + reader_->size());
    return true;
  }
  return false;
}

DroppedEntryReader::DroppedEntryReader(const Table& table, size_t index) : index_(uint32_t(index)) {
  const StoredKeyRecords& kept = table.storedKeys;
  if (kept.log) reader_ = std::make_unique<RecordLog::Reader>(*kept.log, kept.droppedBegin, kept.droppedEnd);
}

bool DroppedEntryReader::next(uint32_t& position) {
  while (reader_ && reader_->next()) {
    const uint32_t index = getBE32(reader_->data());
    if (index < index_) continue;
    if (index > index_) break;
    position = getBE32(reader_->data() + kIndex);
    return true;
  }
  reader_.reset();
  return false;
}

}  // namespace jet
