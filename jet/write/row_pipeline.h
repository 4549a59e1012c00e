// The rows of a table on their way into the copy, handed from the thread that reads
// them from the source to threads that store them: with two cores at hand, each
// step (packing rows onto pages, making their index entries) runs on a thread of
// its own. Every step takes every row in the order read, after the step before it,
// so what each step does, and so the copy, is what one thread would make, byte for
// byte.
//
// Rows travel in batches, so that the threads meet once a batch rather than once a
// row, each row packed into its batch's one buffer: a thread unpacks it into a row
// of its own, whose storage it reuses, rather than reading storage another thread
// last wrote scattered over many small buffers. A row's whole long values travel
// beside it, moved, not copied. Memory stays bounded: at most kBatches batches are
// on their way, a batch closes once its rows hold kBatchBytes, and none is begun
// while the rows on their way hold kBytesOnTheWay or more, so that a row with a
// value of hundreds of MB is through every step before the next row is read.
//
// A failure ends the work as it would on one thread: the rows before the failing
// one go through every step, none after it, and the failure of the earliest row is
// the one thrown (a failure of the reading, at the row it could not read, after
// those of the steps).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "jet/database.h"

namespace jet {

struct PipedRow {
  Row row;
  // Per MEMO/OLE column of the row's table, in column order: the whole value the
  // reader fetched where the row came with its field only; empty otherwise.
  std::vector<std::vector<uint8_t>> longValues;
  RowPointer at;  // where the first step stored the row
};

class RowPipeline {
 public:
  using Step = std::function<void(PipedRow&)>;
  static constexpr size_t kBatches = 4;
  static constexpr size_t kBatchRows = 256;
  static constexpr size_t kBatchBytes = size_t(1) << 20;
  static constexpr size_t kBytesOnTheWay = kBatches * kBatchBytes;

  // `threaded`: each step on a thread of its own (where none can be had, the steps
  // run on the reading thread, one after another, as without).
  RowPipeline(std::vector<Step> steps, bool threaded);
  ~RowPipeline();
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;

  // Runs `read` on this thread, which fills each row it reads into room() and
  // add()s it, and the steps on every row added. Throws what failed first.
  void run(const std::function<void()>& read);
  // The row to fill next, the same one until add(): its storage holds what an
  // earlier row held, for the reading to reuse. Waits, before the row is read,
  // while there is no room on the way for it.
  PipedRow& room();
  // The row room() gave is filled and goes on its way (on one thread, through the
  // steps before add() returns).
  void add();

 private:
  struct Batch {
    std::vector<uint8_t> packed;  // the rows one after another (row_pipeline.cc)
    std::vector<std::vector<std::vector<uint8_t>>> longValues;  // per row
    std::vector<RowPointer> at;                                 // per row
    size_t count = 0;    // rows packed (for the later steps: rows through the earlier)
    size_t bytes = 0;    // what they hold
    uint64_t first = 0;  // the position of its first row among the table's rows
  };
  struct Failure {
    uint64_t position = UINT64_MAX;
    std::exception_ptr error;
  };
  struct Stopped {};  // thrown to the reading when a step has failed

  void startThreads();
  void stopThreads();
  Batch& batchRoom();
  void handOn();
  void stepLoop(size_t step);
  bool takes(size_t step, uint64_t batch) const;
  bool stops(size_t step) const;
  void fail(size_t step, Batch& batch, size_t row);

  std::vector<Step> steps_;
  bool threaded_;
  std::vector<std::thread> threads_;
  PipedRow reading_;       // the row being filled
  uint64_t position_ = 0;  // rows added so far

  // Batch b of the table's batches sits at batches_[b % kBatches].
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Batch> batches_;
  uint64_t handed_ = 0;         // batches handed to the first step
  std::vector<uint64_t> done_;  // per step: batches it is through
  std::vector<bool> ended_;     // per step: it takes no more batches
  bool readingEnded_ = false;
  size_t bytesOnTheWay_ = 0;
  Batch* filling_ = nullptr;  // by the reading thread, outside the lock
  Failure failure_;
  size_t failedStep_ = 0;
};

}  // namespace jet
