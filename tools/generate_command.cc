// jettool generate [--format jet3|jet4] (--rows N | --size MB) [--deleted PERCENT]
//                  [--seed S] DST
// Writes a used database to DST (see jet/generate/generator.h) and reports what it
// holds: per table the live, deleted and moved rows and the long-value pages, then
// the file's pages, free pages and size. The same options give the same file.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "jet/generate/generator.h"
#include "tools/command.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: jettool generate [--format jet3|jet4] (--rows N | --size MB) [--deleted PERCENT] "
               "[--seed S] DST\n");
  return 2;
}

bool number(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && out >= 0;
}

bool whole(const std::string& text, uint64_t& out) {
  char* end = nullptr;
  out = std::strtoull(text.c_str(), &end, 10);
  return !text.empty() && text[0] != '-' && *end == '\0';
}

}  // namespace

int runGenerate(const std::vector<std::string>& args) {
  jet::GenerateOptions options;
  uint64_t rows = 0, deleted = 0, seed = 1;
  double size = 0;
  std::string target;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--format" && hasValue) {
      const std::string& f = args[++i];
      if (f != "jet3" && f != "jet4") return usage();
      options.version = f == "jet3" ? jet::Version::kJet3 : jet::Version::kJet4;
    } else if (a == "--rows" && hasValue) {
      if (!whole(args[++i], rows) || rows < 1) return usage();
    } else if (a == "--size" && hasValue) {
      if (!number(args[++i], size) || size <= 0) return usage();
    } else if (a == "--deleted" && hasValue) {
      if (!whole(args[++i], deleted) || deleted > 90) return usage();
    } else if (a == "--seed" && hasValue) {
      if (!whole(args[++i], seed)) return usage();
    } else if (!a.empty() && a[0] != '-' && target.empty()) {
      target = a;
    } else {
      return usage();
    }
  }
  if (target.empty() || (rows > 0) == (size > 0)) return usage();
  options.deletedPercent = uint32_t(deleted);
  options.seed = seed;
  options.orderLines = rows > 0 ? rows : jet::orderLinesForSize(options.version, size, options.deletedPercent);

  auto start = std::chrono::steady_clock::now();
  jet::GenerateReport report;
  try {
    report = jet::generateDatabase(target, options);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "jettool generate: %s\n", e.what());
    return 2;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("table (live rows, deleted rows, moved rows, long-value pages):\n");
  for (const jet::GeneratedTableReport& t : report.tables)
    std::printf("  %-20s %10llu %10llu %8llu %8llu\n", t.name.c_str(), static_cast<unsigned long long>(t.liveRows),
                static_cast<unsigned long long>(t.deletedRows), static_cast<unsigned long long>(t.movedRows),
                static_cast<unsigned long long>(t.longValuePages));
  std::printf("file:   %s: %u pages, %u free, %llu bytes\n", target.c_str(), unsigned(report.pages),
              unsigned(report.freePages), static_cast<unsigned long long>(report.bytes));
  std::printf("time:   %.3f s\n", seconds);
  return 0;
}
