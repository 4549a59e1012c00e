#include "jet/loss_list.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "jet/format/coding.h"
#include "jet/read/record_log.h"

namespace jet {
namespace {

// A loss as one record of the log: kind, number, then the table's name and the
// location, each after its u16 length, then the description filling the rest.
constexpr size_t kFixedFields = 1 + 4;
// Names and locations are short; the bound only keeps a record within the log's.
constexpr size_t kMaxShortText = 1024;

// `text` cut to at most `bytes` bytes, not within a UTF-8 sequence.
std::string fitted(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (uint8_t(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

void putText(std::vector<uint8_t>& record, const std::string& text) {
  uint8_t length[2];
  putU16(length, uint16_t(text.size()));
  record.insert(record.end(), length, length + 2);
  record.insert(record.end(), text.begin(), text.end());
}

std::vector<uint8_t> encoded(const CompactLoss& loss) {
  std::vector<uint8_t> record(kFixedFields);
  record[0] = uint8_t(loss.kind);
  putU32(record.data() + 1, uint32_t(loss.number));
  putText(record, fitted(loss.table, kMaxShortText));
  putText(record, fitted(loss.location, kMaxShortText));
  const std::string description = fitted(loss.description, RecordLog::kMaxRecord - record.size());
  record.insert(record.end(), description.begin(), description.end());
  return record;
}

std::string takeText(const uint8_t* data, size_t& at) {
  const size_t n = getU16(data + at);
  std::string text(reinterpret_cast<const char*>(data) + at + 2, n);
  at += 2 + n;
  return text;
}

CompactLoss decoded(const uint8_t* data, size_t size) {
  CompactLoss loss;
  loss.kind = CompactLoss::Kind(data[0]);
  loss.number = int(getU32(data + 1));
  size_t at = kFixedFields;
  loss.table = takeText(data, at);
  loss.location = takeText(data, at);
  loss.description.assign(reinterpret_cast<const char*>(data) + at, size - at);
  return loss;
}

// A log that never moves to a file.
std::unique_ptr<RecordLog> memoryLog() {
  return std::make_unique<RecordLog>(std::string(), std::numeric_limits<size_t>::max());
}

}  // namespace

struct LossList::const_iterator::Reading {
  explicit Reading(const RecordLog& log) : reader(log, 0, log.end()) {}
  RecordLog::Reader reader;
  uint64_t position = 0;
  CompactLoss loss;

  // Reads the next loss; false past the last.
  bool advance() {
    if (!reader.next()) return false;
    loss = decoded(reader.data(), reader.size());
    return true;
  }
};

LossList::LossList() : log_(memoryLog()) {}

LossList::LossList(const std::string& beside, size_t memory) : log_(std::make_unique<RecordLog>(beside, memory)) {}

LossList::LossList(LossList&& other) noexcept
    : log_(std::move(other.log_)),
      size_(std::exchange(other.size_, 0)),
      counts_(std::exchange(other.counts_, {})),
      first_(std::move(other.first_)) {}

LossList& LossList::operator=(LossList&& other) noexcept {
  log_ = std::move(other.log_);
  size_ = std::exchange(other.size_, 0);
  counts_ = std::exchange(other.counts_, {});
  first_ = std::move(other.first_);
  return *this;
}

LossList::~LossList() = default;

void LossList::push_back(const CompactLoss& loss) {
  if (!log_) log_ = memoryLog();  // a list moved from
  const std::vector<uint8_t> record = encoded(loss);
  log_->append(record);
  if (size_ == 0) first_ = decoded(record.data(), record.size());
  ++size_;
  ++counts_[size_t(loss.kind)];
}

void LossList::append(const LossList& other) {
  for (const CompactLoss& loss : other) push_back(loss);
}

LossList::const_iterator LossList::begin() const {
  if (size_ == 0) return end();
  auto reading = std::make_shared<const_iterator::Reading>(*log_);
  reading->advance();
  return const_iterator(std::move(reading));
}

LossList::const_iterator LossList::end() const { return const_iterator(); }

LossList::const_iterator::const_iterator(std::shared_ptr<Reading> reading) : reading_(std::move(reading)) {}

const CompactLoss& LossList::const_iterator::operator*() const { return reading_->loss; }

LossList::const_iterator& LossList::const_iterator::operator++() {
  ++reading_->position;
  if (!reading_->advance()) reading_.reset();
  return *this;
}

uint64_t LossList::const_iterator::position() const {
  return reading_ ? reading_->position : std::numeric_limits<uint64_t>::max();
}

}  // namespace jet
