// The model of a whole Jet 3 / Jet 4 database, read-only: page 0, the catalog, every
// table with its definition and usage maps, and the global usage map held in memory;
// the live rows with their resolved long values, and the index entries, read from
// the pages through a cursor whenever they are needed. The compacting writer builds
// its copy from this model alone, so every stored field it must carry over is kept
// here, decoded where the engine interprets it and as raw bytes where it does not.
// All text is UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "jet/db_engine.h"
#include "jet/format/coding.h"
#include "jet/format.h"
#include "jet/header.h"
#include "jet/progress.h"
#include "jet/read/read_claims.h"

namespace jet {

class PageSource;
struct IndexPage;
class RecordLog;
class ReadableFile;
class RowSource;
struct PageCensus;
struct TableReading;
struct ReadClaims;

// Column types (byte 0 of a column descriptor).
enum ColumnType : uint8_t {
  kTypeBoolean = 0x01,
  kTypeByte = 0x02,
  kTypeInteger = 0x03,
  kTypeLong = 0x04,
  kTypeMoney = 0x05,
  kTypeSingle = 0x06,
  kTypeDouble = 0x07,
  kTypeDateTime = 0x08,
  kTypeBinary = 0x09,
  kTypeText = 0x0A,
  kTypeOle = 0x0B,
  kTypeMemo = 0x0C,
  kTypeGuid = 0x0F,
  kTypeNumeric = 0x10,
  kTypeAccessData = 0x11,  // Jet 4: MSysAccessObjects' block of Access's own data
};

// Stored sizes of the fixed-size types whose size no column length states.
inline constexpr size_t kGuidSize = 16;
inline constexpr size_t kNumericSize = 17;  // sign byte, four u32 words
inline constexpr uint8_t kMostDecimalDigits = 28;   // a NUMERIC's greatest precision
inline constexpr uint16_t kAccessDataSize = 3992;   // the fixed length of a kTypeAccessData column

// The stored size each fixed-size type needs; 0 for the others (Yes/No, whose value
// is its null-mask bit, and the types whose size the column gives).
inline size_t storedSize(uint8_t type) {
  switch (type) {
    case kTypeByte: return 1;
    case kTypeInteger: return 2;
    case kTypeLong: case kTypeSingle: return 4;
    case kTypeMoney: case kTypeDouble: case kTypeDateTime: return 8;
    case kTypeGuid: return kGuidSize;
    case kTypeNumeric: return kNumericSize;
    default: return 0;
  }
}

// Table types (definition header).
inline constexpr uint8_t kUserTableType = 0x4E;

// Column flags (byte 13 Jet 3 / 15 Jet 4).
inline constexpr uint8_t kColumnFixed = 0x01;
inline constexpr uint8_t kColumnAutoNumber = 0x04;
// Column extra flags (Jet 4 byte 16).
inline constexpr uint8_t kColumnCompressedUnicode = 0x01;

// Real index flags.
inline constexpr uint8_t kIndexUnique = 0x01;
inline constexpr uint8_t kIndexIgnoreNulls = 0x02;
inline constexpr uint8_t kIndexRequired = 0x08;

struct Column {
  uint8_t type = 0;
  uint16_t number = 0;       // identity: null-mask bit, index and LV references
  uint16_t varIndex = 0;     // slot in the variable-offset table (variable columns)
  uint16_t fixedOffset = 0;  // offset in the fixed area (fixed columns)
  uint16_t length = 0;       // bytes; 0 for MEMO/OLE
  uint8_t flags = 0;
  uint8_t extraFlags = 0;    // Jet 4 only
  uint8_t scale = 0;         // NUMERIC (Jet 4): decimals
  std::string name;
  std::vector<uint8_t> descriptor;  // raw bytes as stored
  // Where the file's rows hold the column, when its definition placed it where
  // another column is stored (a shared number, overlapping fixed bytes or a shared
  // variable slot): `number`, `fixedOffset` and `varIndex` then give the place of
  // its own that the model and the copy use (column_storage.h).
  struct Place {
    uint16_t number = 0;
    uint16_t fixedOffset = 0;
    uint16_t varIndex = 0;
  };
  std::optional<Place> placeInFile;
  bool fixed() const { return (flags & kColumnFixed) != 0; }
  bool longValue() const { return type == kTypeMemo || type == kTypeOle; }
  uint16_t numberInFile() const { return placeInFile ? placeInFile->number : number; }
  uint16_t fixedOffsetInFile() const { return placeInFile ? placeInFile->fixedOffset : fixedOffset; }
  uint16_t varIndexInFile() const { return placeInFile ? placeInFile->varIndex : varIndex; }
};

struct IndexColumn {
  uint16_t column = 0;  // column number
  bool ascending = true;
};

struct IndexEntry {
  std::vector<uint8_t> key;  // key bytes without the row pointer
  RowPointer row;            // the row's header slot
};

// Shown each page of an index tree that a walk reads, decoded with every key
// (read/index_reader.h), before its entries go on: what checks the tree's shape
// then reads none of its pages again.
using IndexPageVisit = std::function<void(uint32_t pageNumber, const IndexPage& page)>;

struct RealIndex {
  std::vector<IndexColumn> columns;
  uint8_t flags = 0;
  uint32_t rootPage = 0;
  RowPointer usageMap;
  uint32_t statEntries = 0;  // statistics block: entry count (0 when not kept)
  uint32_t statUnique = 0;   // statistics block: distinct keys
  std::vector<uint8_t> descriptor;  // raw bytes as stored
  std::vector<uint8_t> statistics;  // raw statistics block
  std::vector<uint32_t> pages;      // every page of the tree, root first (depth-first)
  std::vector<uint32_t> mapPages;   // the pages its usage map lists, ascending
};

struct LogicalIndex {
  uint32_t number = 0;
  uint32_t realIndex = 0;
  uint8_t relTableType = 0;     // 1 referenced side, 2 foreign-key side
  int32_t relIndexNumber = -1;
  uint32_t relTablePage = 0;    // TDEF page of the other table; 0 if no FK
  uint8_t cascadeUpdates = 0;
  uint8_t cascadeDeletes = 0;
  uint8_t indexType = 0;        // 1 primary key, 2 foreign key
  std::string name;
  std::vector<uint8_t> descriptor;  // raw bytes as stored
};

struct LongValueColumn {
  uint16_t column = 0;  // column number
  RowPointer ownedMap;
  RowPointer freeMap;   // page 0 = none
  std::vector<uint32_t> ownedPages;
  std::vector<uint32_t> freePages;
  std::vector<uint32_t> valuePages;  // pages holding the live rows' values, ascending
};

// One stored value. Fixed columns: the column's stored bytes; variable columns:
// the stored bytes (Jet 4 text still UTF-16LE or compressed, see text_codec.h);
// BOOLEAN: never null, bytes {0} or {1}; MEMO/OLE: the whole long value.
struct Value {
  bool null = true;
  std::vector<uint8_t> bytes;
  // A MEMO/OLE value a pass did not ask for (row_source.h: LongValueNeed): `bytes`
  // holds the field the row stores for it, not the value.
  bool longField = false;
};

struct Row {
  RowPointer id;             // header slot in the source (what index entries point to)
  uint16_t columnCount = 0;  // as stored in the row
  std::vector<Value> values; // parallel to Table::columns
};

// Where the blocks of a definition stream start (table_definition.h lists them).
struct DefinitionBlocks {
  size_t statistics = 0;
  size_t realIndexes = 0;
  size_t logicalIndexes = 0;
  size_t longValues = 0;
};

// What the scan at opening found of the stored keys of a table's indexes whose keys
// the copy may carry over (read/stored_keys.h), as records in `log`: the keys the
// copy takes over, and the entries that do not belong to their row.
struct StoredKeyRecords {
  std::shared_ptr<const RecordLog> log;
  uint64_t carriedBegin = 0, carriedEnd = 0;
  uint64_t droppedBegin = 0, droppedEnd = 0;
};

struct Table {
  uint32_t tdefPage = 0;
  std::string name;
  uint8_t tableType = 0;  // 0x4E user, 0x53 system
  uint32_t numRows = 0;   // as recorded in the definition
  uint32_t autoNumber = 0;
  uint16_t maxCols = 0;
  uint16_t numVar = 0;
  std::vector<uint8_t> definition;  // the whole definition stream as stored, up to its end marker
  DefinitionBlocks blocks;
  std::vector<Column> columns;  // sorted by column number
  std::vector<size_t> storedColumnOrder;  // indexes into columns, descriptor order on disk
  // Numbers of the eight-byte columns whose damaged type code was read as DOUBLE
  // from their storage alone (format/column_types.h): their values may tell more.
  std::vector<uint16_t> typesToSettle;
  std::vector<RealIndex> realIndexes;     // stored order
  std::vector<LogicalIndex> logicalIndexes;  // stored order
  std::vector<LongValueColumn> longValueColumns;  // stored order
  RowPointer ownedMap;
  RowPointer freeMap;
  std::vector<uint32_t> tdefPages;  // the definition chain
  std::vector<uint32_t> dataPages;  // owned data pages whose owner is this table
  std::vector<uint32_t> freeSpacePages;  // the free-space map's pages
  std::vector<uint32_t> ownedPages;      // every page the owned map lists
  uint32_t ownedPagesBeyondEnd = 0;      // pages it lists past the end of the file
  std::vector<uint32_t> bitmapPages;     // type-0x05 pages of this table's reference maps
  // Whether its live rows are read from dataPages whenever they are needed
  // (Database::rows) rather than held: true for every table but the catalog's own,
  // which the repair edits.
  bool rowsOnPages = false;
  uint64_t pageRows = 0;  // rows the pages give when rowsOnPages
  // Rows the model holds, after those of the pages: all of a table read whole, and
  // the rows the repair adds.
  std::vector<Row> heldRows;
  // Rows made from the database's first `lossRows` losses, one each, as they are
  // read (read/loss_rows.h): the table that lists the losses.
  uint64_t lossRows = 0;
  // What re-reading the pages must give as the scan at opening did: the rows it
  // dropped are left out, the long values it read as NULL (row, column number) are NULL.
  SlotSet droppedRows;
  std::set<std::pair<RowPointer, uint16_t>> nulledValues;
  uint64_t deletedBytes = 0;  // bytes of deleted rows and stale overflow slots
  // Whether the rows of the pages already stand in primary-key order, as the scan at
  // opening found (read/key_order.h): the copy takes them as they come.
  bool rowsInKeyOrder = false;
  StoredKeyRecords storedKeys;

