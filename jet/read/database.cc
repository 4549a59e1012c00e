// Opening a database reads all of it, in this order:
//   1. page 0: recognise the version, unmask the header, refuse a password;
//   2. the page layer over the file (length check, page decoding);
//   3. the global usage map (page 1 row 0): the free pages;
//   4. the page census: every page's type and, for data pages, owner;
//   5. MSysObjects (page 2): its definition and rows give the catalog;
//   6. every other table of the catalog: definition, usage maps, every index tree,
//      and one scan of its rows with their long values (kept only for the catalog's
//      own tables; the others are read again through a cursor when needed), which
//      also tells which stored index keys belong to their rows (stored_keys.h);
//   7. the catalog made consistent with what was read (catalog_repair.cc), and,
//      when catalog rows were lost, the definitions no row names recovered.
// Damage met in steps 3 to 6 is salvaged and recorded (read_losses.h): only a
// catalog whose definition or rows cannot be read, or none of whose tables can be
// read, is refused, since without it no table can be found.
#include "jet/database.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>

#include "jet/format/catalog_definition.h"
#include "jet/read/amount_columns.h"
#include "jet/read/catalog.h"
#include "jet/read/system_tables.h"
#include "jet/read/damage.h"
#include "jet/env/cores_at_hand.h"
#include "jet/env/helper_thread.h"
#include "jet/error.h"
#include "jet/file.h"
#include "jet/write/index_entries.h"
#include "jet/format/index_key.h"
#include "jet/format/rc4.h"
#include "jet/read/index_reader.h"
#include "jet/read/key_order.h"
#include "jet/read/loss_rows.h"
#include "jet/read/column_names.h"
#include "jet/read/page_census.h"
#include "jet/read/page_source.h"
#include "jet/read/read_claims.h"
#include "jet/read/stored_keys.h"
#include "jet/read/table_cursor.h"
#include "jet/format/table_definition.h"
#include "jet/format/text_codec.h"
#include "jet/read/table_scan.h"
#include "jet/format/usage_map.h"

