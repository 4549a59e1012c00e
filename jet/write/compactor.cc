// The compaction, in the order the steps run:
//
//  1. Place the table definitions: the first pages of MSysObjects, MSysACEs,
//     MSysQueries and MSysRelationships at 2, 3, 4, 5, then the first page of every
//     other table in the order of its source page, then continuation pages. A table's
//     id is its first page, so every new id is known before any row is written.
//  2. Reserve the usage-map rows, all of one fixed length, on shared usage-map
//     pages: per table its owned and free-space maps, one map per real index, two
//     per long-value column. The definitions can now point at them.
//  3. Per table: rewrite object ids in the rows, order them by primary key, place
//     the long values that do not stay inline, pack the rows onto data pages; each
//     row's entry of every real index goes to that index's external sort.
//  4. Per table: build every real index from its sorted entries.
//  5. Write every definition with exact counts, roots and map pointers.
//  6. Fill the usage-map rows now that every page is placed (bitmap pages of
//     reference maps, if any is needed, come last).
//  7. Page 1, the global map, marks every page of the file used; page 0 is the
//     source's. An encoded source gives an encoded copy.
// Data, long-value and index pages go to the file as each is filled; the pages of
// steps 1, 2, 6 and 7 are held until the end and written last.
#include "jet/write/compactor.h"

#include <algorithm>
#include <memory>

#include "jet/env/cores_at_hand.h"
#include "jet/env/helper_thread.h"
#include "jet/write/data_page_builder.h"
#include "jet/format/header_writer.h"
#include "jet/write/id_remap.h"
#include "jet/write/index_builder.h"
#include "jet/write/index_entries.h"
#include "jet/write/page_allocator.h"
#include "jet/row_source.h"
#include "jet/write/table_data_writer.h"
#include "jet/write/table_definition_writer.h"
#include "jet/write/usage_map_writer.h"

