// Which stored entries of a table's indexes keep their key for the copy. The copy
// takes a row's text key from its source entry where it cannot encode the text
// itself (index_entries.h), so an entry whose key is not its row's would put in the
// copy a key that describes another row, or the row as it was before damage changed
// it: a repeat of another row's key in a unique index, or a row filed where no
// search finds it. A key belongs to its row when it parses as the index's columns
// and each segment we can encode equals the encoding of the row's value.
//
// Only the indexes whose keys the copy may carry over are looked at. Their entries,
// as the trees are read, and what each row's key encodes to, as the scan reads the
// rows, meet in one sort by row pointer, so that neither is held whole: the keys
// the copy takes over (of rows whose key we cannot encode) and the entries that do
// not belong are kept as records of the database's RecordLog (Table::storedKeys).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "jet/database.h"
#include "jet/header.h"
#include "jet/read/record_log.h"
#include "jet/write/external_sorter.h"

namespace jet {

class StoredKeys {
 public:
  // For `table`, whose trees are about to be read. `keepCarried` false (a copy being
  // verified) keeps no key for a copy, only the entries that do not belong.
  StoredKeys(const DatabaseHeader& header, Table& table, const SortSpace& space,
             std::shared_ptr<RecordLog> log, bool keepCarried);

  // Whether index i is one whose entries are looked at.
  bool looksAt(size_t i) const;
  // Each entry of real index i, in the order its tree is read.
  void entry(size_t i, const IndexEntry& e);
  // Forgets the entries of index i, whose tree could not be read whole: its rows
  // whose key we cannot make are filed under their nearest.
  void forget(size_t i);
  // Each row the scan keeps.
  void add(const Row& row);

  // Keeps, in table.storedKeys, the keys the copy takes over and the entries that
  // belong to no row added: an entry pointing to no such row, an entry whose key is
  // not its row's, and the entries of a row whose entries hold different keys of its
  // own. Returns the indexes that had an entry whose key is not its row's or a row
  // with such different keys: they do not agree with the rows.
  std::vector<size_t> keepBelonging();
  // The rows keepBelonging filed under their nearest key (index, row): no entry of
  // the index held a key of theirs, and we cannot make it.
  const std::vector<std::pair<size_t, RowPointer>>& filedNearest() const { return filedNearest_; }

 private:
  struct Group;
  void settle(const Group& group, std::vector<bool>& disagreeing);

  const DatabaseHeader& header_;
  Table& table_;
  std::shared_ptr<RecordLog> log_;
  bool keepCarried_;
  std::vector<bool> looked_;          // per real index
  std::vector<bool> forgotten_;       // per real index
  std::vector<uint32_t> entryCount_;  // per real index: entries told so far
  std::unique_ptr<ExternalSorter> meeting_;  // entries and rows, by row pointer
  std::unique_ptr<ExternalSorter> dropped_;  // (index, position) of entries that do not belong
  std::vector<uint8_t> record_;
  std::vector<std::pair<size_t, RowPointer>> filedNearest_;
};

// Stored keys of one index that the copy takes over, in row pointer order.
class CarriedKeys {
 public:
  virtual ~CarriedKeys() = default;
  // The next row pointer and its stored key; false past the last.
  virtual bool next(RowPointer& row, std::vector<uint8_t>& key) = 0;
};

// Those StoredKeys kept of real index `index` of `table`.
class CarriedKeyReader final : public CarriedKeys {
 public:
  CarriedKeyReader(const Table& table, size_t index);
  bool next(RowPointer& row, std::vector<uint8_t>& key) override;

 private:
  std::unique_ptr<RecordLog::Reader> reader_;
  uint32_t index_;
};

// The positions, in tree order, of the entries of real index `index` of `table`
// that StoredKeys found not to belong.
class DroppedEntryReader {
 public:
  DroppedEntryReader(const Table& table, size_t index);
  // The next position, ascending; false past the last.
  bool next(uint32_t& position);

 private:
  std::unique_ptr<RecordLog::Reader> reader_;
  uint32_t index_;
};

}  // namespace jet