  // The column with number `n`, or nullptr.
  const Column* columnByNumber(uint16_t n) const;
  // Position of the column numbered `n` in `columns`, or columns.size().
  size_t columnIndex(uint16_t n) const;
  // The logical index that is the primary key, or nullptr.
  const LogicalIndex* primaryKey() const;
  // Live rows: those of the pages, then those held, then those made from losses.
  uint64_t rowCount() const { return pageRows + heldRows.size() + lossRows; }
};

struct CatalogEntry {
  int32_t id = 0;
  int32_t parentId = 0;
  std::string name;
  int16_t type = 0;   // 1 table, 2 database, 3 container, 5 query, 8 relationship ...
  int32_t flags = 0;
};

// Told of the rows each table's scan reads as a database is opened, so that a caller
// can take what it needs of them in that one pass. A table the repair changed after
// its scan (rows dropped) is named to changed(): reading it again gives fewer rows
// than the scan saw.
// Tables read at once on several threads are watched apart: each by a watcher
// another() made, whose findings the first then take()s.
class ScanWatcher {
 public:
  virtual ~ScanWatcher() = default;
  virtual void row(const Table& table, const Row& row) = 0;
  virtual void changed(const Table& table) = 0;
  // An empty watcher of the same kind.
  virtual std::unique_ptr<ScanWatcher> another() const = 0;
  // Adds what `other`, which another() made, found of its tables.
  virtual void take(ScanWatcher&& other) = 0;
};

class Database {
 public:
  // Opens and reads the whole database at `path` (UTF-8), salvaging what damage
  // allows (losses()). Throws jet::Error: kFileNotFound, kUnrecognizedFormat,
  // kNotValidPassword, kAlreadyInUse, and kDamaged when the catalog cannot be read.
  // Reads the schema and scans each table's pages once; rows are read again when
  // asked for (rows()). The keys of unique indexes, sorted to find repeated ones,
  // spill to a scratch file beside `scratchBeside` (by default the file itself)
  // past `sortBudget` bytes. `progress`, when given, is told how many of the file's
  // pages have been read, as `stage`, ending with all of them.
  static Database open(const std::string& path, Progress* progress = nullptr);
  // The same from an already opened file (tests read damaged copies from memory).
  // `watcher`, when given, is told of the rows each table's scan reads.
  static Database open(std::unique_ptr<ReadableFile> file, const std::string& scratchBeside = std::string(),
                       size_t sortBudget = kReadSortBudget, Progress* progress = nullptr,
                       Progress::Stage stage = Progress::Stage::kReading, ScanWatcher* watcher = nullptr);
  static constexpr size_t kReadSortBudget = size_t(8) << 20;
  // What opening decides before any work is done, for a fraction of its reading:
  // the same refusals as open(), from the census and the catalog's own tables read
  // whole and every other table's definition and maps, but none of their rows. The
  // database it gives is for its schema only: its tables have no rows.
  static Database openSchema(std::unique_ptr<ReadableFile> file);
  // Opens a copy the engine wrote, to verify it, as open() does but without the
  // searches of the repair that the strict check makes again: rows repeating the
  // key of a unique index, and index entries naming rows the scan did not read.
  // Such a copy is sound only once checkDatabase(copy, true) finds nothing.
  static Database openWritten(std::unique_ptr<ReadableFile> file, size_t sortBudget, ScanWatcher* watcher);
  enum class Opening { kWhole, kSchema, kWritten };

