// The entries an index of the compacted copy holds: one per row of the table (less
// the rows an ignore-nulls index leaves out), each pointing to where the row lives
// in the copy, sorted as the index pages store them.
//
// Keys of numeric, date, boolean and GUID columns are always encoded by us. Keys
// with text (or binary, or NUMERIC) columns are ours where we can encode every
// segment (the entry Access wrote for such a row equals ours, or opening found it
// not to belong: stored_keys.h); otherwise Access's bytes are carried over, with
// only the segments of the columns we encode exactly replaced by the encoding of the
// row's (possibly renumbered) values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "jet/format/coding.h"
#include "jet/database.h"
#include "jet/format.h"
#include "jet/header.h"
#include "jet/read/stored_keys.h"
#include "jet/write/external_sorter.h"

namespace jet {

// Text keys of the indexes that have a text column: how many we encoded ourselves
// and how many we carried over from the source.
struct IndexEntryStats {
  uint64_t textEncoded = 0;
  uint64_t textCarried = 0;
};

// The entries of one index of the copy, made one row at a time as the rows are
// written. Rows come with values already rewritten (object ids remapped) and Row::id
// still the source row pointer. A row whose key we cannot encode takes its key from
// the row's source entry (`carried`): such rows wait, sorted by source row in
// bounded memory (`space`), and finish() makes their entries, so that no entry of
// the source is looked up one at a time or held.
class IndexEntryMaker {
 public:
  IndexEntryMaker(const DatabaseHeader& header, const Table& source, const RealIndex& index,
                  std::unique_ptr<CarriedKeys> carried, const SortSpace& space, IndexEntryStats& stats);

  enum class Made { kNone, kEntry, kLater };
  // The stored leaf entry of `row` (key, then `target` big-endian: leafEntryBytes)
  // into `out`: kEntry. kNone when the index leaves the row out; kLater when its
  // key comes from a source entry (finish()). Throws kDamaged naming the table when
  // a value is one no key can hold.
  Made entry(const Row& row, RowPointer target, std::vector<uint8_t>& out);
  // The entries entry() left for later, each with the source row it is of, in
  // source row order. Throws kDamaged naming the table when a source key does not
  // parse or a row whose key we cannot encode has no source entry to carry.
  using Take = std::function<void(std::vector<uint8_t>& entry, RowPointer sourceRow)>;
  void finish(const Take& take);

 private:
  void wait(const Row& row, RowPointer target);

  const DatabaseHeader& header_;
  const Table& table_;
  const RealIndex& index_;
  std::unique_ptr<CarriedKeys> carried_;
  SortSpace space_;
  IndexEntryStats& stats_;
  bool exact_, text_;
  std::unique_ptr<ExternalSorter> waiting_;  // made on the first row that waits
  uint32_t waited_ = 0;
  std::vector<uint8_t> record_;
};

// The target entries of `index` (of table `source`). `targetRows` are the table's
// rows in target order with values already rewritten (object ids remapped) and
// Row::id still the source row pointer, so that the key of a row we cannot encode
// is found in `carried`; targetIds[i] is where row i lives in the target.
// Returns the entries sorted by key bytes followed by the big-endian row pointer.
// Throws kDamaged naming the table when a source key does not parse or a row
// whose key we cannot encode has no source entry to carry.
std::vector<IndexEntry> targetIndexEntries(const DatabaseHeader& header,
                                           const Table& source, const RealIndex& index,
                                           std::unique_ptr<CarriedKeys> carried,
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