namespace jet {
namespace {

constexpr const char* kCoreTables[] = {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"};

// Everything the copy holds for one table.
struct TablePlan {
  const Table* source = nullptr;
  std::vector<uint32_t> tdefPages;
  RowPointer ownedMap, freeMap;
  std::vector<RowPointer> indexMaps;                        // per real index
  std::vector<RowPointer> longValueOwned, longValueFree;    // per long-value column
  TableData data;
  uint32_t numRows = 0;
  std::vector<BuiltIndex> indexes;                          // per real index
};

uint32_t tablePage(const TablePlan& plan) { return plan.tdefPages.front(); }

// Step 1.
std::vector<TablePlan> placeDefinitions(const Database& source, PageAllocator& allocator, IdRemap& remap) {
  std::vector<const Table*> order;
  for (const char* name : kCoreTables)
    if (const Table* table = source.tableNamed(name)) order.push_back(table);
  std::vector<const Table*> rest;
  for (const Table& table : source.tables())
    if (std::find(order.begin(), order.end(), &table) == order.end()) rest.push_back(&table);
  std::sort(rest.begin(), rest.end(), [](const Table* a, const Table* b) { return a->tdefPage < b->tdefPage; });
  order.insert(order.end(), rest.begin(), rest.end());

  std::vector<TablePlan> plans(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    plans[i].source = order[i];
    plans[i].tdefPages.push_back(allocator.allocate());
    remap.add(order[i]->tdefPage, plans[i].tdefPages.front());
  }
  for (TablePlan& plan : plans) {
    uint32_t count = definitionPageCount(source.format(), plan.source->definition.size());
    while (plan.tdefPages.size() < count) plan.tdefPages.push_back(allocator.allocate());
  }
  return plans;
}

// Step 2.
void reserveMaps(const Format& format, PageAllocator& allocator, std::vector<TablePlan>& plans) {
  DataPageBuilder maps(format, allocator, 0, DataPageBuilder::Pages::kKeepHeld);
  const std::vector<uint8_t> blank(mapRowLength(format), uint8_t(0));
  for (TablePlan& plan : plans) {
    plan.ownedMap = maps.add(blank);
    plan.freeMap = maps.add(blank);
    for (size_t i = 0; i < plan.source->realIndexes.size(); ++i) plan.indexMaps.push_back(maps.add(blank));
    for (size_t i = 0; i < plan.source->longValueColumns.size(); ++i) {
      plan.longValueOwned.push_back(maps.add(blank));
      plan.longValueFree.push_back(maps.add(blank));
    }
  }
}

// The rows of a table with their object ids rewritten for the copy; the rows of a
// table without id columns pass through as they are.
class RemappedRows final : public RowSource {
 public:
  RemappedRows(RowSource& rows, const IdRemap& remap, const Table& table)
      : rows_(rows), remap_(remap), idColumns_(objectIdColumns(table)) {}
  // Over a source of its own.
  RemappedRows(std::unique_ptr<RowSource> rows, const IdRemap& remap, std::vector<size_t> idColumns)
      : own_(std::move(rows)), rows_(*own_), remap_(remap), idColumns_(std::move(idColumns)) {}
  void rewind() override { rows_.rewind(); }
  void setLongValueNeed(const LongValueNeed& need) override { rows_.setLongValueNeed(need); }
  const Row* next() override {
    const Row* row = rows_.next();
    return row ? &rewritten(*row) : nullptr;
  }
  const Row& fetch(RowPointer id, uint32_t position) override { return rewritten(rows_.fetch(id, position)); }
  bool nextInto(Row& row) override {
    if (!rows_.nextInto(row)) return false;
    remap_.rewriteRow(idColumns_, row);
    return true;
  }
  void fetchInto(RowPointer id, uint32_t position, Row& row) override {
    rows_.fetchInto(id, position, row);
    remap_.rewriteRow(idColumns_, row);
  }
  // Object ids are no MEMO/OLE values: the field is the source's own.
  void longValueInto(const Row& row, size_t column, std::vector<uint8_t>& value) override {
    rows_.longValueInto(row, column, value);
  }
  std::unique_ptr<RowSource> sibling() const override {
    std::unique_ptr<RowSource> rows = rows_.sibling();
    return rows ? std::make_unique<RemappedRows>(std::move(rows), remap_, idColumns_) : nullptr;
  }
  size_t scanParts() const override { return rows_.scanParts(); }
  void scanPart(size_t k) override { rows_.scanPart(k); }
  void idle() override { rows_.idle(); }

 private:
  const Row& rewritten(const Row& row) {
    if (idColumns_.empty()) return row;
    row_ = row;
    remap_.rewriteRow(idColumns_, row_);
    return row_;
  }

  std::unique_ptr<RowSource> own_;
  RowSource& rows_;
  const IdRemap& remap_;
  std::vector<size_t> idColumns_;
  Row row_;
};

// The entries of a table's real indexes, sorted as the rows are written.
struct IndexSorts {
  std::vector<IndexEntryMaker> makers;
  std::vector<std::unique_ptr<ExternalSorter>> sorters;
  std::vector<uint8_t> entry;

  IndexSorts(const Database& source, const Table& table, const SortSpace& space, IndexEntryStats& stats) {
    SortSpace each = space;
    if (!table.realIndexes.empty()) each.budget = space.budget / table.realIndexes.size();
    makers.reserve(table.realIndexes.size());
    for (size_t i = 0; i < table.realIndexes.size(); ++i) {
      const RealIndex& index = table.realIndexes[i];
      // An index whose keys may come from the source shares its budget with the
      // rows that wait for them.
      SortSpace entries = each, waiting = each;
      if (indexKeysCarried(table, index)) waiting.budget = entries.budget = each.budget / 2;
      makers.emplace_back(source.header(), table, index, std::make_unique<CarriedKeyReader>(table, i),
                          waiting, stats);
      sorters.push_back(std::make_unique<ExternalSorter>(entries));
    }
  }
  void add(const Row& row, RowPointer at) {
    for (size_t i = 0; i < makers.size(); ++i)
      if (makers[i].entry(row, at, entry) == IndexEntryMaker::Made::kEntry) sorters[i]->add(entry);
  }
  // Adds the entries of the rows that waited for their source key.
  void finish() {
    for (size_t i = 0; i < makers.size(); ++i)
      makers[i].finish([&](std::vector<uint8_t>& e, RowPointer) { sorters[i]->add(e); });
  }
};

// Step 4: the trees of a table's real indexes, in order. Only rendering a tree takes
// page numbers, so with two cores at hand the next index is planned (its sort
// finished and its entries gone through once) on a second thread while this one is
// rendered here, and every page is still numbered and written as one thread would.
std::vector<BuiltIndex> buildIndexes(const Format& format, uint32_t tdefPage,
                                     std::vector<std::unique_ptr<ExternalSorter>>& sorters, PageAllocator& allocator,
                                     uint64_t& sortRuns) {
  std::vector<BuiltIndex> built;
  if (sorters.empty()) return built;
  auto plan = [&](size_t i) {
    sorters[i]->finish();
    return planIndex(format, tdefPage, *sorters[i]);
  };
  const bool ahead = coresAtHand() > 1;
  IndexPlan next = plan(0);
  for (size_t i = 0; i < sorters.size(); ++i) {
    const IndexPlan current = std::move(next);
    auto render = [&] {
      built.push_back(renderIndex(
          format, tdefPage, current, *sorters[i], [&] { return allocator.claim(); },
          [&](uint32_t page, const std::vector<uint8_t>& image) { allocator.write(page, image.data()); }));
    };
    const bool more = i + 1 < sorters.size();
    if (more && ahead) {
      // A failure of this index's rendering comes first, as it would one after the other.
      runWithHelper(render, [&] { next = plan(i + 1); });
    } else {
      render();
      if (more) next = plan(i + 1);
    }
    sortRuns += sorters[i]->runs();
    sorters[i].reset();
  }
  return built;
}

// Steps 3 and 4.
void writeTable(const Database& source, const IdRemap& remap, PageAllocator& allocator, const SortSpace& space,
                TablePlan& plan, IndexEntryStats& stats, uint64_t& sortRuns) {
  std::unique_ptr<RowSource> stored = source.rows(*plan.source);
  RemappedRows rows(*stored, remap, *plan.source);
  // Half the budget for the index sorts, half for the rows' order.
  const SortSpace half{space.beside, space.budget / 2};
  IndexSorts sorts(source, *plan.source, half, stats);
  plan.data = writeTableData(source.format(), source.header(), *plan.source, rows, tablePage(plan), allocator, half,
                             [&](const Row& row, RowPointer at) { sorts.add(row, at); });
  sorts.finish();
  plan.numRows = plan.data.rowCount;
  sortRuns += plan.data.sortRuns;
  plan.indexes = buildIndexes(source.format(), tablePage(plan), sorts.sorters, allocator, sortRuns);
}

// Step 5.
void writeDefinition(const Format& format, const IdRemap& remap, PageAllocator& allocator, const TablePlan& plan) {
  DefinitionTargets targets;
  targets.numRows = plan.numRows;
  targets.ownedMap = plan.ownedMap;
  targets.freeMap = plan.freeMap;
  for (size_t i = 0; i < plan.indexes.size(); ++i)
    targets.realIndexes.push_back({plan.indexMaps[i], plan.indexes[i].rootPage, plan.indexes[i].entryCount,
                                   plan.indexes[i].distinctKeys});
  for (size_t i = 0; i < plan.longValueOwned.size(); ++i)
    targets.longValues.push_back({plan.longValueOwned[i], plan.longValueFree[i]});
  writeDefinitionPages(format, rewriteDefinition(format, *plan.source, targets, remap), plan.tdefPages, allocator);
}

// Step 6.
void fillMap(const Format& format, PageAllocator& allocator, RowPointer at, std::vector<uint32_t> pages) {
  std::sort(pages.begin(), pages.end());
  std::vector<uint8_t> row = encodeUsageMap(format, pages, allocator);
  std::vector<uint8_t>& page = allocator.page(at.page);
  uint32_t offset = getU16(&page[format.dataRowTable + 2 * at.row]) & kRowOffsetMask;
  std::copy(row.begin(), row.end(), page.begin() + offset);
}

void fillMaps(const Format& format, PageAllocator& allocator, const TablePlan& plan) {
  fillMap(format, allocator, plan.ownedMap, plan.data.dataPages);
  fillMap(format, allocator, plan.freeMap, plan.data.dataPagesWithRoom);
  for (size_t i = 0; i < plan.indexes.size(); ++i) fillMap(format, allocator, plan.indexMaps[i], plan.indexes[i].pages);
  for (size_t i = 0; i < plan.longValueOwned.size(); ++i) {
    fillMap(format, allocator, plan.longValueOwned[i], plan.data.longValuePages[i]);
    fillMap(format, allocator, plan.longValueFree[i], plan.data.longValuePagesWithRoom[i]);
  }
}

}  // namespace

CompactReport compactDatabase(const Database& source, WritableFile& target, const SortSpace& space) {
  const Format& format = source.format();
  PageAllocator allocator(format.pageSize, target, source.header().databaseKey);
  allocator.allocate();  // page 0
  allocator.allocate();  // page 1
  IdRemap remap;
  std::vector<TablePlan> plans = placeDefinitions(source, allocator, remap);
  reserveMaps(format, allocator, plans);
  IndexEntryStats stats;
  uint64_t sortRuns = 0;
  for (TablePlan& plan : plans) writeTable(source, remap, allocator, space, plan, stats, sortRuns);
  for (const TablePlan& plan : plans) writeDefinition(format, remap, allocator, plan);
  for (const TablePlan& plan : plans) fillMaps(format, allocator, plan);
  writeGlobalMapPage(format, allocator);
  allocator.page(0) = writeDatabasePage(format, source.header());
  allocator.releaseAll();

  CompactReport report;
  report.pagesBefore = source.pageCount();
  report.bytesBefore = uint64_t(source.pageCount()) * format.pageSize;
  report.pagesAfter = allocator.pageCount();
  report.bytesAfter = uint64_t(allocator.pageCount()) * format.pageSize;
  report.textKeysEncoded = stats.textEncoded;
  report.textKeysCarried = stats.textCarried;
  report.sortRuns = sortRuns;
  return report;
}

}  // namespace jet
