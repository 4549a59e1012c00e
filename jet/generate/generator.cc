// The file's layout: page 0, page 1 (the global map), the definitions, the pages of
// usage-map rows, then table after table its data and long-value pages as the rows
// are added (with the leaves of the indexes that follow the rows' order among
// them), then its other indexes; the bitmap pages of reference maps last. The
// pages before the tables' are kept in memory and written at the end, when counts,
// roots and maps are known.
#include "jet/generate/generator.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "jet/format/data_page.h"
#include "jet/write/data_page_builder.h"
#include "jet/error.h"
#include "jet/file.h"
#include "jet/partial_copy.h"
#include "jet/generate/content.h"
#include "jet/generate/index_tree_writer.h"
#include "jet/generate/long_value_pages.h"
#include "jet/generate/page_filler.h"
#include "jet/generate/schema.h"
#include "jet/generate/usage_maps.h"
#include "jet/header.h"
#include "jet/format/header_writer.h"
#include "jet/write/id_remap.h"
#include "jet/write/index_builder.h"
#include "jet/write/index_entries.h"
#include "jet/format/index_key.h"
#include "jet/format/long_value_field.h"
#include "jet/write/long_value_writer.h"
#include "jet/write/page_allocator.h"
#include "jet/write/row_writer.h"
#include "jet/write/table_definition_writer.h"
#include "jet/write/usage_map_writer.h"

namespace jet {
namespace {

constexpr uint16_t kGeneralSortOrder = 0x0409;
constexpr uint16_t kWesternCodePage = 1252;
constexpr double kCreationDate = 44197.5;
// Room kept in a row for the Jet 3 jump table when long values stay inline.
constexpr size_t kRowSlack = 8;

// Fills the header in two forms that must agree: the fields that the index key encoder reads, and
// the raw bytes of page 0 that writeHead() passes to writeDatabasePage().
DatabaseHeader generatedHeader(const Format& format) {
  DatabaseHeader h;
  h.version = format.version;
  h.pageSize = format.pageSize;
  h.codePage = kWesternCodePage;
  h.sortOrder = kGeneralSortOrder;
  h.creationDate = format.version == Version::kJet4 ? kCreationDate : 0;
  std::vector<uint8_t>& p = h.page0;
  p.assign(format.pageSize, uint8_t(0));
  p[1] = 0x01;
  // The 16 bytes are the 15 characters of the name and its terminating zero.
  std::memcpy(&p[kHeaderEngineName], "Standard Jet DB", 16);
  putU32(&p[kHeaderVersion], format.version == Version::kJet4 ? 1 : 0);
  // Constants every engine-written file holds at the start of the masked region.
  const uint8_t constants[] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
  std::memcpy(&p[0x18], constants, sizeof constants);
  putU16(&p[format.headerSortOrder], kGeneralSortOrder);
  putU16(&p[kHeaderCodePage], kWesternCodePage);
  if (format.version == Version::kJet4) {
    // No password: the field holds the creation date's mask alone.
    uint8_t mask[4];
    // The date loses its half day here, 44197.5 becoming 44197, and the four bytes of that number
    // repeat over the password field. The full date with its fraction is stored separately below.
    putU32(mask, uint32_t(int64_t(kCreationDate)));
    for (uint32_t i = 0; i < format.passwordLength; ++i) p[kHeaderPassword + i] = mask[i % 4];
    std::memcpy(&p[kHeaderJet4CreationDate], &kCreationDate, 8);
    putU32(&p[0x98], 0x654);
    std::memcpy(&p[0x9C], "4.0", 4);
  } else {
    p[0x38] = 1;
  }
  return h;
}

// The entries of an index whose rows do not come in its order, gathered compactly
// (entry bytes back to back) and sorted once the table is written.
class EntryCollector {
 public:
  // One flat buffer with start offsets avoids a separate allocation for each entry kept, which
  // matters because an index holds an entry for nearly each live row of the table.
  void add(const std::vector<uint8_t>& key, RowPointer row) {
    std::vector<uint8_t> entry = leafEntryBytes(IndexEntry{key, row});
    starts_.push_back(bytes_.size());
    bytes_.insert(bytes_.end(), entry.begin(), entry.end());
  }

