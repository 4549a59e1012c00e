// Records of up to 64 KiB appended one after another and read back, in order, a
// stretch at a time: held in memory up to a bound, the older ones moved to a scratch
// file beside the work's file past it. Opening a database keeps here what it learns
// of a table's stored index keys for the copy (read/stored_keys.h), so that a large
// table's keys are never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/file.h"

namespace jet {

class RecordLog {
 public:
  static constexpr size_t kMaxRecord = 0xFFFF;

  // Keeps up to `memory` bytes of records in memory before moving them to a scratch
  // file in the folder of `beside`.
  RecordLog(std::string beside, size_t memory) : beside_(std::move(beside)), memory_(memory) {}

  void append(const uint8_t* record, size_t n);
  void append(const std::vector<uint8_t>& record) { append(record.data(), record.size()); }
  uint64_t end() const { return end_; }

  // Goes through the records appended between two ends(), `begin` and `end`, one by
  // one. Records appended meanwhile do not disturb it.
  class Reader {
   public:
    Reader(const RecordLog& log, uint64_t begin, uint64_t end) : log_(log), next_(begin), end_(end) {}
    // Moves to the next record; false past the last.
    bool next();
    const uint8_t* data() const { return record_.data(); }
    size_t size() const { return record_.size(); }

   private:
    const RecordLog& log_;
    uint64_t next_, end_;
    std::vector<uint8_t> buffer_;  // bytes from bufferAt_ on
    uint64_t bufferAt_ = 0;
    std::vector<uint8_t> record_;
    void read(uint64_t at, uint8_t* out, size_t n);
  };

 private:
  void moveToFile();
  // Copies n bytes from offset `at` (below end()) into `out`.
  void copy(uint64_t at, uint8_t* out, size_t n) const;

  std::string beside_;
  size_t memory_;
  std::unique_ptr<WritableFile> scratch_;
  uint64_t inFile_ = 0;        // bytes [0, inFile_) are in the scratch file
  std::vector<uint8_t> tail_;  // bytes [inFile_, end_)
  uint64_t end_ = 0;
};

}  // namespace jet
