#include "jet/write/row_pipeline.h"

#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

namespace jet {
namespace {

// Rows need far less: a buffer larger than this held a long value and goes back to
// the system once its row is through, so that no row kept for its storage holds a
// large value's room.
constexpr size_t kKeptCapacity = size_t(64) << 10;

void giveBackLarge(std::vector<uint8_t>& bytes) {
  if (bytes.capacity() > kKeptCapacity) std::vector<uint8_t>().swap(bytes);
}

void giveBackLarge(Row& row) {
  for (Value& v : row.values) giveBackLarge(v.bytes);
}

// A packed row: its id (page, slot), column count and number of values, then per
// value a flag byte (NULL, long-value field) and the length ahead of the bytes. In
// the machine's own byte order: it never leaves the process.
constexpr size_t kRowHead = 4 + 1 + 2 + 4;
constexpr size_t kValueHead = 1 + 4;

template <typename T>
uint8_t* put(uint8_t* at, T v) {
  std::memcpy(at, &v, sizeof v);
  return at + sizeof v;
}

template <typename T>
T take(const uint8_t*& at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  at += sizeof v;
  return v;
}

// Returns the bytes the row's values hold.
size_t pack(const Row& row, std::vector<uint8_t>& out) {
  size_t held = 0;
  for (const Value& v : row.values) held += v.bytes.size();
  const size_t length = kRowHead + kValueHead * row.values.size() + held;
  const size_t start = out.size();
  out.resize(start + length);
  uint8_t* at = out.data() + start;
  at = put<uint32_t>(at, row.id.page);
  at = put<uint8_t>(at, row.id.row);
  at = put<uint16_t>(at, row.columnCount);
  at = put<uint32_t>(at, uint32_t(row.values.size()));
  for (const Value& v : row.values) {
    at = put<uint8_t>(at, uint8_t((v.null ? 1 : 0) | (v.longField ? 2 : 0)));
    at = put<uint32_t>(at, uint32_t(v.bytes.size()));
    if (!v.bytes.empty()) std::memcpy(at, v.bytes.data(), v.bytes.size());
    at += v.bytes.size();
  }
  return held;
}

// The row packed at `at` into `row`, whose storage is reused; `at` moves past it.
void unpack(const uint8_t*& at, Row& row) {
  row.id.page = take<uint32_t>(at);
  row.id.row = take<uint8_t>(at);
  row.columnCount = take<uint16_t>(at);
  row.values.resize(take<uint32_t>(at));
  for (Value& v : row.values) {
    const uint8_t flags = take<uint8_t>(at);
    v.null = (flags & 1) != 0;
    v.longField = (flags & 2) != 0;
    const uint32_t length = take<uint32_t>(at);
    v.bytes.assign(at, at + length);
    at += length;
  }
}

}  // namespace

RowPipeline::RowPipeline(std::vector<Step> steps, bool threaded, std::function<void()> idle)
    : steps_(std::move(steps)), threaded_(threaded && !steps_.empty()), idle_(std::move(idle)) {}

RowPipeline::~RowPipeline() { stopSteps(); }

void RowPipeline::run(size_t readers, size_t parts, const Read& read) {
  parts_ = parts;
  readers_ = std::vector<Reader>(threaded_ && readers > 1 ? 2 : 1);
  for (Reader& r : readers_) r.batches.resize(kBatches);
  if (threaded_) startSteps();
  if (!threaded_) {
    for (size_t part = 0; part < parts; ++part) read(0, part);
    return;
  }
  caller_ = std::this_thread::get_id();
  std::thread second;
  bool alone = readers_.size() == 1;
  if (!alone) {
    try {
      second = std::thread([&] { readParts(1, 2, read); });
    } catch (const std::system_error&) {
      alone = true;  // this thread reads every part, in order
    }
  }
  std::exception_ptr escaped;
  try {
    readParts(0, alone ? 1 : 2, read);
    waitFor([&] { return bool(ended_.back()); });
  } catch (...) {
    escaped = std::current_exception();
  }
  {
    std::lock_guard<Mutex> hold(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (second.joinable()) second.join();
  stopSteps();
  if (escaped) std::rethrow_exception(escaped);
  if (failure_) std::rethrow_exception(failure_);
}

// The parts from `first` on, every `stride`th: each into the batches of the reader
// that reads it in a pair, whichever thread reads it here.
void RowPipeline::readParts(size_t first, size_t stride, const Read& read) {
  for (size_t part = first; part < parts_; part += stride) {
    const size_t reader = part % readers_.size();
    try {
      read(reader, part);
      handOn(reader, true);
    } catch (const Stopped&) {
      return;
    } catch (...) {
      try {
        handOn(reader, true, std::current_exception());
      } catch (const Stopped&) {
      }
      return;
    }
  }
}

PipedRow& RowPipeline::room(size_t reader) {
  if (!threaded_) return readers_[0].row;
  Reader& r = readers_[reader];
  if (!r.filling) r.filling = &batchRoom(reader);
  return r.row;
}

void RowPipeline::add(size_t reader) {
  if (!threaded_) {
    Row& row = readers_[0].row.row;
    for (const Step& step : steps_) step(readers_[0].row);
    giveBackLarge(row);
    return;
  }
  room(reader);
  Reader& r = readers_[reader];
  Batch& batch = *r.filling;
  batch.bytes += pack(r.row.row, batch.packed);
  giveBackLarge(r.row.row);
  if (batch.count == batch.at.size()) batch.at.emplace_back();
  ++batch.count;
  if (batch.count == kBatchRows || batch.bytes >= kBatchBytes) handOn(reader, false);
}

void RowPipeline::startSteps() {
  done_.assign(steps_.size(), 0);
  ended_.assign(steps_.size(), false);
  order_.assign(readers_.size() * kBatches, nullptr);
  try {
    threads_.emplace_back([this] { firstStep(); });
    for (size_t k = 1; k < steps_.size(); ++k) threads_.emplace_back([this, k] { laterStep(k); });
  } catch (const std::system_error&) {
    // No thread to be had: the steps run on this one, nothing having been handed yet.
    stopSteps();
    threads_.clear();
    ending_ = false;
    threaded_ = false;
  }
}

void RowPipeline::stopSteps() {
  {
    std::lock_guard<Mutex> hold(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

// Waits until `ready` (called under the lock) holds; the calling thread of run()
// calls idle now and then meanwhile, outside the lock.
void RowPipeline::waitFor(const std::function<bool()>& ready) {
  const bool idles = idle_ && std::this_thread::get_id() == caller_;
  for (;;) {
    {
      std::unique_lock<Mutex> hold(mutex_);
      if (!idles) {
        changed_.wait(hold, ready);
        return;
      }
      if (changed_.wait_for(hold, std::chrono::milliseconds(10), ready)) return;
    }
    idle_();
  }
}

RowPipeline::Batch& RowPipeline::batchRoom(size_t reader) {
  Reader& r = readers_[reader];
  waitFor([&] { return failure_ || ending_ || (r.filled - r.freed < kBatches && r.bytes < kBytesOnTheWay); });
  {
    std::lock_guard<Mutex> hold(mutex_);
    if (failure_ || ending_) throw Stopped{};
  }
  Batch& batch = r.batches[r.filled % kBatches];
  batch.packed.clear();
  batch.packed.reserve(kBatchBytes + kBatchBytes / 4);
  batch.count = 0;
  batch.bytes = 0;
  batch.reader = reader;
  batch.endsPart = false;
  batch.failure = nullptr;
  return batch;
}

void RowPipeline::handOn(size_t reader, bool endsPart, std::exception_ptr failure) {
  Reader& r = readers_[reader];
  if (!r.filling) r.filling = &batchRoom(reader);
  r.filling->endsPart = endsPart;
  r.filling->failure = std::move(failure);
  {
    std::lock_guard<Mutex> hold(mutex_);
    r.bytes += r.filling->bytes;
    ++r.filled;
  }
  r.filling = nullptr;
  changed_.notify_all();
}

// Whether `step` takes no more batches: the work ends, or a later step failed, which
// has every row up to its failure from this one already.
bool RowPipeline::stops(size_t step) const { return ending_ || (failure_ && step < failedStep_); }

// Takes the batches part by part, each part from the reader that reads it, and sets
// the order the later steps take them in.
void RowPipeline::firstStep() {
  PipedRow row;  // this thread's own: each row of a batch unpacked into it in turn
  uint64_t rows = 0;
  size_t part = 0;
  for (uint64_t g = 0; part < parts_; ++g) {
    Batch* batch;
    {
      std::unique_lock<Mutex> hold(mutex_);
      Reader& r = readers_[part % readers_.size()];
      changed_.wait(hold, [&] { return r.filled > r.taken || stops(0); });
      if (r.filled == r.taken || stops(0)) break;
      batch = &r.batches[r.taken++ % kBatches];
    }
    batch->first = rows;
    rows += batch->count;
    if (!runRows(0, g, *batch, row)) return;
    if (batch->failure) {
      fail(0, g, *batch, batch->count, batch->failure);
      return;
    }
    const bool endsPart = batch->endsPart;  // the batch may be refilled once passed
    passed(0, g, *batch);
    if (endsPart) ++part;
  }
  {
    std::lock_guard<Mutex> hold(mutex_);
    ended_[0] = true;
  }
  changed_.notify_all();
}

void RowPipeline::laterStep(size_t step) {
  PipedRow row;
  for (uint64_t g = 0;; ++g) {
    Batch* batch;
    {
      std::unique_lock<Mutex> hold(mutex_);
      changed_.wait(hold, [&] { return done_[step - 1] > g || ended_[step - 1] || stops(step); });
      if (done_[step - 1] <= g || stops(step)) break;
      batch = order_[g % order_.size()];
    }
    if (!runRows(step, g, *batch, row)) return;
    passed(step, g, *batch);
  }
  {
    std::lock_guard<Mutex> hold(mutex_);
    ended_[step] = true;
  }
  changed_.notify_all();
}

// Runs `step` on the rows of the batch; false when it failed.
bool RowPipeline::runRows(size_t step, uint64_t g, Batch& batch, PipedRow& row) {
  const uint8_t* packed = batch.packed.data();
  size_t i = 0;
  try {
    for (; i < batch.count; ++i) {
      unpack(packed, row.row);
      row.at = batch.at[i];
      steps_[step](row);
      batch.at[i] = row.at;
    }
  } catch (...) {
    fail(step, g, batch, i, std::current_exception());
    return false;
  }
  giveBackLarge(row.row);
  if (step + 1 == steps_.size() && batch.packed.capacity() > 2 * kBatchBytes) std::vector<uint8_t>().swap(batch.packed);
  return true;
}

void RowPipeline::passed(size_t step, uint64_t g, Batch& batch) {
  {
    std::lock_guard<Mutex> hold(mutex_);
    if (step == 0) order_[g % order_.size()] = &batch;
    done_[step] = g + 1;
    if (step + 1 == steps_.size()) {
      Reader& r = readers_[batch.reader];
      r.bytes -= batch.bytes;
      ++r.freed;
    }
  }
  changed_.notify_all();
}

// The rows of the batch before the failing one still go through the later steps;
// the step takes no more.
void RowPipeline::fail(size_t step, uint64_t g, Batch& batch, size_t row, std::exception_ptr error) {
  {
    std::lock_guard<Mutex> hold(mutex_);
    const uint64_t position = batch.first + row;
    if (position < failedAt_) {
      failedAt_ = position;
      failure_ = std::move(error);
      failedStep_ = step;
    }
    batch.count = row;
    if (step == 0) order_[g % order_.size()] = &batch;
    done_[step] = g + 1;
    ended_[step] = true;
  }
  changed_.notify_all();
}

}  // namespace jet