  void writeTo(IndexTreeWriter& tree) {
    // The end of the buffer is added as a last start, so entry i runs from starts_[i] to starts_[i
    // + 1] for the last entry too. It stays there, so this method may run once, after the last
    // add().
    starts_.push_back(bytes_.size());
    std::vector<size_t> order(starts_.size() - 1);
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto begin = [&](size_t i) { return bytes_.begin() + starts_[i]; };
    // Positions are sorted and the bytes stay where they are. The comparison covers the whole
    // entry, key and then row pointer, so entries with equal keys come out ordered by page and
    // then by row.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return std::lexicographical_compare(begin(a), begin(a + 1), begin(b), begin(b + 1));
    });
    for (size_t i : order) {
      // Takes the entry apart again: its last kIndexRowPointerSize bytes are the page, high byte
      // first, and the row number, and what precedes them is the key.
      std::vector<uint8_t> key(begin(i), begin(i + 1) - kIndexRowPointerSize);
      const uint8_t* pointer = &*(begin(i + 1) - kIndexRowPointerSize);
      tree.add(key, RowPointer{getBE24(pointer), pointer[3]});
    }
  }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> starts_;
};

// Where a table's definition and maps live, and what its pages hold once written.
struct TablePlan {
  // Points into Generator::schema_, which must not be resized once the plans are made.
  GeneratedTable* generated = nullptr;
  std::vector<uint32_t> tdefPages;
  RowPointer ownedMap, freeMap;
  // Parallel to the table's realIndexes and longValueColumns; writeHead() pairs them with trees
  // and the page lists below by position.
  std::vector<RowPointer> indexMaps, longValueOwned, longValueFree;
  uint32_t numRows = 0;
  std::vector<uint32_t> dataPages, dataPagesWithRoom;
  std::vector<std::vector<uint32_t>> longValuePages, longValuePagesWithRoom;
  std::vector<WrittenTree> trees;
  GeneratedTableReport report;

  const Table& table() const { return generated->table; }
  uint32_t tdefPage() const { return tdefPages.front(); }
};

// Produces one file per object: run() reserves the head pages, writes the tables behind them and
// fills in the head last. The plans carry what each table's writing found out over to writeHead().
class Generator {
 public:
  Generator(const GenerateOptions& options)
      : options_(options), format_(formatFor(options.version)), header_(generatedHeader(format_)),
        schema_(generatedSchema(options.version)), head_(format_.pageSize) {}

  GenerateReport run(const std::string& path);

 private:
  void placeHead();
  void writeTable(size_t t, PageFile& file);
  std::vector<Value> storedFields(const Table& table, std::vector<Value> values,
                                  std::vector<LongValuePages>& longValues) const;
  void fillMap(PageFile& file, RowPointer at, const std::vector<uint32_t>& pages);
  void writeHead(PageFile& file);

  GenerateOptions options_;
  // Declared before header_ and head_, because members are initialised in declaration order and
  // both are built from it.
  const Format& format_;
  DatabaseHeader header_;
  std::vector<GeneratedTable> schema_;
  std::vector<TablePlan> plans_;
  std::unique_ptr<GeneratedContent> content_;
  PageAllocator head_;
};