namespace jet {

// How the tables of one opening are read.
struct TableReading {
  Database::Opening opening;
  SortSpace space;
  ScanWatcher* watcher;
  std::shared_ptr<RecordLog> storedKeys;
};

namespace {

constexpr RowPointer kGlobalMap{1, 0};

// A database key that damage set: the catalog's definition is stored plain, and
// the key would make noise of it. The database is read as the plain one it is.
void settleDatabaseKey(const ReadableFile& file, DatabaseHeader& h) {
  if (h.databaseKey == 0 || file.size() < uint64_t(kCatalogPage + 1) * h.pageSize) return;
  std::vector<uint8_t> page(h.pageSize);
  file.read(uint64_t(kCatalogPage) * h.pageSize, page.data(), page.size());
  auto definitionStart = [](const std::vector<uint8_t>& p) { return p[0] == kPageTableDefinition && p[1] == 0x01; };
  if (!definitionStart(page)) return;
  uint8_t key[4];
  putU32(key, h.databaseKey ^ kCatalogPage);
  rc4Apply(key, page.data(), page.size());
  if (definitionStart(page)) return;
  h.repairs.push_back("the header gives the database key " + std::to_string(h.databaseKey) +
                      ", which would make noise of the catalog's definition, stored plain; the database is read as "
                      "not encoded");
  h.databaseKey = 0;
  putU32(&h.page0[kHeaderDatabaseKey], 0);
}

// The version the file's pages show, whatever page 0's number says: a Jet 3 file
// holds its catalog's definition at 4 KB (page 2 of 2 KB), marked "VC"; a Jet 4
// file its global map there (page 1 of 4 KB) and the definition at 8 KB. None where
// neither stands so (an encoded file, or one damaged there too).
std::optional<Version> versionOfPages(const ReadableFile& file) {
  auto startsWith = [&](uint64_t at, std::initializer_list<uint8_t> bytes) {
    uint8_t read[4] = {};
    if (file.size() < at + bytes.size()) return false;
    file.read(at, read, bytes.size());
    return std::equal(bytes.begin(), bytes.end(), read);
  };
  const uint64_t jet3Catalog = uint64_t(kCatalogPage) * formatFor(Version::kJet3).pageSize;
  const uint64_t jet4Catalog = uint64_t(kCatalogPage) * formatFor(Version::kJet4).pageSize;
  if (startsWith(jet3Catalog, {kPageTableDefinition, 0x01, 'V', 'C'})) return Version::kJet3;
  if (startsWith(jet4Catalog, {kPageTableDefinition, 0x01}) && !startsWith(jet4Catalog + 2, {'V', 'C'}))
    return Version::kJet4;
  return std::nullopt;
}

DatabaseHeader readHeader(const ReadableFile& file) {
  // An empty file holds no database at all, damaged or not: nothing in it says what it was.
  if (file.size() == 0)
    throw Error(kUnrecognizedFormat, "'" + file.path() +
                                         "' is empty (0 bytes) and holds no database. Restore it from a backup.");
  uint8_t start[kHeaderVersion + 4] = {};
  size_t n = size_t(std::min<uint64_t>(file.size(), sizeof start));
  file.read(0, start, n);
  const std::optional<Version> shown = versionOfPages(file);
  Version version = recognizeVersion(start, n, file.path(), shown);
  std::vector<uint8_t> page(formatFor(version).pageSize);
  if (file.size() < page.size()) {
    throwDamaged(file.path(), "it ends within its first page (" + std::to_string(file.size()) + " bytes)");
  }
  file.read(0, page.data(), page.size());
  DatabaseHeader h = decodeHeader(std::move(page), file.path(), shown);
  settleDatabaseKey(file, h);
  return h;
}

std::string indexName(size_t i) { return "index " + std::to_string(i); }

void recordIndexRebuilt(const Table& table, size_t i, const std::string& why, LossList& losses) {
  recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, indexName(i), why + "; the index is rebuilt");
}

// Reads every index tree of `table`, telling `keys` of the entries and `listing`,
// when given, of the rows they name; a tree that cannot be read is left empty (the
// copy rebuilds every index from the rows) and recorded. Returns which were read.
std::vector<bool> readIndexes(const PageSource& pages, Table& table, StoredKeys& keys, IndexListing* listing,
                              ReadClaims& claims, LossList& losses) {
  std::vector<bool> read(table.realIndexes.size(), true);
  for (size_t i = 0; i < table.realIndexes.size(); ++i) {
    RealIndex& index = table.realIndexes[i];
    const bool looks = keys.looksAt(i);
    IndexEntryVisit visit;
    if (looks || listing) {
      visit = [&, i, looks](const IndexEntry& e) {
        if (looks) keys.entry(i, e);
        if (listing) listing->add(i, e.row);
      };
    }
    try {
      readIndexTree(pages, index, indexName(i) + " of the table '" + table.name + "'", claims.indexPages, visit,
                    looks);
    } catch (const Error& e) {
      if (e.number() != kDamaged) throw;
      index.pages.clear();
      keys.forget(i);
      read[i] = false;
      recordIndexRebuilt(table, i, damageDetail(e), losses);
    }
  }
  return read;
}

// The facts recordUnreadRows needs, from the rows as they are kept now.
RowFacts factsOf(const PageSource& pages, const Table& table, const IndexListing* listing) {
  RowFacts facts(table, listing);
  TableCursor rows(pages, table);
  while (const Row* row = rows.next()) facts.add(table, *row);
  return facts;
}

// The slots of the rows kept, read again: only what an index lists that is not
// among them needs them, which is damage.
SlotSet rowIdsOf(const PageSource& pages, const Table& table) {
  SlotSet ids;
  TableCursor rows(pages, table);
  rows.setLongValueNeed(LongValueNeed::upToBytes(0));
  while (const Row* row = rows.next()) ids.insert(row->id);
  return ids;
}

// The catalog's definition as Jet gives it to every database, in place of the one
// on page 2, for `why`.
Table catalogAsJetWritesIt(const DatabaseHeader& header, const PageSource& pages, const std::string& name,
                           const std::string& why, ReadClaims& claims, LossList& losses) {
  recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, name, pageName(kCatalogPage),
             why + "; it is read as the definition Jet gives the catalog of every database");
  claims.definitionPages.insert(kCatalogPage);
  return readDefinitionStream(pages, kCatalogPage, name,
                              catalogDefinition(pages.format(), header.sortOrder, header.codePage), losses);
}

// The catalog's definition as it stands or, when no reading reads it or it lacks a
// column every catalog has, as Jet writes it in every database
// (format/catalog_definition.h): a catalog lost with one page would lose every
// table. Its maps and indexes are then found again, as those of any definition
// whose maps and index trees cannot be read.
Table readCatalogDefinition(const DatabaseHeader& header, const PageSource& pages, const std::string& name,
                            ReadClaims& claims, LossList& losses) {
  std::string why;
  try {
    ReadClaims tried = claims;
    LossList repairs;
    Table table = readTableDefinition(pages, kCatalogPage, name, tried, repairs);
    const std::string missing = missingCatalogColumn(table);
    if (missing.empty()) {
      claims = std::move(tried);
      losses.append(repairs);
      return table;
    }
    why = "the definition of the catalog gives it no " + missing + " column of the type every catalog's has";
  } catch (const Error& e) {
    if (e.number() != kDamaged) throw;
    why = damageDetail(e);
  }
  return catalogAsJetWritesIt(header, pages, name, why, claims, losses);
}

