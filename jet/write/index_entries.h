// The entries an index of the compacted copy holds: one per row of the table (less
// the rows an ignore-nulls index leaves out), each pointing to where the row lives
// in the copy, sorted as the index pages store them.
//
// Keys of numeric, date, boolean and GUID columns are always encoded by us. Keys
// with text (or binary, or NUMERIC) columns are ours where our encoding equals the
// entry Access wrote for the same row; otherwise Access's bytes are carried over,
// with only the segments of the columns we encode exactly replaced by the encoding
// of the row's (possibly renumbered) values.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/format/coding.h"
#include "jet/database.h"
#include "jet/format.h"
#include "jet/header.h"

namespace jet {

// Text keys of the indexes that have a text column: how many we encoded ourselves
// and how many we carried over from the source.
struct IndexEntryStats {
  uint64_t textEncoded = 0;
  uint64_t textCarried = 0;
};

// The entries of one index of the copy, made one row at a time as the rows are
// written. Rows come with values already rewritten (object ids remapped) and Row::id
// still the source row pointer, so that the source entry of each row is found in
// index.entries.
class IndexEntryMaker {
 public:
  IndexEntryMaker(const Format& format, const DatabaseHeader& header, const Table& source, const RealIndex& index,
                  IndexEntryStats& stats);

  // The stored leaf entry of `row` (key, then `target` big-endian: leafEntryBytes)
  // into `out`; false when the index leaves the row out. Throws kDamaged naming the
  // table when a source key does not parse or a row whose key we cannot encode has
  // no source entry to carry.
  bool entry(const Row& row, RowPointer target, std::vector<uint8_t>& out);

 private:
  const std::vector<uint8_t>* sourceKey(RowPointer id) const;

  const Format& format_;
  const DatabaseHeader& header_;
  const Table& table_;
  const RealIndex& index_;
  IndexEntryStats& stats_;
  bool exact_, text_;
  // Positions in index.entries ordered by row, for the indexes whose keys may be
  // carried over.
  std::vector<uint32_t> byRow_;
};

// The target entries of `index` (of table `source`). `targetRows` are the table's
// rows in target order with values already rewritten (object ids remapped) and
// Row::id still the source row pointer, so that the source entry of each row is
// found in index.entries; targetIds[i] is where row i lives in the target.
// Returns the entries sorted by key bytes followed by the big-endian row pointer.
// Throws kDamaged naming the table when a source key does not parse or a row
// whose key we cannot encode has no source entry to carry.
std::vector<IndexEntry> targetIndexEntries(const Format& format, const DatabaseHeader& header,
                                           const Table& source, const RealIndex& index,
                                           const std::vector<Row>& targetRows,
                                           const std::vector<RowPointer>& targetIds,
                                           IndexEntryStats& stats);

// Whether the copy may carry over keys of `index` from the source (it has a column
// whose key we do not always encode exactly as Access does).
bool indexKeysCarried(const Table& table, const RealIndex& index);

// Whether an index with `flags` leaves `row` out: ignore-nulls indexes hold no
// entry for rows whose key columns are all NULL.
bool indexSkipsRow(const Table& table, const RealIndex& index, const Row& row);

}  // namespace jet