// Definitions from page 2 in catalog order, continuation pages after them, then
// the usage-map rows, all of one length, so the definitions can point at them.
void Generator::placeHead() {
  // These two calls reserve page 0 for the header and page 1 for the global map, so the first
  // definition lands on page 2.
  head_.allocate();
  head_.allocate();
  plans_.resize(schema_.size());
  for (size_t t = 0; t < schema_.size(); ++t) {
    // This first encoding serves to learn the definition's length. The loop takes one page for
    // each table before any continuation page, so the tables' first pages follow one another.
    encodeDefinition(format_, schema_[t]);
    plans_[t].generated = &schema_[t];
    plans_[t].tdefPages.push_back(head_.allocate());
  }
  for (TablePlan& plan : plans_) {
    uint32_t count = definitionPageCount(format_, plan.table().definition.size());
    while (plan.tdefPages.size() < count) plan.tdefPages.push_back(head_.allocate());
  }
  std::vector<uint32_t> tablePages;
  for (const TablePlan& plan : plans_) tablePages.push_back(plan.tdefPage());
  // The values are matched to the fields by position, and most are plain integers, so a changed
  // field order in ContentOptions would still compile.
  ContentOptions content{options_.version, options_.seed, options_.orderLines, options_.deletedPercent};
  content_ = std::make_unique<GeneratedContent>(content, tablePages);
  for (size_t t = 0; t < schema_.size(); ++t) {
    Table& table = schema_[t].table;
    table.tdefPage = tablePages[t];
    // The last number handed out, counting deleted rows too: after 1000 rows it is 1000, whatever
    // share of them is gone.
    if (t >= kGenCustomers) table.autoNumber = uint32_t(content_->rowCount(t));
    // Encoded again now that the page and the AutoNumber are known. The pages were counted from
    // the first encoding, so this one must still fit in them.
    encodeDefinition(format_, schema_[t]);
  }
  DataPageBuilder maps(format_, head_, 0);
  // Blank rows of the final length fix each map's row pointer now, before its contents exist;
  // fillMap() overwrites them in place. The last head pages are taken here, and the table pages
  // start right behind them.
  const std::vector<uint8_t> blank(mapRowLength(format_), uint8_t(0));
  for (TablePlan& plan : plans_) {
    plan.ownedMap = maps.add(blank);
    plan.freeMap = maps.add(blank);
    for (size_t i = 0; i < plan.table().realIndexes.size(); ++i) plan.indexMaps.push_back(maps.add(blank));
    for (size_t i = 0; i < plan.table().longValueColumns.size(); ++i) {
      plan.longValueOwned.push_back(maps.add(blank));
      plan.longValueFree.push_back(maps.add(blank));
    }
  }
}

// The fields a row stores: short long values inside the row while it has room, the
// others on their column's pages.
std::vector<Value> Generator::storedFields(const Table& table, std::vector<Value> values,
                                           std::vector<LongValuePages>& longValues) const {
  // Long values are first replaced by a placeholder of the field's size, to measure the row
  // without them. Whatever is left up to the limit can then go to inline data.
  std::vector<Value> fields = values;
  for (size_t c = 0; c < fields.size(); ++c)
    if (table.columns[c].longValue() && !fields[c].null) fields[c].bytes.assign(kLongValueFieldSize, 0);
  size_t length = writeRow(format_, table, fields).size();
  const size_t limit = maxRowLength(format_) - kRowSlack;
  for (size_t lv = 0; lv < table.longValueColumns.size(); ++lv) {
    size_t c = table.columnIndex(table.longValueColumns[lv].column);
    if (values[c].null) continue;
    const std::vector<uint8_t>& data = values[c].bytes;
    // Columns are served in order, so an earlier value can use up the room and send a later one to
    // pages even if it is short enough by itself. An inline value adds just its data, since the
    // placeholder already counted its field.
    if (data.size() <= kInlineLongValueLimit && length + data.size() <= limit) {
      fields[c].bytes = inlineLongValue(data);
      length += data.size();
    } else {
      // The value is written to its pages at once and the row keeps the field that refers to it,
      // so length stays as it is.
      fields[c].bytes = longValues[lv].write(data);
    }
  }
  return fields;
}