// Reads a table's definition and maps and scans its rows once. The catalog's own
// tables (`holdRows`) keep their rows in memory, for the catalog and its repair;
// every other table's rows are read again from its pages when needed.
Table scanTable(Table table, const DatabaseHeader& header, const PageSource& pages, const PageCensus& census,
                bool holdRows, const TableReading& how, ReadClaims& claims, LossList& losses) {
  table.rowsOnPages = !holdRows;
  TableScan scan;
  pages.takePastEnd();  // what was refused before was refused to other structures
  bool ownedMapRead = readTableMaps(pages, table, losses);
  // A map that lies past the end was written when the file was that long: a sign
  // of at least how many pages it lost.
  const PageSource::PastEnd maps = pages.takePastEnd();
  if (maps.furthest != 0) scan.pagesPastEnd = maps.furthest - pages.pageCount() + 1;
  findTableDataPages(census, ownedMapRead, table, scan, losses);
  settleAmountColumns(pages, table, losses);
  // Nothing past this point refuses a table: damage to its rows and indexes is
  // recorded and repaired.
  if (how.opening == Database::Opening::kSchema && !holdRows) return table;
  // A copy being verified is searched for repeated keys and for entries naming
  // unread rows by the strict check, which follows.
  const bool written = how.opening == Database::Opening::kWritten;
  // The sorts of the stored keys and of the repeated keys share the budget.
  const SortSpace half{how.space.beside, how.space.budget / 2};
  StoredKeys keys(header, table, half, how.storedKeys, !written);
  // The trees before the rows, so that the scan tells which stored keys are its rows'.
  // A copy's entries are compared with its rows by the strict check instead.
  IndexListing listing(table);
  std::vector<bool> indexRead = readIndexes(pages, table, keys, written ? nullptr : &listing, claims, losses);
  listing.treesRead();
  RowFacts facts(table, &listing);
  {
    RepeatedKeys repeated(header, table, half);
    KeyOrder order(header, table);
    scanTableRows(pages, table, scan, claims, losses, [&](const Row& row) {
      facts.add(table, row);
      if (!written) {
        repeated.add(row);
        size_t length = 0;
        const uint8_t* key = repeated.lastKey(order.index(), length);
        order.add(row, key, length);
      }
      keys.add(row);
      if (how.watcher) how.watcher->row(table, row);
    });
    table.rowsInKeyOrder = !written && table.rowsOnPages && order.ascending();
    if (repeated.drop(table, scan, losses)) {
      keepScanOutcome(table, scan);
      facts = factsOf(pages, table, &listing);
      if (how.watcher) how.watcher->changed(table);
    }
  }
  scan.pastEnd = table.ownedPagesBeyondEnd != 0 || maps.reads != 0 || pages.takePastEnd().reads != 0;
  std::set<size_t> disagreeing;
  const std::vector<bool> entriesCompared = written ? std::vector<bool>(indexRead.size(), false) : indexRead;
  std::optional<SlotSet> readIds;
  if (!listing.allRead(entriesCompared, facts.listed)) {
    keepScanOutcome(table, scan);  // so that the rows read again leave out those the scan dropped
    readIds = rowIdsOf(pages, table);
  }
  for (size_t i : recordUnreadRows(pages, table, entriesCompared, listing, facts, readIds ? &*readIds : nullptr, scan,
                                   losses))
    disagreeing.insert(i);
  for (size_t i : keys.keepBelonging()) disagreeing.insert(i);
  for (const auto& [i, row] : keys.filedNearest()) {
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, table.name, rowName(row.page, row.row),
               "index " + std::to_string(i) + " lists no entry of the row, and the key of its text cannot be made "
               "exactly: the copy files the row under the nearest key, without the characters whose place in the "
               "sort order is not known");
  }
  for (size_t i : disagreeing) recordIndexRebuilt(table, i, "the index does not agree with the table's rows", losses);
  keepScanOutcome(table, scan);
  return table;
}

