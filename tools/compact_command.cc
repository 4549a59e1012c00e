// jettool compact SRC DST [--force] [--json] [--quiet]: writes a compacted copy of
// SRC to DST through the same DBEngine Pellorin uses, then says what it did: pages
// and bytes before and after, the time it took, how many text index keys our
// encoder reproduced and how many were carried over from the source, per table the
// rows read and written and whether the copy read back equal. A damaged source is
// repaired: each row dropped, value nulled and structure rebuilt is listed with a
// summary line, and the exit status is 1 when the copy lacks anything the source
// held. An existing DST is replaced only with --force.
#include <chrono>
#include <cstdio>

#include "jet/db_engine.h"
#include "tools/command.h"
#include "tools/input_checks.h"
#include "tools/json_object.h"
#include "tools/progress_line.h"

namespace {

using ull = unsigned long long;

const char* lossKindName(jet::CompactLoss::Kind kind) {
  switch (kind) {
    case jet::CompactLoss::Kind::kRowDropped: return "row dropped";
    case jet::CompactLoss::Kind::kValueNulled: return "value nulled";
    case jet::CompactLoss::Kind::kStructureRebuilt: return "rebuilt";
  }
  return "";
}

// What the repair did, by kind: the summary line's and the JSON report's figures.
struct LossCounts {
  size_t dropped = 0, nulled = 0, indexes = 0, others = 0;
};

LossCounts countLosses(const jet::LossList& losses) {
  LossCounts c;
  for (const jet::CompactLoss& l : losses) {
    switch (l.kind) {
      case jet::CompactLoss::Kind::kRowDropped: ++c.dropped; break;
      case jet::CompactLoss::Kind::kValueNulled: ++c.nulled; break;
      case jet::CompactLoss::Kind::kStructureRebuilt: ++(l.location.rfind("index", 0) == 0 ? c.indexes : c.others); break;
    }
  }
  return c;
}

// Rows dropped or values nulled; a rebuilt structure loses nothing.
bool losesData(const jet::CompactReport& report) {
  return report.losses.count(jet::CompactLoss::Kind::kRowDropped) != 0 ||
         report.losses.count(jet::CompactLoss::Kind::kValueNulled) != 0;
}

size_t mismatches(const jet::CompactReport& report) {
  size_t n = 0;
  for (const jet::CompactedTable& t : report.tables) n += t.digestsMatch ? 0 : 1;
  return n;
}

void printText(const std::string& source, const std::string& target, const jet::CompactReport& report,
               double seconds) {
  std::printf("source:    %s: %u pages, %llu bytes\n", source.c_str(), unsigned(report.pagesBefore),
              ull(report.bytesBefore));
  std::printf("target:    %s: %u pages, %llu bytes\n", target.c_str(), unsigned(report.pagesAfter),
              ull(report.bytesAfter));
  std::printf("time:      %.3f s\n", seconds);
  std::printf("text keys: %llu encoded, %llu carried from the source\n", ull(report.textKeysEncoded),
              ull(report.textKeysCarried));
  std::printf("verification (table: rows in, rows out, digests):\n");
  for (const jet::CompactedTable& t : report.tables) {
    std::printf("  %-40s %8llu %8llu  %s\n", t.name.c_str(), ull(t.rowsIn), ull(t.rowsOut),
                t.digestsMatch ? "match" : "DIFFER");
  }
  std::printf("%zu tables verified, %zu differ\n", report.tables.size(), mismatches(report));
  for (const jet::CompactLoss& l : report.losses) {
    std::printf("loss:      %s: table '%s', %s: error %d: %s\n", lossKindName(l.kind), l.table.c_str(),
                l.location.c_str(), l.number, l.description.c_str());
  }
  if (report.losses.empty()) return;
  LossCounts c = countLosses(report.losses);
  std::printf("repair:    %zu rows dropped, %zu values nulled, %zu indexes rebuilt, %zu other structures rebuilt\n",
              c.dropped, c.nulled, c.indexes, c.others);
}

std::string lossJson(const jet::CompactLoss& l) {
  return JsonObject()
      .text("kind", lossKindName(l.kind))
      .text("table", l.table)
      .text("location", l.location)
      .number("number", uint64_t(l.number))
      .text("description", l.description)
      .str();
}

void printJson(const std::string& source, const std::string& target, const jet::CompactReport& report,
               double seconds) {
  std::vector<std::string> tables;
  for (const jet::CompactedTable& t : report.tables) {
    tables.push_back(JsonObject()
                         .text("name", t.name)
                         .number("rowsIn", t.rowsIn)
                         .number("rowsOut", t.rowsOut)
                         .flag("digestsMatch", t.digestsMatch)
                         .str());
  }
  const LossCounts counts = countLosses(report.losses);
  auto side = [](const std::string& file, uint32_t pages, uint64_t bytes) {
    return JsonObject().text("file", file).number("pages", pages).number("bytes", bytes).str();
  };
  std::string head = JsonObject()
                          .raw("source", side(source, report.pagesBefore, report.bytesBefore))
                          .raw("target", side(target, report.pagesAfter, report.bytesAfter))
                          .real("seconds", seconds)
                          .raw("textKeys", JsonObject()
                                               .number("encoded", report.textKeysEncoded)
                                               .number("carried", report.textKeysCarried)
                                               .str())
                          .raw("tables", jsonArray(tables))
                          .number("tablesDiffering", mismatches(report))
                          .raw("repair", JsonObject()
                                             .number("rowsDropped", counts.dropped)
                                             .number("valuesNulled", counts.nulled)
                                             .number("indexesRebuilt", counts.indexes)
                                             .number("otherStructuresRebuilt", counts.others)
                                             .str())
                          .str();
  // The losses close the object and are printed one by one: a badly damaged source
  // has millions of them.
  head.pop_back();
  std::printf("%s,\"losses\":[", head.c_str());
  const char* separator = "";
  for (const jet::CompactLoss& l : report.losses) {
    std::printf("%s%s", separator, lossJson(l).c_str());
    separator = ",";
  }
  std::printf("]}\n");
}

}  // namespace

int runCompact(const Invocation& invocation) {
  const std::string& source = invocation.operands[0];
  const std::string& target = invocation.operands[1];
  const bool quiet = invocation.has("--quiet");
  checkDatabaseToRead(source);
  checkTargetToWrite(target, invocation.has("--force"));

  auto start = std::chrono::steady_clock::now();
  jet::CompactReport report;
  {
    ProgressLine progress(!quiet);
    report = jet::DBEngine().CompactDatabase(source, target, &progress);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (!quiet && invocation.has("--json")) printJson(source, target, report, seconds);
  if (!quiet && !invocation.has("--json")) printText(source, target, report, seconds);
  return mismatches(report) == 0 && !losesData(report) ? kExitSuccess : kExitProblems;
}
