// What a generated database holds, row by row, as a pure function of the seed: the
// same seed gives the same rows, and any row's values can be computed again without
// the others (tests compare what the readers see with it). Rows are numbered from 0
// in the order they were added; a user table's AutoNumber is the row number plus 1,
// and a share of the rows (the deleted percentage) was deleted since.
//
// The user tables model the data of an order-keeping application: Customers;
// Orders, each of a customer, dated in the order they were taken; OrderLines, added
// order by order; Notes on customers, whose bodies run from a few bytes to several
// pages and sometimes carry an attachment.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/database.h"

namespace jet {

// Table positions in generatedSchema().
enum GeneratedTableId : size_t {
  kGenObjects, kGenAces, kGenQueries, kGenRelationships,
  kGenCustomers, kGenOrders, kGenOrderLines, kGenNotes,
  kGenTableCount
};

struct ContentOptions {
  Version version = Version::kJet4;
  uint64_t seed = 1;
  uint64_t orderLines = 1000;  // rows ever added to the largest table
  uint32_t deletedPercent = 0;
};

class GeneratedContent {
 public:
  // `tablePages` are the definition pages (object ids) of the tables, in schema order.
  GeneratedContent(const ContentOptions& options, const std::vector<uint32_t>& tablePages);

  // Rows ever added to table `t` (live and deleted).
  uint64_t rowCount(size_t t) const { return counts_[t]; }
  bool deleted(size_t t, uint64_t row) const;
  // True for the live rows a later update moved to another page.
  bool moved(size_t t, uint64_t row) const;
  // The row's values in stored form, parallel to the table's columns (MEMO/OLE: the
  // whole value).
  std::vector<Value> row(size_t t, uint64_t row) const;

  const ContentOptions& options() const { return options_; }

 private:
  ContentOptions options_;
  std::vector<uint64_t> counts_;
  std::vector<std::vector<std::vector<Value>>> systemRows_;  // per system table
};

}  // namespace jet
