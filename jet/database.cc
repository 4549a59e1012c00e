// Opening a database reads all of it, in this order:
//   1. page 0: recognise the version, unmask the header, refuse a password;
//   2. the page layer over the file (length check, page decoding);
//   3. the global usage map (page 1 row 0): the free pages;
//   4. MSysObjects (page 2): its definition and rows give the catalog;
//   5. every other table of the catalog: definition, usage maps, rows with their
//      long values, and every index tree.
#include "jet/database.h"

#include <algorithm>

#include "jet/catalog.h"
#include "jet/damage.h"
#include "jet/error.h"
#include "jet/file.h"
#include "jet/index_reader.h"
#include "jet/page_source.h"
#include "jet/read_claims.h"
#include "jet/table_definition.h"
#include "jet/table_scan.h"
#include "jet/usage_map.h"

namespace jet {
namespace {

constexpr RowPointer kGlobalMap{1, 0};

DatabaseHeader readHeader(const ReadableFile& file) {
  if (file.size() == 0) throwDamaged(file.path(), "it is empty (0 bytes)");
  uint8_t start[kHeaderVersion + 4] = {};
  size_t n = size_t(std::min<uint64_t>(file.size(), sizeof start));
  file.read(0, start, n);
  Version version = recognizeVersion(start, n, file.path());
  std::vector<uint8_t> page(formatFor(version).pageSize);
  if (file.size() < page.size()) {
    throwDamaged(file.path(), "it ends within its first page (" + std::to_string(file.size()) + " bytes)");
  }
  file.read(0, page.data(), page.size());
  return decodeHeader(std::move(page), file.path());
}

Table readTable(const PageSource& pages, uint32_t tdefPage, const std::string& name, ReadClaims& claims) {
  Table table = readTableDefinition(pages, tdefPage, name, claims);
  scanTableRows(pages, table, claims);
  for (size_t i = 0; i < table.realIndexes.size(); ++i) {
    readIndexTree(pages, table.realIndexes[i], "index " + std::to_string(i) + " of the table '" + name + "'",
                  claims.indexPages);
  }
  return table;
}

}  // namespace

const Column* Table::columnByNumber(uint16_t n) const {
  size_t i = columnIndex(n);
  return i < columns.size() ? &columns[i] : nullptr;
}

size_t Table::columnIndex(uint16_t n) const {
  auto it = std::lower_bound(columns.begin(), columns.end(), n,
                             [](const Column& c, uint16_t number) { return c.number < number; });
  return it != columns.end() && it->number == n ? size_t(it - columns.begin()) : columns.size();
}

Database Database::open(const std::string& path, Progress* progress) {
  return open(FileEnv::system().openForReading(path), progress);
}

Database Database::open(std::unique_ptr<ReadableFile> file, Progress* progress, Progress::Stage stage) {
  Database db;
  db.path_ = file->path();
  db.header_ = readHeader(*file);
  db.format_ = &formatFor(db.header_.version);
  auto pages = std::make_shared<const PageSource>(std::move(file), db.header_);
  db.pages_ = pages;
  db.pageCount_ = pages->pageCount();
  pages->watch(progress, stage);

  UsageMap global = readUsageMap(*pages, kGlobalMap, "the global usage map");
  db.freePages_ = global.pages;
  db.globalBitmapPages_ = global.bitmapPages;
  db.globalMapSpan_ = global.span;

  ReadClaims claims;
  Table objects = readTable(*pages, kCatalogPage, "MSysObjects", claims);
  db.catalog_ = readCatalog(db.header_.version, db.header_.codePage, objects, db.path_);
  db.tables_.push_back(std::move(objects));
  for (const auto& [tdefPage, name] : catalogTables(db.catalog_)) {
    if (tdefPage == kCatalogPage) {
      db.tables_.front().name = name;
      continue;
    }
    db.tables_.push_back(readTable(*pages, tdefPage, name, claims));
  }
  // Free pages are never read, yet the whole file has been looked at.
  if (progress) progress->advance(stage, db.pageCount_, db.pageCount_);
  pages->watch(nullptr, stage);
  return db;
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