Table readTable(const DatabaseHeader& header, const PageSource& pages, const PageCensus& census, uint32_t tdefPage,
                const std::string& name, bool holdRows, const TableReading& how, ReadClaims& claims,
                LossList& losses) {
  Table table = tdefPage == kCatalogPage ? readCatalogDefinition(header, pages, name, claims, losses)
                                         : readTableDefinition(pages, tdefPage, name, claims, losses);
  if (tdefPage == kCatalogPage) restoreCatalogIndexes(pages.format(), table, losses);
  return scanTable(std::move(table), header, pages, census, holdRows, how, claims, losses);
}

// The catalog, MSysObjects. A definition on page 2 that reads none of its rows is
// damaged where the rows may not be: they are read again as Jet defines the
// catalog, and kept so when that reads any.
Table readCatalogTable(const DatabaseHeader& header, const PageSource& pages, const PageCensus& census,
                       const TableReading& how, ReadClaims& claims, LossList& losses,
                       const std::function<LossList()>& newLosses) {
  LossList first = newLosses();
  Table objects = readTable(header, pages, census, kCatalogPage, "MSysObjects", true, how, claims, first);
  const std::vector<uint8_t> asJet = catalogDefinition(pages.format(), header.sortOrder, header.codePage);
  if (!objects.heldRows.empty() || objects.definition == asJet) {
    losses.append(first);
    return objects;
  }
  ReadClaims again;
  LossList second = newLosses();
  Table reread = catalogAsJetWritesIt(header, pages, objects.name, "the definition of the catalog reads none of its rows",
                                      again, second);
  restoreCatalogIndexes(pages.format(), reread, second);
  reread = scanTable(std::move(reread), header, pages, census, true, how, again, second);
  if (reread.heldRows.empty()) {
    losses.append(first);
    return objects;
  }
  claims = std::move(again);
  losses.append(second);
  return reread;
}

// The global map's free pages; a map that cannot be read marks none free (the copy
// writes its own) and is recorded.
UsageMap readGlobalMap(const PageSource& pages, LossList& losses) {
  try {
    return readUsageMap(pages, kGlobalMap, "the global usage map");
  } catch (const Error& e) {
    if (e.number() != kDamaged) throw;
    recordLoss(losses, CompactLoss::Kind::kStructureRebuilt, "", rowName(kGlobalMap.page, kGlobalMap.row),
               damageDetail(e) + "; the map is rebuilt");
    return UsageMap{};
  }
}

// The first pages of definitions no table read so far has claimed, ascending:
// definition pages in use that no other definition page continues to.
std::vector<uint32_t> unclaimedDefinitions(const PageSource& pages, const PageCensus& census, const ReadClaims& claims) {
  std::set<uint32_t> continued;
  std::vector<uint32_t> candidates;
  for (uint32_t n = 0; n < census.types.size(); ++n) {
    if (census.types[n] != kPageTableDefinition || census.free[n]) continue;
    continued.insert(getU32(&pages.read(n)[pages.format().tdefNext]));
    if (!claims.definitionPages.count(n)) candidates.push_back(n);
  }
  std::vector<uint32_t> first;
  for (uint32_t n : candidates)
    if (!continued.count(n)) first.push_back(n);
  return first;
}

// A catalog without rows, in a file where no definition of a table but the system's
// is left, leaves nothing of the database's own: refused, saying what stopped the
// rows, rather than made into an empty database.
[[noreturn]] void refuseUnreadableCatalog(const std::string& path, const LossList& losses) {
  auto dropped = std::find_if(losses.begin(), losses.end(),
                              [](const CompactLoss& l) { return l.kind == CompactLoss::Kind::kRowDropped; });
  throwDamaged(path, "its catalog (MSysObjects) holds no row that can be read, and no table but the system's is left" +
                         (dropped == losses.end() ? std::string() : " (" + dropped->location + ": " + dropped->description + ")"));
}

}  // namespace

const Column* Table::columnByNumber(uint16_t n) const {
  size_t i = columnIndex(n);
  return i < columns.size() ? &columns[i] : nullptr;
}

const LogicalIndex* Table::primaryKey() const {
  for (const LogicalIndex& logical : logicalIndexes)
    if (logical.indexType == 1 && logical.realIndex < realIndexes.size()) return &logical;
  return nullptr;
}

size_t Table::columnIndex(uint16_t n) const {
  // Most tables number their columns from 0 with no gap: column n is at n.
  if (n < columns.size() && columns[n].number == n) return n;
  auto it = std::lower_bound(columns.begin(), columns.end(), n,
                             [](const Column& c, uint16_t number) { return c.number < number; });
  return it != columns.end() && it->number == n ? size_t(it - columns.begin()) : columns.size();
}

