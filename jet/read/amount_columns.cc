#include "jet/read/amount_columns.h"

#include <algorithm>
#include <string>

#include "jet/format/coding.h"
#include "jet/format/table_definition.h"
#include "jet/read/damage.h"
#include "jet/read/page_source.h"
#include "jet/read/table_scan.h"

namespace jet {
namespace {

constexpr size_t kRowsLooked = 256;

// Whether eight bytes, read as a double, have no exponent or are no number.
bool amountBytes(const std::vector<uint8_t>& bytes) {
  const uint32_t exponent = (getU32(bytes.data() + 4) >> 20) & 0x7FF;
  return exponent == 0 || exponent == 0x7FF;
}

}  // namespace

void settleAmountColumns(const PageSource& pages, Table& table, LossList& losses) {
  if (table.typesToSettle.empty()) return;
  std::vector<size_t> amounts(table.typesToSettle.size(), 0), others(table.typesToSettle.size(), 0);
  DataPageCache cache;
  Row row;
  size_t looked = 0;
  for (uint32_t n : table.dataPages) {
    rereadPage(pages, n, cache);
    while (looked < kRowsLooked && rereadNextRow(pages, table, LongValueNeed::upToBytes(0), cache, row)) {
      ++looked;
      for (size_t k = 0; k < table.typesToSettle.size(); ++k) {
        const Value& v = row.values[table.columnIndex(table.typesToSettle[k])];
        if (v.null || v.bytes.size() != 8 || std::all_of(v.bytes.begin(), v.bytes.end(), [](uint8_t b) { return b == 0; }))
          continue;
        ++(amountBytes(v.bytes) ? amounts[k] : others[k]);
      }
    }
    if (looked == kRowsLooked) break;
  }
  const Format& f = pages.format();
  for (size_t k = 0; k < table.typesToSettle.size(); ++k) {
    if (amounts[k] == 0 || others[k] != 0) continue;
    const Column& c = table.columns[table.columnIndex(table.typesToSettle[k])];
    setColumnType(f, table, storedPosition(table, c), kTypeMoney);
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, pageName(table.tdefPage),
               "the values of the column '" + c.name + "' have the bytes of currency amounts; it is read as CURRENCY");
  }
  table.typesToSettle.clear();
}

}  // namespace jet
