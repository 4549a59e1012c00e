#include "jet/write/row_pipeline.h"

#include <cstring>
#include <system_error>
#include <utility>

namespace jet {
namespace {

// Rows need far less: a buffer larger than this held a long value and goes back to
// the system once its row is through, so that no batch keeps a large value's room.
constexpr size_t kKeptCapacity = size_t(64) << 10;

void giveBackLarge(std::vector<uint8_t>& bytes) {
  if (bytes.capacity() > kKeptCapacity) std::vector<uint8_t>().swap(bytes);
}

void giveBackLarge(std::vector<std::vector<uint8_t>>& values) {
  for (std::vector<uint8_t>& value : values) giveBackLarge(value);
}

size_t bytesHeld(const PipedRow& p) {
  size_t n = 0;
  for (const Value& v : p.row.values) n += v.bytes.size();
  for (const std::vector<uint8_t>& value : p.longValues) n += value.size();
  return n;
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

void pack(const Row& row, std::vector<uint8_t>& out) {
  size_t length = kRowHead;
  for (const Value& v : row.values) length += kValueHead + v.bytes.size();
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

RowPipeline::RowPipeline(std::vector<Step> steps, bool threaded)
    : steps_(std::move(steps)), threaded_(threaded && !steps_.empty()) {}

RowPipeline::~RowPipeline() { stopThreads(); }

void RowPipeline::run(const std::function<void()>& read) {
  if (threaded_) startThreads();
  if (!threaded_) {
    read();
    return;
  }
  std::exception_ptr readFailure;
  try {
    read();
    if (filling_ && filling_->count > 0) handOn();
  } catch (const Stopped&) {
  } catch (...) {
    readFailure = std::current_exception();
    if (filling_ && filling_->count > 0) handOn();  // the rows read before the failing one are stored
  }
  stopThreads();
  if (failure_.error) std::rethrow_exception(failure_.error);
  if (readFailure) std::rethrow_exception(readFailure);
}

PipedRow& RowPipeline::room() {
  if (threaded_ && !filling_) filling_ = &batchRoom();
  return reading_;
}

void RowPipeline::add() {
  ++position_;
  if (!threaded_) {
    for (const Step& step : steps_) step(reading_);
    for (Value& v : reading_.row.values) giveBackLarge(v.bytes);
    giveBackLarge(reading_.longValues);
    return;
  }
  room();
  Batch& batch = *filling_;
  batch.bytes += bytesHeld(reading_);
  pack(reading_.row, batch.packed);
  for (Value& v : reading_.row.values) giveBackLarge(v.bytes);
  if (batch.count == batch.longValues.size()) {
    batch.longValues.emplace_back();
    batch.at.emplace_back();
  }
  // The reading gets back the storage of a row that is through.
  batch.longValues[batch.count].swap(reading_.longValues);
  ++batch.count;
  if (batch.count == kBatchRows || batch.bytes >= kBatchBytes) handOn();
}

void RowPipeline::startThreads() {
  batches_.resize(kBatches);
  done_.assign(steps_.size(), 0);
  ended_.assign(steps_.size(), false);
  try {
    for (size_t k = 0; k < steps_.size(); ++k) threads_.emplace_back([this, k] { stepLoop(k); });
  } catch (const std::system_error&) {
    // No thread to be had: the steps run on this one, nothing having been handed yet.
    stopThreads();
    threads_.clear();
    readingEnded_ = false;
    threaded_ = false;
  }
}

void RowPipeline::stopThreads() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    readingEnded_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

RowPipeline::Batch& RowPipeline::batchRoom() {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [&] {
    return failure_.error || (handed_ - done_.back() < kBatches && bytesOnTheWay_ < kBytesOnTheWay);
  });
  if (failure_.error) throw Stopped{};
  Batch& batch = batches_[handed_ % kBatches];
  batch.packed.clear();
  batch.count = 0;
  batch.bytes = 0;
  batch.first = position_;
  return batch;
}

void RowPipeline::handOn() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    bytesOnTheWay_ += filling_->bytes;
    ++handed_;
  }
  filling_ = nullptr;
  changed_.notify_all();
}

// Whether `step` has batch number `batch` to take: the step before it is through it.
bool RowPipeline::takes(size_t step, uint64_t batch) const { return (step == 0 ? handed_ : done_[step - 1]) > batch; }

// Whether `step` takes no more batches: those before it ended, or a later step failed,
// which has every row up to its failure from this one already.
bool RowPipeline::stops(size_t step) const {
  return (step == 0 ? readingEnded_ : bool(ended_[step - 1])) || (failure_.error && step < failedStep_);
}

void RowPipeline::stepLoop(size_t step) {
  const bool last = step + 1 == steps_.size();
  PipedRow row;  // this thread's own: each row of a batch unpacked into it in turn
  for (uint64_t b = 0;; ++b) {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      changed_.wait(hold, [&] { return takes(step, b) || stops(step); });
      if (!takes(step, b) || (failure_.error && step < failedStep_)) break;
    }
    Batch& batch = batches_[b % kBatches];
    const uint8_t* packed = batch.packed.data();
    size_t i = 0;
    try {
      for (; i < batch.count; ++i) {
        unpack(packed, row.row);
        row.at = batch.at[i];
        row.longValues.swap(batch.longValues[i]);
        steps_[step](row);
        row.longValues.swap(batch.longValues[i]);
        batch.at[i] = row.at;
      }
    } catch (...) {
      row.longValues.swap(batch.longValues[i]);
      fail(step, batch, i);
      return;
    }
    for (Value& v : row.row.values) giveBackLarge(v.bytes);
    if (last) {
      for (size_t r = 0; r < batch.count; ++r) giveBackLarge(batch.longValues[r]);
      if (batch.packed.capacity() > 2 * kBatchBytes) std::vector<uint8_t>().swap(batch.packed);
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_[step] = b + 1;
      if (last) bytesOnTheWay_ -= batch.bytes;
    }
    changed_.notify_all();
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ended_[step] = true;
  }
  changed_.notify_all();
}

// The rows of the batch before the failing one still go through the later steps;
// the step takes no more.
void RowPipeline::fail(size_t step, Batch& batch, size_t row) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    const uint64_t position = batch.first + row;
    if (position < failure_.position) {
      failure_.position = position;
      failure_.error = std::current_exception();
      failedStep_ = step;
    }
    batch.count = row;
    done_[step] += 1;
    ended_[step] = true;
  }
  changed_.notify_all();
}

}  // namespace jet