Database Database::open(const std::string& path, Progress* progress) {
  return open(FileEnv::system().openForReading(path), std::string(), kReadSortBudget, progress);
}

Database Database::open(std::unique_ptr<ReadableFile> file, const std::string& scratchBeside, size_t sortBudget,
                        Progress* progress, Progress::Stage stage, ScanWatcher* watcher) {
  return open(std::move(file), Opening::kWhole, scratchBeside, sortBudget, progress, stage, watcher);
}

Database Database::openWritten(std::unique_ptr<ReadableFile> file, size_t sortBudget, ScanWatcher* watcher) {
  return open(std::move(file), Opening::kWritten, std::string(), sortBudget, nullptr, Progress::Stage::kReading,
              watcher);
}

Database Database::openSchema(std::unique_ptr<ReadableFile> file) {
  return open(std::move(file), Opening::kSchema, std::string(), kReadSortBudget, nullptr, Progress::Stage::kReading,
              nullptr);
}

Database Database::open(std::unique_ptr<ReadableFile> file, Opening opening, const std::string& scratchBeside,
                        size_t sortBudget, Progress* progress, Progress::Stage stage, ScanWatcher* watcher) {
  Database db;
  db.path_ = file->path();
  db.scratchBeside_ = scratchBeside.empty() ? db.path_ : scratchBeside;
  db.sortBudget_ = sortBudget;
  // The stored keys kept for the copy live as long as the database: an eighth of
  // the budget of its sorts.
  db.storedKeys_ = std::make_shared<RecordLog>(db.scratchBeside_, sortBudget / 8);
  db.losses_ = LossList(db.scratchBeside_, sortBudget / 16);
  const TableReading how{opening, SortSpace{db.scratchBeside_, sortBudget}, watcher, db.storedKeys_};
  db.header_ = readHeader(*file);
  for (const std::string& repair : db.header_.repairs)
    recordLoss(db.losses_, CompactLoss::Kind::kStructureRebuilt, "", pageName(0), repair);
  db.format_ = &formatFor(db.header_.version);
  auto pages = std::make_shared<const PageSource>(std::move(file), db.header_);
  db.pages_ = pages;
  db.pageCount_ = pages->pageCount();

  if (pages->partialPageBytes() != 0) {
    recordLoss(db.losses_, CompactLoss::Kind::kStructureRebuilt, "", pageName(db.pageCount_),
               "the file ends " + std::to_string(pages->partialPageBytes()) +
                   " bytes into this page; only its whole pages are read");
  }
  UsageMap global = readGlobalMap(*pages, db.losses_);
  db.freePages_ = global.pages;
  db.globalBitmapPages_ = global.bitmapPages;
  db.globalMapSpan_ = global.span;
  db.census_ = std::make_shared<const PageCensus>(takePageCensus(*pages, db.freePages_));
  const PageCensus& census = *db.census_;
  // The census passes over every page in a moment; reading the tables takes the
  // time, so the count follows that.
  pages->watch(progress, stage);

  ReadClaims claims;
  Table objects = readCatalogTable(db.header_, *pages, census, how, claims, db.losses_,
                                   [&] { return db.tableLosses(); });
  // A catalog none of whose rows can be read is made anew from the definitions found.
  const bool catalogRowless = objects.heldRows.empty();
  if (catalogRowless) {
    recordLoss(db.losses_, CompactLoss::Kind::kStructureRebuilt, objects.name, pageName(kCatalogPage),
               "no row of the catalog can be read; it is made anew: the objects every database holds, the system "
               "tables known by their columns, and every other table found as 'Recovered table <page>'");
  }
  db.catalog_ = readCatalog(db.header_.version, db.header_.codePage, objects, db.path_);
  db.tables_.push_back(std::move(objects));
  db.dropRowsWithoutId();
  db.repairTableTypes();
  db.dropTableRowsWithoutPage();
  db.nameTablesApart();
  const bool catalogRowsLost = catalogRowless || db.losses_.count(CompactLoss::Kind::kRowDropped) != 0;
  const auto tables = catalogTables(db.catalog_);
  // A catalog that lost rows may still lead to definitions no row names.
  if (!catalogRowsLost &&
      std::none_of(tables.begin(), tables.end(), [](const auto& t) { return t.first != kCatalogPage; })) {
    throwDamaged(db.path_, "its catalog (MSysObjects) names no table");
  }
  std::vector<std::pair<uint32_t, std::string>> others;
  for (const auto& [tdefPage, name] : tables) {
    if (tdefPage == kCatalogPage) {
      db.restoreCatalogName(name);
    } else {
      others.emplace_back(tdefPage, name);
    }
  }
  db.readTables(others, *pages, census, how, claims);
  for (const Table* t : restoreColumnNames(db.format(), db.header_.codePage, db.tables_.front(), db.tables_, db.losses_))
    if (how.watcher) how.watcher->changed(*t);
  if (db.tables_.size() == 1 && !catalogRowsLost) {
    throwDamaged(db.path_, "no table its catalog (MSysObjects) names can be read");
  }
  db.dropObjectsOfLostParents();
  const size_t recovered = catalogRowsLost ? db.recoverTables(*pages, census, how, claims) : 0;
  if (catalogRowless && recovered == 0) refuseUnreadableCatalog(db.path_, db.losses_);
  // Its own row may be lost while the others stand: damage to its id makes it name
  // a table whose definition cannot be read, and dropping that table drops the row.
  db.restoreCatalogRowOfCatalog();
  if (catalogRowsLost) db.restoreEngineObjects();
  // Once the tables found without their rows are back: their entries stay theirs.
  db.dropAccessEntriesOfLostObjects();
  if (db.tables_.size() == 1) throwDamaged(db.path_, "no table its catalog (MSysObjects) names can be read");
  // Free pages are never read, yet the whole file has been looked at.
  if (progress) progress->advance(stage, db.pageCount_, db.pageCount_);
  pages->watch(nullptr, stage);
  return db;
}

