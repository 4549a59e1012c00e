#include "jet/write/external_sorter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "jet/format/coding.h"

namespace jet {
namespace {

// Each run is read back through a buffer of its own, at least this large, and as
// many runs are merged at once as the budget has room for such buffers (never fewer
// than kMinFanIn): more runs are first merged into longer ones.
constexpr size_t kMinRunBuffer = 64 << 10;
constexpr size_t kMinFanIn = 8;
constexpr size_t kLengthField = 2;
constexpr size_t kWriteBuffer = 1 << 20;

// Negative, zero or positive as `a` sorts before, with or after `b`.
int compareBytes(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
  const int c = std::memcmp(a, b, std::min(an, bn));
  return c != 0 ? c : (an < bn ? -1 : an > bn ? 1 : 0);
}

bool lessBytes(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) { return compareBytes(a, an, b, bn) < 0; }

uint64_t prefixOf(const uint8_t* key, size_t n) {
  if (n >= 8) return uint64_t(getBE32(key)) << 32 | getBE32(key + 4);
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < n ? key[i] : 0);
  return prefix;
}

// Reads one spilled run front to back: records as u16 length, then the bytes.
class RunReader {
 public:
  RunReader(const WritableFile& file, uint64_t offset, uint64_t bytes, size_t bufferSize)
      : file_(file), next_(offset), end_(offset + bytes), buffer_(bufferSize) {}

  // Moves to the next record; false at the end of the run.
  bool advance() {
    at_ += length_;
    length_ = 0;
    if (!ensure(kLengthField)) return false;
    size_t n = getU16(&buffer_[at_]);
    at_ += kLengthField;
    if (!ensure(n)) throw std::logic_error("a sorted run ends inside a record");
    length_ = n;
    return true;
  }
  const uint8_t* data() const { return buffer_.data() + at_; }
  size_t length() const { return length_; }

 private:
  // Makes n bytes from at_ available; false when the run has fewer left.
  bool ensure(size_t n) {
    if (filled_ - at_ >= n) return true;
    std::memmove(buffer_.data(), buffer_.data() + at_, filled_ - at_);
    filled_ -= at_;
    at_ = 0;
    if (buffer_.size() < n) buffer_.resize(n);
    size_t want = size_t(std::min<uint64_t>(buffer_.size() - filled_, end_ - next_));
    if (want > 0) file_.read(next_, buffer_.data() + filled_, want);
    next_ += want;
    filled_ += want;
    return filled_ >= n;
  }

  const WritableFile& file_;
  uint64_t next_, end_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, filled_ = 0, length_ = 0;
};

// Appends one run to the end of the scratch file.
class RunWriter {
 public:
  RunWriter(WritableFile& file, uint64_t& end) : file_(file), end_(end), start_(end) {}
  void add(const uint8_t* record, size_t n) {
    uint8_t length[kLengthField];
    putU16(length, uint16_t(n));
    out_.insert(out_.end(), length, length + kLengthField);
    out_.insert(out_.end(), record, record + n);
    if (out_.size() >= kWriteBuffer) flush();
  }
  // Writes what is buffered; returns the run's offset and length.
  std::pair<uint64_t, uint64_t> finish() {
    flush();
    return {start_, end_ - start_};
  }

 private:
  void flush() {
    if (out_.empty()) return;
    file_.write(end_, out_.data(), out_.size());
    end_ += out_.size();
    out_.clear();
  }
  WritableFile& file_;
  uint64_t& end_;
  uint64_t start_;
  std::vector<uint8_t> out_;
};

}  // namespace

bool ExternalSorter::less(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) const {
  return lessBytes(a, an - payload_, b, bn - payload_);
}

namespace {

// Grows v to hold `needed` elements, doubling as a vector does but never past
// `limit` (what the budget leaves beside the other buffer): doubling both buffers
// freely would hold up to twice the budget just before a spill.
template <typename T>
void reserveWithin(std::vector<T>& v, size_t needed, size_t limit) {
  if (needed <= v.capacity()) return;
  v.reserve(std::max(needed, std::min(2 * v.capacity(), limit)));
}

}  // namespace

void ExternalSorter::add(const uint8_t* record, size_t n) {
  if (finished_) throw std::logic_error("record added to a finished sort");
  if (n > kMaxRecord) throw std::length_error("record too long to sort");
  if (n < payload_) throw std::length_error("record shorter than its payload");
  if (!slots_.empty() && arena_.size() + n + sizeof(Slot) * (slots_.size() + 1) > space_.budget) spill();
  reserveWithin(slots_, slots_.size() + 1, (space_.budget - std::min(space_.budget, arena_.size())) / sizeof(Slot));
  const Slot slot{arena_.size(), n, prefixOf(record, n - payload_)};
  if (batchInOrder_ && !slots_.empty()) {
    const Slot& last = slots_.back();
    batchInOrder_ = last.prefix != slot.prefix ? last.prefix < slot.prefix
                                               : less(arena_.data() + last.offset, last.length, record, n);
  }
  slots_.push_back(slot);
  reserveWithin(arena_, arena_.size() + n, space_.budget - std::min(space_.budget, sizeof(Slot) * slots_.size()));
  arena_.insert(arena_.end(), record, record + n);
  ++count_;
}