void Generator::writeTable(size_t t, PageFile& file) {
  TablePlan& plan = plans_[t];
  const Table& table = plan.table();
  const std::vector<GeneratedIndex>& indexes = plan.generated->indexes;
  const size_t emptyRow = writeRow(format_, table, std::vector<Value>(table.columns.size())).size();
  PageFiller rows(file, plan.tdefPage(), emptyRow);
  // Moved rows have a filler of their own, so a row never lands on the page that holds the pointer
  // to it.
  PageFiller movedRows(file, plan.tdefPage(), emptyRow);
  std::vector<LongValuePages> longValues;
  for (size_t i = 0; i < table.longValueColumns.size(); ++i) longValues.emplace_back(file);
  std::vector<std::unique_ptr<IndexTreeWriter>> trees;
  std::vector<EntryCollector> collectors(indexes.size());
  // A tree is made for each index, but one that does not follow the row order gets its first entry
  // after the rows are done.
  for (size_t i = 0; i < indexes.size(); ++i) trees.push_back(std::make_unique<IndexTreeWriter>(file, plan.tdefPage()));

  GeneratedTableReport& report = plan.report;
  report.name = table.name;
  for (uint64_t n = 0; n < content_->rowCount(t); ++n) {
    Row row;
    row.values = content_->row(t, n);
    row.columnCount = table.maxCols;
    // Storing comes before the test for deletion, so a deleted row's long values take up pages as
    // well.
    std::vector<uint8_t> stored = writeRow(format_, table, storedFields(table, row.values, longValues));
    if (stored.size() > maxRowLength(format_)) throw std::logic_error("generated row longer than a page");
    // A deleted row keeps its bytes and its slot but gets no index entry and does not count
    // towards numRows.
    if (content_->deleted(t, n)) {
      rows.add(stored, kRowLookup | kRowDeleted);
      ++report.deletedRows;
      continue;
    }
    if (content_->moved(t, n)) {
      // The row goes to its new page first, because the slot left behind stores its address. The
      // moved copy is flagged so that a scan of its page does not return the row a second time.
      // row.id is the slot left behind, so the index entries point there.
      RowPointer at = movedRows.add(stored, kRowDeleted);
      std::vector<uint8_t> lookup(4);
      putRowPointer(lookup.data(), at);
      row.id = rows.add(lookup, kRowLookup);
      ++report.movedRows;
    } else {
      row.id = rows.add(stored);
    }
    ++report.liveRows;
    for (size_t i = 0; i < indexes.size(); ++i) {
      const RealIndex& index = table.realIndexes[i];
      if (indexSkipsRow(table, index, row)) continue;
      std::optional<std::vector<uint8_t>> key = encodeIndexKey(format_, header_, table, index, row);
      // An exception here leaves through run(), which discards the partial file.
      if (!key) throw std::logic_error("generated key our encoder cannot encode: " + table.name + " index " + std::to_string(i));
      // Entries that already arrive in key order go straight to the tree, whose leaves then lie
      // among the data pages. The others wait in memory for sorting.
      if (indexes[i].inRowOrder)
        trees[i]->add(*key, row.id);
      else
        collectors[i].add(*key, row.id);
    }
  }
  // Both fillers must be finished before their page lists are read.
  rows.finish();
  movedRows.finish();
  plan.numRows = uint32_t(report.liveRows);
  plan.dataPages = rows.pages();
  plan.dataPages.insert(plan.dataPages.end(), movedRows.pages().begin(), movedRows.pages().end());
  plan.dataPagesWithRoom = rows.pagesWithRoom();
  plan.dataPagesWithRoom.insert(plan.dataPagesWithRoom.end(), movedRows.pagesWithRoom().begin(),
                                movedRows.pagesWithRoom().end());
  // The two fillers take pages in turn from the same file, so the joined lists are not ascending
  // until sorted.
  std::sort(plan.dataPages.begin(), plan.dataPages.end());
  std::sort(plan.dataPagesWithRoom.begin(), plan.dataPagesWithRoom.end());
  for (LongValuePages& lv : longValues) {
    lv.finish();
    plan.longValuePages.push_back(lv.pages());
    plan.longValuePagesWithRoom.push_back(lv.pagesWithRoom());
    report.longValuePages += plan.longValuePages.back().size();
  }
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (!indexes[i].inRowOrder) collectors[i].writeTo(*trees[i]);
    // Frees this index's entries before the next one is sorted, which keeps the peak memory down.
    collectors[i] = EntryCollector();
    plan.trees.push_back(trees[i]->finish());
  }
}

// The new row must be exactly as long as the blank one, or it would run into its neighbour on the
// page. The offset comes from the page's row table, with the flag bits masked off.
void Generator::fillMap(PageFile& file, RowPointer at, const std::vector<uint32_t>& pages) {
  std::vector<uint8_t> row = generatedMapRow(file, pages);
  std::vector<uint8_t>& page = head_.page(at.page);
  uint32_t offset = getU16(&page[format_.dataRowTable + 2 * at.row]) & kRowOffsetMask;
  std::copy(row.begin(), row.end(), page.begin() + offset);
}