namespace {

// One table read on its own: from claims of its own, begun as those of the catalog,
// into losses and a watcher of its own.
struct TableRead {
  std::optional<Table> table;
  std::exception_ptr failure;  // instead of the table
  ReadClaims claims;
  LossList losses;
  std::unique_ptr<ScanWatcher> watcher;
};

void readOne(const DatabaseHeader& header, const PageSource& pages, const PageCensus& census,
             const std::pair<uint32_t, std::string>& named, const TableReading& how, ReadClaims& claims,
             TableRead& r) {
  try {
    TableReading own = how;
    if (how.watcher) {
      r.watcher = how.watcher->another();
      own.watcher = r.watcher.get();
    }
    r.table = readTable(header, pages, census, named.first, named.second, named.second == "MSysACEs", own, claims,
                        r.losses);
  } catch (...) {
    r.failure = std::current_exception();
  }
}

// Tables read at once (env/cores_at_hand.h), each reader on its own page cache,
// with its share of the sorts' budget.
size_t tableReaders(size_t tables) { return std::min<size_t>(coresAtHand(), std::max<size_t>(1, tables)); }

// The tables each reader reads, shared out by the data pages the census found of
// each (shareLargestFirst): each reader reads the same tables, in the same order, on
// every run, and so makes the same reads of the file.
std::vector<std::vector<size_t>> shareOut(const std::vector<std::pair<uint32_t, std::string>>& tables,
                                          const PageCensus& census, size_t readers) {
  std::map<uint32_t, uint64_t> pagesOf;
  for (const auto& [tdefPage, name] : tables) pagesOf[tdefPage] = 0;
  for (uint32_t n = 0; n < census.types.size(); ++n) {
    if (census.types[n] != kPageData) continue;
    auto at = pagesOf.find(census.dataOwner[n]);
    if (at != pagesOf.end()) ++at->second;
  }
  std::vector<uint64_t> sizes;
  for (const auto& [tdefPage, name] : tables) sizes.push_back(pagesOf[tdefPage]);
  return shareLargestFirst(sizes, readers);
}

}  // namespace

