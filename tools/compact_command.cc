// jettool compact SRC DST: writes a compacted copy of SRC to DST through the same
// DBEngine Pellorin uses, then says what it did: pages and bytes before and after,
// the time it took, how many text index keys our encoder reproduced and how many
// were carried over from the source, and per table the rows read and written and
// whether the copy read back equal. A damaged source is repaired: each row dropped,
// value nulled and structure rebuilt is listed with a summary line, and the exit
// status is 1 when the copy lacks anything the source held.
#include <chrono>
#include <cstdio>

#include "jet/db_engine.h"
#include "tools/command.h"

namespace {

const char* kindName(jet::CompactLoss::Kind kind) {
  switch (kind) {
    case jet::CompactLoss::Kind::kRowDropped: return "row dropped";
    case jet::CompactLoss::Kind::kValueNulled: return "value nulled";
    case jet::CompactLoss::Kind::kStructureRebuilt: return "rebuilt";
  }
  return "";
}

// Prints each loss and the summary; true when nothing was dropped or nulled.
bool printLosses(const std::vector<jet::CompactLoss>& losses) {
  size_t dropped = 0, nulled = 0, indexes = 0, others = 0;
  for (const jet::CompactLoss& l : losses) {
    std::printf("loss:      %s: table '%s', %s: error %d: %s\n", kindName(l.kind), l.table.c_str(),
                l.location.c_str(), l.number, l.description.c_str());
    switch (l.kind) {
      case jet::CompactLoss::Kind::kRowDropped: ++dropped; break;
      case jet::CompactLoss::Kind::kValueNulled: ++nulled; break;
      case jet::CompactLoss::Kind::kStructureRebuilt: ++(l.location.rfind("index", 0) == 0 ? indexes : others); break;
    }
  }
  if (losses.empty()) return true;
  std::printf("repair:    %zu rows dropped, %zu values nulled, %zu indexes rebuilt, %zu other structures rebuilt\n",
              dropped, nulled, indexes, others);
  return dropped == 0 && nulled == 0;
}

}  // namespace

int runCompact(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: jettool compact SRC DST\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  jet::DBEngine engine;
  jet::CompactReport report = engine.CompactDatabase(args[0], args[1]);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("source:    %s: %u pages, %llu bytes\n", args[0].c_str(), unsigned(report.pagesBefore),
              static_cast<unsigned long long>(report.bytesBefore));
  std::printf("target:    %s: %u pages, %llu bytes\n", args[1].c_str(), unsigned(report.pagesAfter),
              static_cast<unsigned long long>(report.bytesAfter));
  std::printf("time:      %.3f s\n", seconds);
  std::printf("text keys: %llu encoded, %llu carried from the source\n",
              static_cast<unsigned long long>(report.textKeysEncoded),
              static_cast<unsigned long long>(report.textKeysCarried));
  std::printf("verification (table: rows in, rows out, digests):\n");
  int mismatches = 0;
  for (const jet::CompactedTable& t : report.tables) {
    std::printf("  %-40s %8llu %8llu  %s\n", t.name.c_str(), static_cast<unsigned long long>(t.rowsIn),
                static_cast<unsigned long long>(t.rowsOut), t.digestsMatch ? "match" : "DIFFER");
    mismatches += t.digestsMatch ? 0 : 1;
  }
  std::printf("%zu tables verified, %d differ\n", report.tables.size(), mismatches);
  return printLosses(report.losses) && mismatches == 0 ? 0 : 1;
}
