// The rows of a table on their way into the copy, from the threads that read them
// from the source to the threads that store them: with two cores at hand, each
// step (packing rows onto pages, making their index entries) runs on a thread of
// its own, and the reading may be shared by two readers, each reading every other
// part of the scan. Every step takes every row in the order of the parts, after the
// step before it, so what each step does, and so the copy, is what one thread would
// make, byte for byte.
//
// Rows travel in batches, so that the threads meet once a batch rather than once a
// row, each row packed into its batch's one buffer: a thread unpacks it into a row
// of its own, whose storage it reuses, rather than reading storage another thread
// last wrote scattered over many small buffers. Memory stays bounded: each reader
// has at most kBatches batches on their way, a batch closes once its rows hold
// kBatchBytes, and no batch is begun while a reader's rows on their way hold
// kBytesOnTheWay or more, so that a row with a value of hundreds of MB is through
// every step before its reader reads on.
//
// A failure ends the work as it would on one thread: the rows before the failing
// one go through every step, none after it, and the failure of the earliest row in
// the order of the parts is the one thrown, whether of a step or of a reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "jet/database.h"
#include "jet/env/sync.h"

namespace jet {

struct PipedRow {
  Row row;
  RowPointer at;  // where the first step stored the row
};

class RowPipeline {
 public:
  using Step = std::function<void(PipedRow&)>;
  using Read = std::function<void(size_t reader, size_t part)>;
  static constexpr size_t kBatches = 4;
  static constexpr size_t kBatchRows = 8192;
  static constexpr size_t kBatchBytes = size_t(1) << 20;
  static constexpr size_t kBytesOnTheWay = kBatches * kBatchBytes;

  // `threaded`: the steps, and a second reader, on threads of their own (where
  // none can be had, all runs on the calling thread). `idle` is called now and then
  // on the calling thread while it waits for the others.
  RowPipeline(std::vector<Step> steps, bool threaded, std::function<void()> idle = nullptr);
  ~RowPipeline();
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;

  // Reads parts 0 to `parts` - 1 with `read(reader, part)`, which fills each row of
  // the part into room(reader) and add(reader)s it; with two `readers` (and
  // threads), reader 1 reads the odd parts on a thread of its own, reader 0 the
  // even ones on this thread. Runs the steps on every row. Throws what failed first.
  void run(size_t readers, size_t parts, const Read& read);
  // The row for `reader` to fill next, the same one until add(): its storage holds
  // what an earlier row held, for the reading to reuse. Waits, before the row is
  // read, while there is no room on the way for it.
  PipedRow& room(size_t reader);
  // The row room() gave is filled and goes on its way (on one thread, through the
  // steps before add() returns).
  void add(size_t reader);

 private:
  struct Batch {
    std::vector<uint8_t> packed;  // the rows one after another (row_pipeline.cc)
    std::vector<RowPointer> at;   // per row
    size_t count = 0;    // rows packed (for the later steps: rows through the earlier)
    size_t bytes = 0;    // what they hold
    size_t reader = 0;
    bool endsPart = false;
    std::exception_ptr failure;  // the reading's, at the row after the last
    uint64_t first = 0;  // the position of its first row, set by the first step
  };
  struct Reader {
    std::vector<Batch> batches;  // batch b of the reader at batches[b % kBatches]
    uint64_t filled = 0;         // batches handed on
    uint64_t taken = 0;          // of those, batches the first step took
    uint64_t freed = 0;          // batches through every step
    size_t bytes = 0;            // held by the batches on their way
    Batch* filling = nullptr;    // by the reading thread, outside the lock
    PipedRow row;                // the row being filled
  };
  struct Stopped {};  // thrown to a reading when a step has failed

  void readParts(size_t first, size_t stride, const Read& read);
  void startSteps();
  void stopSteps();
  void waitFor(const std::function<bool()>& ready);
  Batch& batchRoom(size_t reader);
  void handOn(size_t reader, bool endsPart, std::exception_ptr failure = nullptr);
  void firstStep();
  void laterStep(size_t step);
  bool runRows(size_t step, uint64_t g, Batch& batch, PipedRow& row);
  void passed(size_t step, uint64_t g, Batch& batch);
  void fail(size_t step, uint64_t g, Batch& batch, size_t row, std::exception_ptr error);
  bool stops(size_t step) const;

  std::vector<Step> steps_;
  bool threaded_;
  std::function<void()> idle_;
  std::thread::id caller_;  // the thread that runs run()
  std::vector<std::thread> threads_;
  std::vector<Reader> readers_;
  size_t parts_ = 0;

  Mutex mutex_;
  CondVar changed_;
  // The batches in the order the first step took them: batch g of that order at
  // order_[g % order_.size()].
  std::vector<Batch*> order_;
  std::vector<uint64_t> done_;  // per step: batches of that order it is through
  std::vector<bool> ended_;     // per step: it takes no more batches
  bool ending_ = false;         // every step is to end
  uint64_t failedAt_ = UINT64_MAX;
  std::exception_ptr failure_;
  size_t failedStep_ = 0;
};

}  // namespace jet
