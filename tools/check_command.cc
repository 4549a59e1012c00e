// jettool check FILE [--strict]: prints every structural problem of the database,
// one per line, and exits 1 when there is any. --strict adds the rules a freshly
// compacted file meets: no free and no unreferenced page, exact row counts.
#include <cstdio>

#include "jet/check.h"
#include "jet/database.h"
#include "tools/command.h"

int runCheck(const std::vector<std::string>& args) {
  bool strict = args.size() == 2 && args[1] == "--strict";
  if (args.size() != 1 && !strict) {
    std::fprintf(stderr, "usage: jettool check FILE [--strict]\n");
    return 2;
  }
  jet::Database db = jet::Database::open(args[0]);
  std::vector<std::string> problems = jet::checkDatabase(db, strict);
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  if (problems.empty()) std::printf("%s: sound\n", args[0].c_str());
  return problems.empty() ? 0 : 1;
}
