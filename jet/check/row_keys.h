// What the check of a table's indexes compares their entries with: each live row's
// pointer and, per real index, whether the row's key is NULL or complete. Four
// bytes per row and a byte per row and index; no row is kept. Taken in a pass of
// its own over the rows, or, for a copy being read back, as the scan at opening
// reads them (ScanRowKeys), which spares the check that pass.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "jet/database.h"
#include "jet/row_source.h"

namespace jet {

class RowKeys {
 public:
  static constexpr uint8_t kNullKey = 1, kCompleteKey = 2;
  static constexpr size_t npos = size_t(-1);

  // Read in a pass over the rows of t.
  static RowKeys read(const Table& t, RowSource& rows);

  explicit RowKeys(const Table& t) : flags_(t.realIndexes.size()) {}
  // Each row of `t`, in the order its rows are read.
  void add(const Table& t, const Row& row);
  // Whether each row came after the one before in pointer order, as in any file
  // but a repaired source; read() sorts the others.
  bool ascending() const { return ascending_; }

  size_t rows() const { return flags_.empty() ? 0 : flags_.front().size(); }
  // Pointers, ascending, each once.
  size_t slots() const { return ids_.size(); }
  RowPointer idAt(size_t slot) const { return RowPointer{ids_[slot] >> 8, uint8_t(ids_[slot])}; }
  // The slot of the row at `id`, or npos.
  size_t slotFor(RowPointer id) const;
  // The read position of the row standing for a slot, and the slot of a read position.
  size_t positionOf(size_t slot) const { return at_.empty() ? slot : at_[slot]; }
  size_t slotOf(size_t position) const { return slotOf_.empty() ? position : slotOf_[position]; }
  uint8_t flags(size_t index, size_t position) const { return flags_[index][position]; }

 private:
  static uint32_t packed(RowPointer id) { return (id.page << 8) | id.row; }
  void sortPointers();
  // Notes where the slots of a page start, for a pointer added after all others.
  void indexPage(uint32_t page);

  bool ascending_ = true;
  std::vector<uint32_t> ids_;      // packed pointers: read order, then ascending once sorted
  std::vector<uint32_t> at_;       // per slot: read position (empty: the same)
  std::vector<uint32_t> slotOf_;   // per read position: its slot (empty: the same)
  std::vector<std::vector<uint8_t>> flags_;  // per index, per row in read order
  // Per page from firstPage_ on: its first slot, so that finding a pointer looks
  // among one page's slots, not all of them. Kept only while the pages lie close
  // together (a copy's do): one row on each of a few pages spread over the file
  // would take a word for every page between them.
  bool pagesIndexed_ = true;
  uint32_t firstPage_ = 0;
  std::vector<uint32_t> pageStarts_;
};

// The row keys of each table, taken as the scan at opening reads the rows; a table
// the repair changed after its scan, or whose rows came out of pointer order, is
// left to a pass of its own.
class ScanRowKeys final : public ScanWatcher {
 public:
  void row(const Table& table, const Row& row) override;
  void changed(const Table& table) override;
  // The keys the scan took of `table`, or nullptr.
  const RowKeys* of(const Table& table) const;

 private:
  struct Taken {
    RowKeys keys;
    bool usable = true;
  };
  std::map<uint32_t, Taken> taken_;  // by definition page
};

}  // namespace jet
