// The check that a written copy holds what its source holds, run on the copy as read
// back from disk before it may replace anything: the same tables, each with the same
// number of rows and the same multiset of rows, every value and long value entering
// its row's digest byte for byte. Object ids differ between the two by design, so id
// columns are compared through the catalog objects they stand for. Each side is
// reduced to a digest per table in one scan of its rows, in whatever order the scan
// gives them, so neither side's rows are kept.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jet/check/row_keys.h"
#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/file.h"

namespace jet {

// One table reduced to what the check compares.
struct TableDigest {
  std::string name;
  size_t columns = 0;
  uint64_t rows = 0;
  // Sums (mod 2^64) of two mixes of every row's digest: equal for equal multisets of
  // rows whatever their order.
  uint64_t sum = 0;
  uint64_t mixedSum = 0;
  bool sameRows(const TableDigest& o) const {
    return columns == o.columns && rows == o.rows && sum == o.sum && mixedSum == o.mixedSum;
  }
};

// The digests of the tables whose rows stay on their pages, taken as the scan at
// opening reads them (a ScanWatcher to give Database::open), so that digesting the
// database needs no pass of its own over those tables. Tables with object id
// columns, whose digests name catalog objects, and tables the repair changed after
// their scan are left to digestTables.
class ScanDigests final : public ScanWatcher {
 public:
  void row(const Table& table, const Row& row) override;
  void changed(const Table& table) override;
  std::unique_ptr<ScanWatcher> another() const override { return std::make_unique<ScanDigests>(); }
  void take(ScanWatcher&& other) override;
  // The digest the scan took of `table`, or nullptr.
  const TableDigest* of(const Table& table) const;

 private:
  struct Taken {
    TableDigest digest;
    std::vector<uint64_t> columnNames;
    bool usable = true;
  };
  std::map<uint32_t, Taken> taken_;  // by definition page
  Taken* last_ = nullptr;            // the entry of the table row() saw last: rows come table by table
  uint32_t lastPage_ = 0;
};

// What the read-back of a copy takes from the scan at opening: the digests, and the
// row keys the strict check compares the indexes with.
class CopyScan final : public ScanWatcher {
 public:
  void row(const Table& table, const Row& row) override {
    digests.row(table, row);
    keys.row(table, row);
  }
  void changed(const Table& table) override {
    digests.changed(table);
    keys.changed(table);
  }
  std::unique_ptr<ScanWatcher> another() const override { return std::make_unique<CopyScan>(); }
  void take(ScanWatcher&& other) override {
    auto& scan = dynamic_cast<CopyScan&>(other);
    digests.take(std::move(scan.digests));
    keys.take(std::move(scan.keys));
  }

  ScanDigests digests;
  ScanRowKeys keys;
};

// One digest per table of `db`, in tables() order; those `scanned` took are used as
// they are.
std::vector<TableDigest> digestTables(const Database& db, const ScanDigests* scanned = nullptr);

// One entry per table of `source` (in its order), then one per table only `copy`
// has (rowsIn 0, never matching).
std::vector<CompactedTable> compareDigests(const std::vector<TableDigest>& source,
                                           const std::vector<TableDigest>& copy);

// A read-only view of the first `size` bytes of a file still being written, for
// reading the copy back through the same handle.
std::unique_ptr<ReadableFile> readBack(const WritableFile& file, uint64_t size);

// Rows per table of `source` (by name) counted straight from its pages, apart from
// the reader: the live row slots of every data page whose owner field names the
// table (a page the global map marks free only when the table's owned map lists
// it), less the rows the reader recorded as dropped from those pages. A reader that
// skipped a page or a row without saying so holds fewer rows than this.
std::map<std::string, uint64_t> countSourceRows(const Database& source);

}  // namespace jet
