// jettool generate [--format jet3|jet4] (--rows N | --size MB) [--deleted PERCENT]
//                  [--seed S] DST
// Writes a used database to DST (see jet/generate/generator.h) and reports what it
// holds: per table the live, deleted and moved rows and the long-value pages, then
// the file's pages, free pages and size. The same options give the same file.
#include <chrono>
#include <stdexcept>
#include <cstdio>
#include <cstdlib>

#include "jet/generate/generator.h"
#include "tools/command.h"

namespace {

int usage(const char* why) {
  std::fprintf(stderr, "jettool: generate: %s\nRun \"jettool help generate\" for help.\n", why);
  return kExitUsage;
}

// The number given to `option` in `out` (left as it is when the option is not
// given); false when it is not a number of at least `least`.
bool number(const Invocation& invocation, const char* option, double least, double& out) {
  const std::string* text = invocation.value(option);
  if (!text) return true;
  char* end = nullptr;
  out = std::strtod(text->c_str(), &end);
  return !text->empty() && *end == '\0' && out >= least;
}

}  // namespace

int runGenerate(const Invocation& invocation) {
  jet::GenerateOptions options;
  double rows = 0, size = 0, deleted = 0, seed = 1;
  const std::string& target = invocation.operands[0];
  if (const std::string* f = invocation.value("--format")) {
    if (*f != "jet3" && *f != "jet4") return usage("--format takes jet3 or jet4");
    options.version = *f == "jet3" ? jet::Version::kJet3 : jet::Version::kJet4;
  }
  if (!number(invocation, "--rows", 1, rows)) return usage("--rows takes a number of rows, 1 or more");
  if (!number(invocation, "--size", 0, size)) return usage("--size takes a size in MB");
  if (!number(invocation, "--deleted", 0, deleted) || deleted > 90) return usage("--deleted takes 0 to 90 (percent)");
  if (!number(invocation, "--seed", 0, seed)) return usage("--seed takes a number");
  if ((rows > 0) == (size > 0)) return usage("give either --rows or --size");
  options.deletedPercent = uint32_t(deleted);
  options.seed = uint64_t(seed);
  options.orderLines = rows > 0 ? uint64_t(rows) : jet::orderLinesForSize(options.version, size, options.deletedPercent);

  auto start = std::chrono::steady_clock::now();
  jet::GenerateReport report;
  try {
    report = jet::generateDatabase(target, options);
  } catch (const std::invalid_argument& e) {
    return usage(e.what());  // options beyond what the format holds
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
  return kExitSuccess;
}