  const std::string& path() const { return path_; }
  // Where the sorts of work on this database spill, and the memory they may take.
  const std::string& scratchBeside() const { return scratchBeside_; }
  size_t sortBudget() const { return sortBudget_; }
  const DatabaseHeader& header() const { return header_; }
  const Format& format() const { return *format_; }
  uint32_t pageCount() const { return pageCount_; }
  // Every table of the catalog, system tables included, MSysObjects first, then
  // in catalog scan order.
  const std::vector<Table>& tables() const { return tables_; }
  const std::vector<CatalogEntry>& catalog() const { return catalog_; }
  // Pages below pageCount() that the global usage map marks free, ascending.
  const std::vector<uint32_t>& freePages() const { return freePages_; }
  // Pages the global map describes, from page 0 (the engine takes pages beyond it
  // for free ones).
  uint32_t globalMapSpan() const { return globalMapSpan_; }
  // The type-0x05 pages of the global map when it is a reference map.
  const std::vector<uint32_t>& globalBitmapPages() const { return globalBitmapPages_; }
  // The live rows of `table` (one of tables()), in scan order: overflow followed,
  // deleted rows skipped, long values resolved. Read from its pages one page at a
  // time as they are asked for; the cursor lives no longer than this database.
  std::unique_ptr<RowSource> rows(const Table& table) const;
  // All of them at once, for small tables (tests, tools that print rows).
  std::vector<Row> allRows(const Table& table) const;
  // Decoded page n (n < pageCount()); throws kDamaged otherwise.
  std::vector<uint8_t> page(uint32_t n) const;
  // Tells `progress` (nullptr: nobody) how many distinct pages page() has read since,
  // as `stage`: work that reads the pages again, such as the check, reports through it.
  void watchReads(Progress* progress, Progress::Stage stage) const;