// The tables of the catalog but itself are read at once on two threads, then taken
// in, in catalog order, as if read one after another. A table read at once started
// from the claims of the catalog alone; one that took a page or long value an
// earlier table also took is read again, after them, as it would have been: its
// read then finds them taken, as the damage it is.
void Database::readTables(const std::vector<std::pair<uint32_t, std::string>>& tables, const PageSource& pages,
                          const PageCensus& census, const TableReading& how, ReadClaims& claims) {
  std::vector<TableRead> reads(tables.size());
  for (TableRead& r : reads) r.losses = tableLosses();
  const size_t readers = tableReaders(tables.size());
  auto readShare = [&](const PageSource& source, const TableReading& reading, const std::vector<size_t>& share) {
    for (size_t k : share) {
      reads[k].claims = ReadClaims::over(claims);
      readOne(header_, source, census, tables[k], reading, reads[k].claims, reads[k]);
    }
  };
  if (readers > 1) {
    const std::vector<std::vector<size_t>> shares = shareOut(tables, census, readers);
    TableReading shared = how;
    shared.space.budget = how.space.budget / readers;
    std::unique_ptr<PageSource> second = pages.sibling();
    TableReading secondReading = shared;
    secondReading.storedKeys = std::make_shared<RecordLog>(scratchBeside_, sortBudget_ / 16);
    pages.countWith(second.get());
    runWithHelper([&] { readShare(pages, shared, shares[0]); },
                  [&] { readShare(*second, secondReading, shares[1]); }, [&] { pages.idle(); });
    pages.countWith(nullptr);
  } else {
    // One reader reads in catalog order straight over the claims taken so far, as
    // the tables' turns come: none is read over the catalog's alone, so none collides.
    for (size_t k = 0; k < reads.size(); ++k) readOne(header_, pages, census, tables[k], how, claims, reads[k]);
  }
  for (size_t k = 0; k < reads.size(); ++k) {
    TableRead& r = reads[k];
    if (collides(r.claims, claims)) {
      r = TableRead{};
      r.losses = tableLosses();
      readOne(header_, pages, census, tables[k], how, claims, r);
    } else {
      takeIn(claims, r.claims);
    }
    losses_.append(r.losses);
    if (r.watcher) how.watcher->take(std::move(*r.watcher));
    if (r.table) {
      tables_.push_back(std::move(*r.table));
      continue;
    }
    try {
      std::rethrow_exception(r.failure);
    } catch (const Error& e) {
      if (e.number() != kDamaged) throw;
      dropCatalogTable(tables[k].first, tables[k].second, damageDetail(e), pages, census);
    }
  }
}

namespace {

// The system table the definition at `tdefPage` is by its columns, or nullptr. Read
// apart, into `unrecorded`: what reading the definition finds is recorded once,
// when it is read under its name.
const SystemTable* systemTableAt(const PageSource& pages, uint32_t tdefPage, const ReadClaims& claims,
                                 LossList unrecorded) {
  ReadClaims unclaimed = claims;
  try {
    return systemTableLike(readTableDefinition(pages, tdefPage, "", unclaimed, unrecorded));
  } catch (const Error& e) {
    if (e.number() != kDamaged) throw;
    return nullptr;
  }
}

constexpr char kNavigationPaneObjects[] = "MSysNavPaneObjectIDs";

// The names MSysNavPaneObjectIDs (Access 2007 and later keep the id, name and type
// of every object there) lists for tables, by id, where each is listed once.
std::map<uint32_t, std::string> tableNamesListed(const Database& db, const Table& listing) {
  size_t id = listing.columns.size(), name = id, type = id;
  for (size_t c = 0; c < listing.columns.size(); ++c) {
    if (listing.columns[c].name == "Id") id = c;
    if (listing.columns[c].name == "Name") name = c;
    if (listing.columns[c].name == "Type") type = c;
  }
  std::map<uint32_t, std::string> names;
  std::set<uint32_t> repeated;
  std::unique_ptr<RowSource> rows = db.rows(listing);
  while (const Row* row = rows->next()) {
    const Value &i = row->values[id], &n = row->values[name], &t = row->values[type];
    if (i.null || n.null || t.null || i.bytes.size() != 4 || t.bytes.size() != 4) continue;
    if (getU32(t.bytes.data()) != uint32_t(kObjectTable)) continue;
    const std::string text = decodeText(db.header().version, db.header().codePage, n.bytes.data(), n.bytes.size());
    if (text.empty()) continue;
    if (!names.emplace(getU32(i.bytes.data()), text).second) repeated.insert(getU32(i.bytes.data()));
  }
  for (uint32_t r : repeated) names.erase(r);
  return names;
}

}  // namespace