// Runs after the last table, when the page lists, roots and counts are final. Filling a large map
// may add bitmap pages to the file, so the maps come before the global map.
void Generator::writeHead(PageFile& file) {
  for (TablePlan& plan : plans_) {
    fillMap(file, plan.ownedMap, plan.dataPages);
    fillMap(file, plan.freeMap, plan.dataPagesWithRoom);
    DefinitionTargets targets;
    targets.numRows = plan.numRows;
    targets.ownedMap = plan.ownedMap;
    targets.freeMap = plan.freeMap;
    for (size_t i = 0; i < plan.trees.size(); ++i) {
      fillMap(file, plan.indexMaps[i], plan.trees[i].pages);
      targets.realIndexes.push_back(
          {plan.indexMaps[i], plan.trees[i].rootPage, plan.trees[i].entryCount, plan.trees[i].distinctKeys});
    }
    for (size_t i = 0; i < plan.longValueOwned.size(); ++i) {
      fillMap(file, plan.longValueOwned[i], plan.longValuePages[i]);
      fillMap(file, plan.longValueFree[i], plan.longValuePagesWithRoom[i]);
      targets.longValues.push_back({plan.longValueOwned[i], plan.longValueFree[i]});
    }
    writeDefinitionPages(format_, rewriteDefinition(format_, plan.table(), targets, IdRemap()), plan.tdefPages, head_);
  }
  // Built after the last fillMap() call, so that it covers the bitmap pages those calls added.
  head_.page(1) = generatedGlobalMapPage(file);
  head_.page(0) = writeDatabasePage(format_, header_);
  // The head goes to the page numbers kept free at the start of the file. Until this loop runs,
  // the output has no header and cannot be opened as a database.
  for (uint32_t n = 0; n < head_.pageCount(); ++n) file.write(n, head_.page(n));
  file.flush();
}

GenerateReport Generator::run(const std::string& path) {
  placeHead();
  FileEnv& env = FileEnv::system();
  std::unique_ptr<WritableFile> out = createPartialCopy(env, path);
  try {
    // Table pages are numbered from the head's page count, so placeHead() must have allocated the
    // last head page by now; one taken later would collide with a table page.
    PageFile file(format_, *out, head_.pageCount());
    // A used file has about one free page for every four percent of rows deleted
    // in a hundred pages.
    if (options_.deletedPercent > 0) file.setChurn(std::max<uint32_t>(4, 400 / options_.deletedPercent));
    for (size_t t = 0; t < plans_.size(); ++t) writeTable(t, file);
    // Churn applies to the tables' pages and is off before the maps take further pages.
    file.setChurn(0);
    writeHead(file);
    out->sync();
    GenerateReport report;
    for (const TablePlan& plan : plans_) report.tables.push_back(plan.report);
    // Read after writeHead(), which can still make the file longer.
    report.pages = file.pageCount();
    report.freePages = uint32_t(file.freePages().size());
    report.bytes = uint64_t(file.pageCount()) * format_.pageSize;
    commitPartialCopy(env, std::move(out), path);
    return report;
  } catch (...) {
    discardPartialCopy(env, std::move(out), path);
    throw;
  }
}

}  // namespace

namespace {

// Bytes the file takes per OrderLines row added, measured, in ten-thousandths:
// deleted rows still take their room, and the free pages that come with them add
// 0.18% a percent. Whole numbers, so that every build gives the same count.
uint64_t lineBytesTimes10000(Version version, uint32_t deletedPercent) {
  // For Jet 4 with 10 percent deleted this gives 471 * 10180 = 4794780, or about 479.5 bytes a
  // row.
  const uint64_t perLine = version == Version::kJet4 ? 471 : 372;
  return perLine * (10000 + 18 * uint64_t(deletedPercent));
}

// The largest file a version allows, less the margin of the estimate above.
uint64_t largestFile(Version version) { return (version == Version::kJet4 ? 2048ull : 1024ull) * 1048576 / 100 * 95; }

}  // namespace

// Both checks come before any file is created. For Jet 4 without deletions the limit is 2040109420
// bytes, so 4331442 order lines are accepted and one more is refused.
GenerateReport generateDatabase(const std::string& path, const GenerateOptions& options) {
  if (options.deletedPercent > 90) throw std::invalid_argument("more than 90% of rows deleted");
  if (options.orderLines * lineBytesTimes10000(options.version, options.deletedPercent) / 10000 >
      largestFile(options.version))
    throw std::invalid_argument("that many rows make a file larger than the format allows");
  return Generator(options).run(path);
}

// The inverse of the size estimate, rounded down but never below one row: 1 megabyte of Jet 4
// without deletions gives 1048576 / 471 = 2226 rows. megabytes must not be negative, since it is
// converted to an unsigned number.
uint64_t orderLinesForSize(Version version, double megabytes, uint32_t deletedPercent) {
  const uint64_t bytes = uint64_t(megabytes * 1048576.0);
  return std::max<uint64_t>(1, bytes * 10000 / lineBytesTimes10000(version, deletedPercent));
}

}  // namespace jet