  // The entries of real index i of `table`, in leaf-chain order, read again from
  // the tree into `storage`: those whose key parses and, of an index whose keys the
  // copy may carry over, those the scan at opening found to belong to their row.
  const std::vector<IndexEntry>& indexEntries(const Table& table, size_t i, std::vector<IndexEntry>& storage) const;
  // The same handed one at a time to `visit`, a page of the tree read at a time;
  // each page to `pageVisit` when set.
  void forEachIndexEntry(const Table& table, size_t i, const std::function<void(const IndexEntry&)>& visit,
                         const IndexPageVisit& pageVisit = {}) const;
  // The same through `pages`, a sibling of pages() for a reader on another thread.
  void forEachIndexEntry(const PageSource& pages, const Table& table, size_t i,
                         const std::function<void(const IndexEntry&)>& visit, const IndexPageVisit& pageVisit) const;
  // The page layer the database reads through (read/page_source.h).
  const PageSource& pages() const { return *pages_; }

  // The table named `name`, or nullptr.
  const Table* tableNamed(const std::string& name) const;
  // The table whose definition starts at `tdefPage`, or nullptr.
  const Table* tableAt(uint32_t tdefPage) const;

  // What reading could not take as it was, in the order it was met: rows dropped,
  // values read as NULL, structures the copy rebuilds. Empty for a sound file.
  const LossList& losses() const { return losses_; }
  // Hands the losses over, leaving none: for a database whose work is done, since
  // the rows of the table listing them (Table::lossRows) go with them.
  LossList takeLosses() { return std::move(losses_); }

  // Adds `table`, which the repair made (its definition page may lie beyond the
  // file: then it has no page in the source) or found without a catalog row, with
  // a catalog row (of `flags`) modelled on that of the first user table, and the
  // access entries of that table unless MSysACEs holds entries of its own for it.
  // Returns the table as added.
  Table& addTable(Table table, int32_t flags = 0);
  // Names the catalog's own row MSysObjects again when it says `named`: the copy
  // finds its catalog and system tables by name.
  void restoreCatalogName(const std::string& named);
  // Gives the catalog its own row again when the damage took it.
  void restoreCatalogRowOfCatalog();
  // Rows per table that addTable added to existing tables (catalog rows, access
  // entries): rows the source's pages do not hold.
  const std::map<std::string, uint64_t>& addedRows() const { return addedRows_; }
  // What every page of the file said it was when it was opened.
  const PageCensus& census() const { return *census_; }

