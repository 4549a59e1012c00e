// jettool info FILE [--json]: what the database is (version, page size, code page,
// sort order), what its pages hold, and how much a compaction would reclaim.
//
// The reclaimable figure is the source's size less the size of the compacted copy,
// which is built (and thrown away page by page, never written) by the same code as
// `compact`: so it
// counts every kind of room a compaction gives back - free and unreferenced pages,
// deleted rows and stale overflow slots, long values no live row refers to, and
// pages left half empty. The breakdown beside it names the parts seen directly in
// the file; the rest is the half-empty pages and unreferenced long values. When the
// copy cannot be built (a damaged file), the figure falls back to those parts alone.
#include <cstdio>
#include <filesystem>
#include <map>

#include "jet/compacted_size.h"
#include "jet/database.h"
#include "jet/db_engine.h"
#include "jet/error.h"
#include "jet/file.h"
#include "jet/page_accounting.h"
#include "tools/command.h"
#include "tools/input_checks.h"
#include "tools/json_object.h"

namespace {

using ull = unsigned long long;

struct Reclaimable {
  uint64_t total = 0;
  uint64_t idlePages = 0;    // bytes of free and unreferenced pages
  uint64_t deletedRows = 0;  // bytes of deleted rows and stale overflow slots
  uint64_t rest = 0;         // half-empty pages and unreferenced long values
  bool measured = false;     // total from a copy built in memory
  uint32_t pagesAfter = 0;   // the copy's pages when measured
};

Reclaimable reclaimable(const jet::Database& db, const std::map<jet::PageKind, uint32_t>& counts) {
  Reclaimable r;
  const uint64_t pageSize = db.header().pageSize;
  auto count = [&](jet::PageKind k) { return counts.count(k) ? counts.at(k) : 0u; };
  r.idlePages = (count(jet::PageKind::kFree) + count(jet::PageKind::kUnreferenced)) * pageSize;
  for (const jet::Table& t : db.tables()) r.deletedRows += t.deletedBytes;
  const uint64_t seen = r.idlePages + r.deletedRows;
  try {
    // Sorts that outgrow their budget spill to the temporary folder, never beside
    // the database, which info only reads.
    const std::string scratch = (std::filesystem::temp_directory_path() / "jettool-info").u8string();
    r.pagesAfter = jet::compactedPageCount(db, scratch);
    r.measured = true;
    const uint64_t before = uint64_t(db.pageCount()) * pageSize;
    const uint64_t after = uint64_t(r.pagesAfter) * pageSize;
    r.total = before > after ? before - after : 0;
    r.rest = r.total > seen ? r.total - seen : 0;
  } catch (const jet::Error&) {
    r.total = seen;
  }
  return r;
}

const char* versionName(jet::Version v) {
  return v == jet::Version::kJet3 ? "Jet 3 (Access 97)" : "Jet 4 (Access 2000-2003)";
}

void printText(const std::string& path, const jet::Database& db, const std::map<jet::PageKind, uint32_t>& counts,
               const Reclaimable& r) {
  const jet::DatabaseHeader& h = db.header();
  std::printf("file:        %s\n", path.c_str());
  std::printf("version:     %s\n", versionName(h.version));
  std::printf("page size:   %u\n", unsigned(h.pageSize));
  std::printf("code page:   %u\n", unsigned(h.codePage));
  std::printf("sort order:  0x%04X (version %u)\n", unsigned(h.sortOrder), unsigned(h.sortVersion));
  std::printf("encoded:     %s\n", h.databaseKey != 0 ? "yes" : "no");
  std::printf("pages:       %u (%llu bytes)\n", unsigned(db.pageCount()), ull(uint64_t(db.pageCount()) * h.pageSize));
  std::printf("tables:      %zu\n", db.tables().size());
  for (const auto& [kind, count] : counts) std::printf("  %-18s %u\n", jet::pageKindName(kind), unsigned(count));
  std::printf("free pages:  %u\n", counts.count(jet::PageKind::kFree) ? counts.at(jet::PageKind::kFree) : 0u);
  if (r.measured) {
    std::printf("reclaimable: %llu bytes: a compacted copy would hold %u pages (%llu in free and unreferenced "
                "pages, %llu in deleted and stale rows, %llu in half-empty pages and unreferenced long values)\n",
                ull(r.total), unsigned(r.pagesAfter), ull(r.idlePages), ull(r.deletedRows), ull(r.rest));
  } else {
    std::printf("reclaimable: at least %llu bytes (%llu in free and unreferenced pages, %llu in deleted and stale "
                "rows; the compacted copy could not be built to measure the rest)\n",
                ull(r.total), ull(r.idlePages), ull(r.deletedRows));
  }
}

void printJson(const std::string& path, const jet::Database& db, const std::map<jet::PageKind, uint32_t>& counts,
               const Reclaimable& r) {
  const jet::DatabaseHeader& h = db.header();
  JsonObject kinds;
  for (const auto& [kind, count] : counts) kinds.number(jet::pageKindName(kind), count);
  JsonObject reclaim;
  reclaim.number("bytes", r.total).flag("measured", r.measured);
  if (r.measured) reclaim.number("pagesAfter", r.pagesAfter);
  reclaim.number("idlePageBytes", r.idlePages).number("deletedRowBytes", r.deletedRows).number("restBytes", r.rest);
  std::printf("%s\n", JsonObject()
                          .text("file", path)
                          .text("version", h.version == jet::Version::kJet3 ? "Jet3" : "Jet4")
                          .number("pageSize", h.pageSize)
                          .number("codePage", h.codePage)
                          .number("sortOrder", h.sortOrder)
                          .number("sortVersion", h.sortVersion)
                          .flag("encoded", h.databaseKey != 0)
                          .number("pages", db.pageCount())
                          .number("bytes", uint64_t(db.pageCount()) * h.pageSize)
                          .number("tables", db.tables().size())
                          .raw("pagesByKind", kinds.str())
                          .raw("reclaimable", reclaim.str())
                          .str()
                          .c_str());
}

}  // namespace

int runInfo(const Invocation& invocation) {
  const std::string& path = invocation.operands[0];
  checkDatabaseToRead(path);
  jet::Database db = jet::Database::open(path);
  std::map<jet::PageKind, uint32_t> counts;
  for (jet::PageKind k : jet::accountPages(db).kinds) ++counts[k];
  Reclaimable r = reclaimable(db, counts);
  if (invocation.has("--json")) printJson(path, db, counts, r);
  else printText(path, db, counts, r);
  return kExitSuccess;
}
