// The rows of the table a repaired copy lists its losses in (MSysCompactErrors),
// one per loss, made from the losses each time they are read rather than held. A
// badly damaged database loses rows by the hundred thousand, and a row held for each
// cost more memory than the rest of the work together.
//
// Columns, in column-number order: ErrorCode LONG, then ErrorDescription,
// ErrorLocation and ErrorTable, TEXT of the lengths below.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/database.h"
#include "jet/row_source.h"

namespace jet {

inline constexpr uint16_t kLossDescriptionChars = 255;
inline constexpr uint16_t kLossNameChars = 64;
inline constexpr uint16_t kLossColumns = 4;

// The row of `loss`, its texts cut to what their columns hold.
Row lossRow(Version version, const CompactLoss& loss);

class LossRows final : public RowSource {
 public:
  // The rows of the first `count` of `losses`, which must outlive the source.
  LossRows(const LossList& losses, uint64_t count, Version version)
      : losses_(losses), count_(count), version_(version) {}
  void rewind() override { next_ = 0; }
  const Row* next() override;
  const Row& fetch(RowPointer id, uint32_t position) override;

 private:
  const LossList& losses_;
  uint64_t count_;
  Version version_;
  uint64_t next_ = 0;
  LossList::const_iterator at_;  // the loss of row atPosition_, or the end
  uint64_t atPosition_ = 0;
  Row row_;

  // Moves to the loss of row `position`: on from the last one read, as the rows
  // are read, or from the first again.
  const CompactLoss& seek(uint64_t position);
};

}  // namespace jet