 private:
  // Forgets the table at `tdefPage`, whose definition cannot be read: its catalog
  // row goes too, so that no copy names a table it does not hold. Each row its
  // pages hold (by the census) is recorded lost, so that the report counts them.
  void dropCatalogTable(uint32_t tdefPage, const std::string& name, const std::string& why, const PageSource& pages,
                        const PageCensus& census);
  // Drops the catalog's table rows whose id can be no page, recording each: their
  // definition is then looked for as one whose catalog row is lost.
  void dropTableRowsWithoutPage();
  // Names "Recovered table <page>" each table whose catalog row gives it no name or
  // the name of a table before it, recording each: the copy, and whoever opens it,
  // tell tables apart by their names.
  void nameTablesApart();
  // Drops the catalog rows whose Id is NULL, recording each: such a row names no
  // object, and read as id 0 two of them would be one object twice.
  void dropRowsWithoutId();
  // Catalog rows of another type than a table's, or none, under an id of a page's
  // size, which only tables have: a row whose id names a table definition page in
  // use that no table row names is taken for that table's row (else the table
  // would be recovered under a made-up row repeating the id); a row without a type,
  // or with one no object has, whose id names no definition is dropped, its table
  // being lost. Each is recorded.
  void repairTableTypes();
  static Database open(std::unique_ptr<ReadableFile> file, Opening opening, const std::string& scratchBeside,
                       size_t sortBudget, Progress* progress, Progress::Stage stage, ScanWatcher* watcher);
  // Reads the catalog's tables but itself, `tables` (definition page and name), in
  // catalog order, adding each or recording why it is dropped.
  void readTables(const std::vector<std::pair<uint32_t, std::string>>& tables, const PageSource& pages,
                  const PageCensus& census, const TableReading& how, ReadClaims& claims);
  // Reads the definitions no catalog row names (after catalog rows were lost) as
  // tables named "Recovered table <page>", or, a system table by its columns
  // (read/system_tables.h), under the name of that table; each recorded as a loss.
  // Returns how many were named so.
  size_t recoverTables(const PageSource& pages, const PageCensus& census, const TableReading& how, ReadClaims& claims);
  // A loss list for one table read on its own (read/database.cc).
  LossList tableLosses() const;
  // Gives the table `to` a copy of each access entry of the table `from`.
  void copyAccessEntries(uint32_t from, uint32_t to);
  // MSysACEs, never the catalog itself whatever the catalog calls it; or nullptr.
  Table* accessEntries();
  // Catalog objects whose parent the catalog does not hold: a table is put in the
  // container of tables, any other object is dropped (and so its children); each
  // is recorded.
  void dropObjectsOfLostParents();
  // The id of the container of tables: the parent most table rows name among the
  // objects held; when the catalog lost it, a container row is made anew (recorded);
  // 0 when another object already holds its name.
  int32_t containerOfTables();
  // Adds a catalog row for the table at `tdefPage`, modelled on the first user
  // table's row; returns the id of the model.
  uint32_t addCatalogRow(uint32_t tdefPage, const std::string& name, int32_t flags);
  // Adds a catalog row for an object that is not a table, modelled on the first
  // row (dates and owner) or, in a catalog that holds none, NULL but for what is given.
  void addObjectRow(uint32_t id, int32_t parent, const std::string& name, int16_t type, int32_t flags);
  // Gives the catalog again the objects every database holds (the containers of
  // databases and relationships, MSysDb) where the damage took their rows,
  // recording each.
  void restoreEngineObjects();
  // Whether MSysACEs holds an access entry of the object `id`.
  bool holdsAccessEntries(uint32_t id);
  // Drops the access entries (MSysACEs rows) of objects the catalog does not hold
  // (their catalog row or their table's definition was lost), recording each.
  void dropAccessEntriesOfLostObjects();

  std::string path_;
  std::string scratchBeside_;  // where the sorts of reading spill
  std::shared_ptr<RecordLog> storedKeys_;  // the tables' StoredKeyRecords
  size_t sortBudget_ = kReadSortBudget;
  std::shared_ptr<const PageSource> pages_;
  std::shared_ptr<const PageCensus> census_;
  DatabaseHeader header_;
  const Format* format_ = nullptr;
  uint32_t pageCount_ = 0;
  std::vector<Table> tables_;
  std::vector<CatalogEntry> catalog_;
  std::vector<uint32_t> freePages_;
  std::vector<uint32_t> globalBitmapPages_;
  uint32_t globalMapSpan_ = 0;
  LossList losses_;
  std::map<std::string, uint64_t> addedRows_;
};

}  // namespace jet