void ExternalSorter::sortBatch() {
  if (batchInOrder_) return;  // added in order, as the entries of a key the rows are written by are
  const uint8_t* base = arena_.data();
  std::sort(slots_.begin(), slots_.end(), [&](const Slot& a, const Slot& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return less(base + a.offset, a.length, base + b.offset, b.length);
  });
}

void ExternalSorter::spill() {
  sortBatch();
  if (!scratch_) scratch_ = createScratchFile(space_.beside);
  RunWriter writer(*scratch_, scratchEnd_);
  for (const Slot& slot : slots_) writer.add(arena_.data() + slot.offset, slot.length);
  auto [offset, bytes] = writer.finish();
  runs_.push_back(Run{offset, bytes});
  ++spilledRuns_;
  arena_.clear();
  batchInOrder_ = true;
  slots_.clear();
}

// Merges groups of consecutive runs into one run each until few enough are left to
// merge at once; consecutive, so that equal records keep the order of their runs.
void ExternalSorter::reduceRuns() {
  const size_t fanIn = std::max(kMinFanIn, space_.budget / kMinRunBuffer);
  while (runs_.size() > fanIn) {
    std::vector<Run> longer;
    for (size_t i = 0; i < runs_.size(); i += fanIn) {
      std::vector<Run> group(runs_.begin() + i, runs_.begin() + std::min(runs_.size(), i + fanIn));
      RunWriter writer(*scratch_, scratchEnd_);
      mergeRuns(group, [&](const uint8_t* r, size_t n) { writer.add(r, n); });
      auto [offset, bytes] = writer.finish();
      longer.push_back(Run{offset, bytes});
    }
    runs_ = std::move(longer);
  }
}

void ExternalSorter::finish() {
  if (finished_) return;
  finished_ = true;
  if (runs_.empty()) {
    sortBatch();
  } else if (!slots_.empty()) {
    spill();
  }
  arena_.shrink_to_fit();
  slots_.shrink_to_fit();
  if (!runs_.empty()) reduceRuns();
}

void ExternalSorter::forEach(const Visit& visit) const {
  if (!finished_) throw std::logic_error("sorted records read before the sort finished");
  if (!runs_.empty()) return mergeRuns(runs_, visit);
  for (const Slot& slot : slots_) visit(arena_.data() + slot.offset, slot.length);
}

void ExternalSorter::mergeRuns(const std::vector<Run>& runs, const Visit& visit) const {
  const size_t bufferSize = std::max(kMinRunBuffer, space_.budget / runs.size());
  std::vector<RunReader> readers;
  readers.reserve(runs.size());
  for (const Run& run : runs) readers.emplace_back(*scratch_, run.offset, run.bytes, bufferSize);
  std::vector<uint64_t> prefixes(runs.size());  // of each run's current record
  auto advance = [&](size_t i) {
    if (!readers[i].advance()) return false;
    prefixes[i] = prefixOf(readers[i].data(), readers[i].length() - payload_);
    return true;
  };
  // Equal records come from the earlier run first, so the merge is stable.
  auto before = [&](size_t a, size_t b) {
    if (prefixes[a] != prefixes[b]) return prefixes[a] < prefixes[b];
    const RunReader& x = readers[a];
    const RunReader& y = readers[b];
    const int c = compareBytes(x.data(), x.length() - payload_, y.data(), y.length() - payload_);
    return c != 0 ? c < 0 : a < b;
  };
  // A heap of the runs by their current record, the first on top; a run that moves
  // on sinks from the top to its place, one pass down instead of a removal and an
  // insertion.
  std::vector<size_t> heap;
  for (size_t i = 0; i < readers.size(); ++i)
    if (advance(i)) heap.push_back(i);
  std::make_heap(heap.begin(), heap.end(), [&](size_t a, size_t b) { return before(b, a); });
  while (!heap.empty()) {
    const size_t top = heap.front();
    visit(readers[top].data(), readers[top].length());
    if (!advance(top)) {
      heap.front() = heap.back();
      heap.pop_back();
    }
    for (size_t at = 0;;) {
      size_t first = at;
      for (size_t child = 2 * at + 1; child <= 2 * at + 2 && child < heap.size(); ++child)
        if (before(heap[child], heap[first])) first = child;
      if (first == at) break;
      std::swap(heap[at], heap[first]);
      at = first;
    }
  }
}

}  // namespace jet
