// jettool info FILE: what the database is (version, page size, code page, sort
// order), what its pages hold, and how much a compaction would reclaim: free and
// unreferenced pages plus the bytes of deleted rows and stale overflow slots.
#include <cstdio>
#include <map>

#include "jet/database.h"
#include "jet/page_accounting.h"
#include "tools/command.h"

int runInfo(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: jettool info FILE\n");
    return 2;
  }
  jet::Database db = jet::Database::open(args[0]);
  const jet::DatabaseHeader& h = db.header();
  std::printf("file:        %s\n", args[0].c_str());
  std::printf("version:     %s\n", h.version == jet::Version::kJet3 ? "Jet 3 (Access 97)" : "Jet 4 (Access 2000-2003)");
  std::printf("page size:   %u\n", unsigned(h.pageSize));
  std::printf("code page:   %u\n", unsigned(h.codePage));
  std::printf("sort order:  0x%04X (version %u)\n", unsigned(h.sortOrder), unsigned(h.sortVersion));
  std::printf("encoded:     %s\n", h.databaseKey != 0 ? "yes" : "no");
  std::printf("pages:       %u (%llu bytes)\n", unsigned(db.pageCount()),
              static_cast<unsigned long long>(uint64_t(db.pageCount()) * h.pageSize));
  std::printf("tables:      %zu\n", db.tables().size());

  jet::PageAccount account = jet::accountPages(db);
  std::map<jet::PageKind, uint32_t> counts;
  for (jet::PageKind k : account.kinds) ++counts[k];
  for (const auto& [kind, count] : counts) std::printf("  %-18s %u\n", jet::pageKindName(kind), unsigned(count));

  uint64_t rowBytes = 0;
  for (const jet::Table& t : db.tables()) rowBytes += t.deletedBytes;
  uint64_t idlePages = counts[jet::PageKind::kFree] + counts[jet::PageKind::kUnreferenced];
  std::printf("free pages:  %u\n", unsigned(counts[jet::PageKind::kFree]));
  std::printf("reclaimable: about %llu bytes (%llu in free and unreferenced pages, %llu in deleted and stale rows)\n",
              static_cast<unsigned long long>(idlePages * h.pageSize + rowBytes),
              static_cast<unsigned long long>(idlePages * h.pageSize), static_cast<unsigned long long>(rowBytes));
  return 0;
}