size_t Database::recoverTables(const PageSource& pages, const PageCensus& census, const TableReading& how,
                               ReadClaims& claims) {
  std::vector<uint32_t> found = unclaimedDefinitions(pages, census, claims);
  std::map<uint32_t, const SystemTable*> systems;
  std::set<std::string> present;
  for (const Table& t : tables_) present.insert(t.name);
  for (uint32_t tdefPage : found) {
    const SystemTable* system = systemTableAt(pages, tdefPage, claims, tableLosses());
    systems[tdefPage] = system;
    if (system != nullptr) present.insert(system->name);
  }
  // The list of names first, so that the tables after it take theirs.
  std::stable_partition(found.begin(), found.end(), [&](uint32_t page) {
    return systems[page] != nullptr && std::string(systems[page]->name) == kNavigationPaneObjects;
  });
  // Names do not change what is refused: a check that reads no rows goes without them.
  const bool naming = how.opening != Opening::kSchema;
  std::map<uint32_t, std::string> listed;
  const Table* listing = tableNamed(kNavigationPaneObjects);
  if (naming && listing != nullptr) listed = tableNamesListed(*this, *listing);
  size_t named = 0;
  for (const uint32_t tdefPage : found) {
    const SystemTable* system = systems[tdefPage];
    if (system != nullptr && (tableNamed(system->name) != nullptr || (system->company && !present.count(system->company))))
      system = nullptr;
    auto listedName = listed.find(tdefPage);
    const bool isListed = !system && listedName != listed.end() && tableNamed(listedName->second) == nullptr &&
                          !present.count(listedName->second);
    const std::string name = system     ? system->name
                             : isListed ? listedName->second
                                        : "Recovered table " + std::to_string(tdefPage);
    LossList losses = tableLosses();
    ReadClaims tried = claims;
    Table table;
    try {
      table = readTable(header_, pages, census, tdefPage, name, name == "MSysACEs", how, tried, losses);
    } catch (const Error& e) {
      if (e.number() != kDamaged) throw;
      continue;  // no definition: a page left over from a deleted table
    }
    claims = std::move(tried);
    recordLoss(losses_, CompactLoss::Kind::kStructureRebuilt, name, pageName(tdefPage),
               system     ? "the table's catalog row is lost; it holds the columns of this system table, whose name it takes"
               : isListed ? std::string("the table's catalog row is lost; ") + kNavigationPaneObjects +
                                " lists its name, under which it is kept"
                          : "the table's catalog row is lost; the table is kept under this name");
    losses_.append(losses);
    const Table& added = addTable(std::move(table), system ? int32_t(system->flags) : 0);
    named += system == nullptr;
    if (naming && name == kNavigationPaneObjects) listed = tableNamesListed(*this, added);
  }
  return named;
}

// The losses of one table read on its own wait for those of the tables before it,
// and a table can lose every row: they spill as the database's own do.
LossList Database::tableLosses() const { return LossList(scratchBeside_, sortBudget_ / 64); }

const Table* Database::tableAt(uint32_t tdefPage) const {
  for (const Table& t : tables_)
    if (t.tdefPage == tdefPage) return &t;
  return nullptr;
}

std::unique_ptr<RowSource> Database::rows(const Table& table) const {
  if (table.lossRows != 0) return std::make_unique<LossRows>(losses_, table.lossRows, header_.version);
  return std::make_unique<TableCursor>(*pages_, table);
}

std::vector<Row> Database::allRows(const Table& table) const {
  std::vector<Row> all;
  std::unique_ptr<RowSource> source = rows(table);
  while (const Row* row = source->next()) all.push_back(*row);
  return all;
}

const std::vector<IndexEntry>& Database::indexEntries(const Table& table, size_t i,
                                                     std::vector<IndexEntry>& storage) const {
  storage.clear();
  forEachIndexEntry(table, i, [&](const IndexEntry& e) { storage.push_back(e); });
  return storage;
}

void Database::forEachIndexEntry(const Table& table, size_t i, const std::function<void(const IndexEntry&)>& visit,
                                 const IndexPageVisit& pageVisit) const {
  forEachIndexEntry(*pages_, table, i, visit, pageVisit);
}

void Database::forEachIndexEntry(const PageSource& pages, const Table& table, size_t i,
                                 const std::function<void(const IndexEntry&)>& visit,
                                 const IndexPageVisit& pageVisit) const {
  const RealIndex& index = table.realIndexes[i];
  if (index.pages.empty()) return;  // the tree could not be read at opening
  const std::string what = indexName(i) + " of the table '" + table.name + "'";
  if (!indexKeysCarried(table, index)) {
    walkIndexTree(
        pages, index, what, [&](IndexEntry& e) { if (indexKeyParses(header_, table, index, e.key)) visit(e); },
        pageVisit);
    return;
  }
  DroppedEntryReader dropped(table, i);
  uint32_t nextDropped = 0;
  bool anyDropped = dropped.next(nextDropped);
  uint32_t position = 0;
  walkIndexTree(pages, index, what, [&](IndexEntry& e) {
    if (anyDropped && position == nextDropped) {
      anyDropped = dropped.next(nextDropped);
    } else {
      visit(e);
    }
    ++position;
  }, pageVisit);
}

std::vector<uint8_t> Database::page(uint32_t n) const {
  if (n == 0) return header_.page0;
  return pages_->read(n, "a page request");
}

void Database::watchReads(Progress* progress, Progress::Stage stage) const { pages_->watch(progress, stage); }

const Table* Database::tableNamed(const std::string& name) const {
  for (const Table& t : tables_) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

}  // namespace jet
